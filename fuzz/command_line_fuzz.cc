// The client's command line: the input, split at zero bytes, is the words
// behind argument 0. Wherever the words hold no long option, the outcome
// must be the one the C library's getopt gives for ssh's option string with
// vorn's own letters (grouped flags, a value in the same word or the next,
// "--" ending the options); and whatever the words, a line to run holds only
// words of the input, in their order, with a host that begins with "-" only
// behind "--", and nothing ends with 0 without running but help or version
// given alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unistd.h>
#include <variant>
#include <vector>

#include "cmd/vorn/command_line.h"
#include "cmd/vorn/ssh/ssh_keywords.h"
#include "common/quote.h"
#include "fuzz/fuzz_check.h"

namespace {

using vorn::fuzz::check;

// ssh's flags and options with a value, vorn's own letters, the flag that
// is dropped (-2), and the ssh letters that the client refuses (taken as
// flags: they are refused before any value is looked at).
constexpr const char* kOptString = "+:246AaCgKkMqTvXxYyB:b:c:e:F:i:J:l:m:o:p:S:InhVNfsWOQtDELRwG";
constexpr std::string_view kSshFlags = "46AaCgKkMqTvXxYy";
constexpr std::string_view kSshValued = "BbceFiJlmopS";
constexpr std::string_view kRefused = "NfsWOQDELRwG";

// What getopt makes of the words: the same outcome as the parser's, or
// nothing when a long option (a word beginning with "--" other than "--")
// stands in option position, which getopt does not know.
struct Reference {
  bool comparable = true;
  enum { run, alone, unknown, noValue, refused, localCommand } outcome = run;
  char flag = 0;  // the flag that decided
  bool forwardStdin = false;
  bool noInput = false;
  int terminal = 0;
  std::vector<std::string> sshArgs;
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
    const int c = ::getopt(static_cast<int>(storage.size()), argv.data(), kOptString);
    if (c == -1) break;
    ref.flag = static_cast<char>(c);
    if (c == 'I') {
      ref.forwardStdin = true;
    } else if (c == 't') {
      ++ref.terminal;
    } else if (c == 'n') {
      ref.noInput = true;
    } else if (c == '2') {
    } else if (c == 'h' || c == 'V') {
      ref.outcome = Reference::alone;
      return ref;
    } else if (kRefused.find(static_cast<char>(c)) != std::string_view::npos) {
      ref.outcome = Reference::refused;
      return ref;
    } else if (kSshFlags.find(static_cast<char>(c)) != std::string_view::npos) {
      ref.sshArgs.push_back(std::string{'-', static_cast<char>(c)});
    } else if (c == ':') {
      ref.outcome = Reference::noValue;
      ref.flag = static_cast<char>(::optopt);
      return ref;
    } else if (c == '?') {
      if (::optopt == '-') ref.comparable = false;  // a long option, or "-" inside a group
      ref.outcome = Reference::unknown;
      ref.flag = static_cast<char>(::optopt);
      return ref;
    } else {
      if (c == 'o' && vorn::refusedSshOption(::optarg)) {
        ref.outcome = Reference::localCommand;
        return ref;
      }
      // A user or jump host outside the grammar of names.
      if ((c == 'l' && vorn::valueRefusal(vorn::ValueClass::userName, ::optarg)) ||
          (c == 'J' && vorn::valueRefusal(vorn::ValueClass::jumpHosts, ::optarg))) {
        ref.outcome = Reference::refused;
        return ref;
      }
      ref.sshArgs.push_back(std::string{'-', static_cast<char>(c)});
      ref.sshArgs.emplace_back(::optarg);
      lastValue = ::optarg;
    }
  }
  ref.firstOperand = static_cast<std::size_t>(::optind - 1);
  // The word in front of the first operand is "--", and not as the value of an option.
  const std::size_t before = static_cast<std::size_t>(::optind - 1);
  ref.behindSeparator = before >= 1 && storage[before] == "--" && argv[before] != lastValue;
  return ref;
}

bool inside(std::string_view view, const std::vector<std::string>& words) {
  for (const std::string& w : words) {
    if (view.data() >= w.data() && view.data() + view.size() <= w.data() + w.size()) return true;
  }
  return false;
}

