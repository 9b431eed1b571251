#include "cmd/vorn/install/install_answer.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace vorn {
namespace {

// The lines behind the first line that is exactly `marker`.
std::optional<std::vector<std::string_view>> linesBehind(std::string_view output, std::string_view marker) {
  std::vector<std::string_view> lines;
  bool found = false;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    if (end == std::string_view::npos) break;  // a line cut off counts for nothing
    const std::string_view line = output.substr(0, end);
    output.remove_prefix(end + 1);
    if (found) {
      lines.push_back(line);
    } else {
      found = line == marker;
    }
  }
  if (!found) return std::nullopt;
  return lines;
}

std::vector<std::string_view> wordsOf(std::string_view text) {
  std::vector<std::string_view> words;
  while (true) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return words;
    text.remove_prefix(start);
    const std::size_t end = text.find_first_of(" \t");
    words.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return words;
    text.remove_prefix(end);
  }
}

bool isSha256(std::string_view word) {
  if (word.size() != 64) return false;
  for (const char c : word) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// "01" or "02", the only values of the two ELF bytes that mean anything.
int elfByte(std::string_view word) {
  if (word == "01") return 1;
  if (word == "02") return 2;
  return 0;
}

}  // namespace

void AnswerReader::add(std::string_view bytes) {
  while (!bytes.empty() && !found_) {
    const std::size_t end = bytes.find('\n');
    const std::string_view part = bytes.substr(0, end);
    // Only a line no longer than the marker can be it: keep no more of any.
    const std::size_t keep = marker_.size() + 1;
    if (lineHead_.size() < keep) lineHead_.append(part.substr(0, keep - lineHead_.size()));
    if (end == std::string_view::npos) return;
    if (lineHead_ == marker_) {
      found_ = true;
      answer_ = marker_ + "\n";
    }
    lineHead_.clear();
    bytes.remove_prefix(end + 1);
  }
  if (!found_) return;
  const std::size_t room = marker_.size() + 1 + kMaxAnswerBytes - answer_.size();
  answer_.append(bytes.substr(0, std::min(bytes.size(), room)));
}

std::optional<ProbeAnswer> parseProbeAnswer(std::string_view output, std::string_view marker) {
  const std::optional<std::vector<std::string_view>> lines = linesBehind(output, marker);
  if (!lines) return std::nullopt;
  ProbeAnswer answer;
  if (!lines->empty() && lines->front() == "home none") {
    answer.homeSet = false;
    return answer;
  }
  bool ended = false;
  for (const std::string_view line : *lines) {
    const std::vector<std::string_view> words = wordsOf(line);
    if (words.empty()) continue;
    const std::string_view key = words.front();
    if (key == "end") {
      ended = true;
      break;
    }
    if (key == "arch") {
      answer.machine.kernelMachine = words.size() == 2 ? std::string(words[1]) : "";
    } else if (key == "system") {
      answer.machine.kernelName = words.size() == 2 ? std::string(words[1]) : "";
    } else if (key == "elf") {
      answer.machine.elfClass = words.size() == 3 ? elfByte(words[1]) : 0;
      answer.machine.elfData = words.size() == 3 ? elfByte(words[2]) : 0;
    } else if (key == "tool") {
      answer.toolFound = words.size() == 2 && words[1] != "none";
    } else if (key == "dir") {
      answer.directorySafe = words.size() == 2 && words[1] == "ok";
      // Only the names the script writes count.
      const auto oneOf = [](std::string_view word, std::initializer_list<std::string_view> names) {
        return std::find(names.begin(), names.end(), word) != names.end();
      };
      // safe's status, as installPlaceCheck (vornd_finder.h) gives it.
      constexpr std::string_view kWhy[] = {"", "owner", "mode", "type", "", "link"};
      if (words.size() == 4 && words[1] == "unsafe" && oneOf(words[2], {".local", ".local/lib", ".local/lib/vorn"}) &&
          words[3].size() == 1 && words[3][0] >= '1' && words[3][0] <= '5' && words[3] != "4") {
        answer.unsafePath = std::string(words[2]);
        answer.unsafeWhy = std::string(kWhy[words[3][0] - '0']);
      }
    } else if (key == "place") {
      answer.placeIsDirectory = true;
    } else if (key == "have") {
      for (const std::string_view word : words) {
        if (isSha256(word)) answer.installedSha256 = std::string(word);
      }
    } else if (key == "path") {
      // The rest of the line, blanks and all.
      const std::size_t start = line.find_first_not_of(" \t", line.find("path") + 4);
      answer.pathVornd = start == std::string_view::npos ? "" : std::string(line.substr(start));
    }
  }
  if (!ended) return std::nullopt;
  return answer;
}

std::optional<std::string> parseUploadAnswer(std::string_view output, std::string_view marker) {
  const std::optional<std::vector<std::string_view>> lines = linesBehind(output, marker);
  if (!lines) return std::nullopt;
  for (const std::string_view line : *lines) {
    const std::vector<std::string_view> words = wordsOf(line);
    if (words.size() == 1 && words[0] == "ok") return "ok";
    if (words.size() == 2 && words[0] == "fail") return std::string(words[1]);
  }
  return std::nullopt;
}

}  // namespace vorn
