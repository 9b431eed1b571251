// The client's command line: the input, split at zero bytes, is the words
// behind argument 0. Wherever the words hold no long option, the outcome
// must be the one the C library's getopt gives for "+:IhVto:" (grouped short
// flags, "-o" with its value in the same word or the next, "--" ending the
// options); and whatever the words, a line to run holds only words of the
// input, in their order, with a host that begins with "-" only behind "--".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unistd.h>
#include <variant>
#include <vector>

#include "cmd/vorn/command_line.h"
#include "common/quote.h"
#include "fuzz/fuzz_check.h"

namespace {

using vorn::fuzz::check;

// What getopt makes of the words: the same outcome as the parser's, or
// nothing when a long option (a word beginning with "--" other than "--")
// stands in option position, which getopt does not know.
struct Reference {
  bool comparable = true;
  enum { run, help, version, unknown, noValue } outcome = run;
  char flag = 0;  // the unknown flag
  bool forwardStdin = false;
  int terminal = 0;
  std::vector<std::string> sshOptions;
  std::size_t firstOperand = 0;  // index into the words
  bool behindSeparator = false;  // a "--" ended the options
};

Reference runGetopt(const std::vector<std::string>& words) {
  std::vector<std::string> storage = {"vorn"};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& w : storage) argv.push_back(w.data());
  argv.push_back(nullptr);

  Reference ref;
  const char* lastValue = nullptr;
  ::opterr = 0;
  ::optind = 0;  // glibc: start over, state included
  for (;;) {
    const int c = ::getopt(static_cast<int>(storage.size()), argv.data(), "+:IhVto:");
    if (c == -1) break;
    if (c == 'I') {
      ref.forwardStdin = true;
    } else if (c == 't') {
      ++ref.terminal;
    } else if (c == 'o') {
      ref.sshOptions.emplace_back(::optarg);
      lastValue = ::optarg;
    } else if (c == 'h' || c == 'V') {
      ref.outcome = c == 'h' ? Reference::help : Reference::version;
      return ref;
    } else if (c == ':') {
      ref.outcome = Reference::noValue;
      return ref;
    } else {
      if (::optopt == '-') ref.comparable = false;  // a long option, or "-" inside a group
      ref.outcome = Reference::unknown;
      ref.flag = static_cast<char>(::optopt);
      return ref;
    }
  }
  ref.firstOperand = static_cast<std::size_t>(::optind - 1);
  // The word in front of the first operand is "--", and not as the value of an -o.
  const std::size_t before = static_cast<std::size_t>(::optind - 1);
  ref.behindSeparator = before >= 1 && storage[before] == "--" && argv[before] != lastValue;
  return ref;
}

bool inside(std::string_view view, const std::vector<std::string>& words) {
  for (const std::string& w : words) {
    if (view.data() == w.data() && view.size() == w.size()) return true;
    if (view.data() >= w.data() && view.data() + view.size() <= w.data() + w.size()) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  std::vector<std::string> words;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::size_t zero = rest.find('\0');
    words.emplace_back(rest.substr(0, zero));
    rest.remove_prefix(zero == std::string_view::npos ? rest.size() : zero + 1);
  }
  const std::vector<std::string_view> views(words.begin(), words.end());
  const std::variant<vorn::CommandLine, vorn::Information, vorn::Misuse> parsed = vorn::parseCommandLine(views);

  if (const vorn::CommandLine* line = std::get_if<vorn::CommandLine>(&parsed)) {
    check(line->mode == vorn::modes::exec || line->mode == vorn::modes::sh, "the mode is exec or sh");
    check(inside(line->host, words), "the host is a word of the input");
    for (std::string_view w : line->sshOptions) check(inside(w, words), "an ssh option is (part of) a word");
    for (std::string_view w : line->command) check(inside(w, words), "a command word is a word of the input");
    check(!line->command.empty() || words.back() == "--", "only a last \"--\" leaves the command empty");
    // The command is the words' tail, behind the host and its "--".
    std::size_t tail = line->command.size();
    for (std::size_t i = 0; i < tail; ++i) {
      check(line->command[tail - 1 - i].data() == words[words.size() - 1 - i].data(), "the command is the tail");
    }
    if (line->host.starts_with("-")) {
      bool behindSeparator = false;
      for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i + 1].data() == line->host.data()) behindSeparator = words[i] == "--";
      }
      check(behindSeparator, "a host beginning with \"-\" stands right behind \"--\"");
    }
  } else {
    const std::string& text = std::holds_alternative<vorn::Misuse>(parsed) ? std::get<vorn::Misuse>(parsed).text
                                                                           : std::get<vorn::Information>(parsed).text;
    check(!text.empty() && text.back() == '\n', "the text ends with a newline");
  }

  const Reference ref = runGetopt(words);
  // getopt stops at a lone "-" and takes it for the host; the parser refuses it.
  const bool loneDash = ref.outcome == Reference::run && ref.firstOperand < words.size() &&
                        words[ref.firstOperand] == "-" && !ref.behindSeparator;
  if (!ref.comparable || loneDash) return 0;
  switch (ref.outcome) {
    case Reference::help:
    case Reference::version: {
      const vorn::Information* information = std::get_if<vorn::Information>(&parsed);
      check(information != nullptr, "getopt met -h or -V first");
      check(information->text.starts_with(ref.outcome == Reference::help ? "Usage: " : "vorn "), "help or version");
      return 0;
    }
    case Reference::unknown: {
      const vorn::Misuse* misuse = std::get_if<vorn::Misuse>(&parsed);
      check(misuse != nullptr, "getopt met an unknown flag first");
      const std::string flag = vorn::quote(std::string{'-', ref.flag});
      check(misuse->text.starts_with("vorn: unknown option " + flag), "the same flag is named");
      return 0;
    }
    case Reference::noValue: {
      const vorn::Misuse* misuse = std::get_if<vorn::Misuse>(&parsed);
      check(misuse != nullptr && misuse->text.starts_with("vorn: option \"-o\" needs a value"), "-o lacks a value");
      return 0;
    }
    case Reference::run: break;
  }
  if (ref.firstOperand + 2 > words.size()) {
    check(std::holds_alternative<vorn::Misuse>(parsed), "no host, or a host alone, is a misuse");
    return 0;
  }
  const vorn::CommandLine* line = std::get_if<vorn::CommandLine>(&parsed);
  check(line != nullptr, "getopt found a host and a command");
  check(line->forwardStdin == ref.forwardStdin, "-I as getopt sees it");
  check(line->terminal == ref.terminal, "as many -t as getopt found");
  check(line->sshOptions.size() == ref.sshOptions.size(), "as many ssh options as getopt found");
  for (std::size_t i = 0; i < ref.sshOptions.size(); ++i) {
    check(line->sshOptions[i] == ref.sshOptions[i], "the ssh options as getopt found them");
  }
  check(line->host.data() == words[ref.firstOperand].data(), "the host is getopt's first operand");
  return 0;
}