template <typename Failure>
bool startsWith(const Failure* failure, const std::string& text) {
  return failure != nullptr && failure->text.starts_with(text);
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
  const std::variant<vorn::CommandLine, vorn::Information, vorn::Misuse, vorn::Refusal> parsed =
      vorn::parseCommandLine(views);

  if (const vorn::CommandLine* line = std::get_if<vorn::CommandLine>(&parsed)) {
    check(line->mode == vorn::modes::exec || line->mode == vorn::modes::sh, "the mode is exec or sh");
    check(inside(line->host, words), "the host is a word of the input");
    for (std::string_view w : line->command) check(inside(w, words), "a command word is a word of the input");
    if (line->install) {
      check(line->command.empty() && line->host.data() == words.back().data(),
            "an install takes the host as its last word and no command");
      check(words.size() >= 2 && words[words.size() - 2] == "--", "an install's host stands behind \"--\"");
      check(line->mode == vorn::modes::exec && !line->forwardStdin && !line->noInput && line->terminal == 0 &&
                !line->noVornd && line->environment.empty() && !line->directory,
            "an install takes no option that shapes a call");
    } else {
      check(!line->command.empty() || words.back() == "--", "only a last \"--\" leaves the command empty");
    }
    check(!(line->noInput && line->forwardStdin), "never -n with -I");
    std::size_t configFiles = 0;
    // Each ssh option a word of its own, its value in the next.
    for (std::size_t i = 0; i < line->sshArgs.size(); ++i) {
      const std::string& arg = line->sshArgs[i];
      check(arg.size() == 2 && arg[0] == '-', "an ssh option is one letter");
      const char letter = arg[1];
      if (kSshFlags.find(letter) != std::string_view::npos) continue;
      check(kSshValued.find(letter) != std::string_view::npos && i + 1 < line->sshArgs.size(),
            "no refused or dropped letter reaches ssh, and each valued one has its value");
      const std::string& value = line->sshArgs[++i];
      if (letter == 'o') check(!vorn::refusedSshOption(value), "no ssh option that is not passed on");
      if (letter == 'F') {
        check(configFiles < line->configFiles.size() && line->configFiles[configFiles] == value,
              "every -F is noted for the file check, in order");
        ++configFiles;
      }
    }
    check(configFiles == line->configFiles.size(), "every noted file is a -F of ssh's");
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
  } else if (std::holds_alternative<vorn::Information>(parsed)) {
    check(words.size() == 1, "help or version only as the only word");
    check(std::get<vorn::Information>(parsed).text.ends_with("\n"), "the text ends with a newline");
    return 0;
  } else if (const vorn::Misuse* misuse = std::get_if<vorn::Misuse>(&parsed)) {
    check(!misuse->text.empty() && misuse->text.back() == '\n', "the text ends with a newline");
  } else {
    const std::string& text = std::get<vorn::Refusal>(parsed).text;
    check(text.starts_with("vorn: ") && text.find('\n') == text.size() - 1, "a refusal is one line, no usage");
  }

  const Reference ref = runGetopt(words);
  // getopt stops at a lone "-" and takes it for the host; the parser refuses it.
  const bool loneDash = ref.outcome == Reference::run && ref.firstOperand < words.size() &&
                        words[ref.firstOperand] == "-" && !ref.behindSeparator;
  if (!ref.comparable || loneDash) return 0;
  const vorn::Misuse* misuse = std::get_if<vorn::Misuse>(&parsed);
  const vorn::Refusal* refusal = std::get_if<vorn::Refusal>(&parsed);
  const std::string flag = vorn::quote(std::string{'-', ref.flag});
  switch (ref.outcome) {
    case Reference::alone:
      check(startsWith(misuse, "vorn: option ") && misuse->text.find(" is taken only alone") != std::string::npos,
            "help or version among other words is refused");
      return 0;
    case Reference::unknown:
      check(startsWith(misuse, "vorn: unknown option " + flag), "the same unknown flag is named");
      return 0;
    case Reference::noValue:
      check(startsWith(misuse, "vorn: option " + flag + " needs a value"), "the same option lacks a value");
      return 0;
    case Reference::refused:
      check(startsWith(refusal, "vorn: option " + flag + " "), "the same ssh option is refused");
      return 0;
    case Reference::localCommand:
      check(startsWith(refusal, "vorn: ssh option "), "an ssh option that is not passed on is refused");
      return 0;
    case Reference::run: break;
  }
  if (ref.noInput && ref.forwardStdin) {
    check(startsWith(misuse, "vorn: option \"-n\""), "-n with -I is a misuse");
    return 0;
  }
  if (ref.firstOperand + 2 > words.size()) {
    check(misuse != nullptr, "no host, or a host alone, is a misuse");
    return 0;
  }
  const vorn::CommandLine* line = std::get_if<vorn::CommandLine>(&parsed);
  check(line != nullptr, "getopt found a host and a command");
  check(line->forwardStdin == ref.forwardStdin, "-I as getopt sees it");
  check(line->noInput == ref.noInput, "-n as getopt sees it");
  check(line->terminal == ref.terminal, "-t as often as getopt sees it");
  check(line->sshArgs == ref.sshArgs, "ssh's options as getopt found them, in order");
  check(line->host.data() == words[ref.firstOperand].data(), "the host is getopt's first operand");
  return 0;
}
