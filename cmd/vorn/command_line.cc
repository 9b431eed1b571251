#include "cmd/vorn/command_line.h"

#include "cmd/vorn/sh_line.h"
#include "cmd/vorn/ssh/ssh_keywords.h"
#include "cmd/vorn/typed_command.h"
#include "common/quote.h"
#include "common/version.h"
#include "netstring/modes.h"

namespace vorn {
namespace {

constexpr std::string_view kUsage = "Usage: vorn [options] <host> <command> [<arg> ...]\n";

constexpr std::string_view kOptions =
    "  --sh            run the command words, joined with blanks, through the remote sh -c\n"
    "  -I, --stdin     send vorn's standard input to the command, to its end\n"
    "  --vornd PATH    run PATH on the host instead of the vornd on its login PATH\n"
    "  --no-vornd      no vornd on the host, its sh runs the words: text within --command-limit, no hang-up watch, no frame stream\n"
    "  --env NAME=V    give the command NAME=V, or vorn's own NAME, which goes on ssh's input, a round trip later; may be repeated\n"
    "  --cd DIR        run the command in DIR, a relative one from the login directory\n"
    "  -t              give the command a terminal, as ssh -t does; -tt forces one\n"
    "  --command-limit BYTES  send a remote command text of up to BYTES (default 9000): the words, seen in the host's ps; more goes on ssh's input, a round trip later\n"
    "  --install       put a vornd into ~/.local/lib/vorn on the host, given behind \"--\" (no command)\n"
    "  --vornd-dir DIR take the vornds for --install from DIR (default: lib/vorn beside vorn)\n"
    "  -o OPTION       give ssh the option OPTION, if vorn passes its keyword on (see vorn(1))\n"
    "  -4 -6 -A -a -C -g -K -k -M -q -T -v -X -x -Y -y   ssh's flags, given to ssh\n"
    "  -B -b -c -e -i -J -l -m -p -S VALUE   ssh's options, given to ssh\n"
    "  -F FILE         ssh's config file: /dev/null, or a file of yours or root's that only its owner may write\n"
    "  -n              ssh reads no input; vorn reads none without -I anyway\n"
    "  -2              accepted and ignored, as ssh does\n"
    "  -h, --help      print this help and exit, only alone; -I and -V here are vorn's, not ssh's\n"
    "  -V, --version   print the version and exit, only alone; a key provider (ssh's -I) belongs in your ssh config\n"
    "  --              end the options: the next word is the host\n";

// ssh's options as OpenSSH's usage line lists them, but those that vorn
// takes for its own (-I, -V, -h, -t, -n), refuses or drops (-2).
constexpr std::string_view kSshFlags = "46AaCgKkMqTvXxYy";
constexpr std::string_view kSshValued = "BbceFiJlmopS";

// ssh options that would make ssh do something else than run one command,
// refused before any value is looked at. Those that do what a keyword does
// give its reason (ssh_keywords.h).
std::optional<std::string_view> refusedBecause(char flag) {
  namespace why = refusal_reasons;
  switch (flag) {
    case 'N': return why::noCommand;
    case 's': return why::noCommand;
    case 'f': return why::background;
    case 'D': return why::tunnels;
    case 'L': return why::tunnels;
    case 'R': return why::tunnels;
    case 'w': return why::tunnels;
    case 'W': return "forwards the input and output to a port instead of running a command";
    case 'E': return "writes ssh's log to a local file; use -v and redirect standard error";
    case 'G': return "prints ssh's configuration and runs nothing, so a word in the host's place would end with 0: use ssh -G";
    case 'O': return "controls a master connection and runs no command: use ssh -O";
    case 'Q': return "asks ssh about its algorithms and runs no command: use ssh -Q";
    default: return std::nullopt;
  }
}

// What stops the scan: a misuse, with the usage line, or a refusal, without.
using Failure = std::variant<Misuse, Refusal>;

Misuse misuse(std::string_view reason) {
  std::string text = "vorn: ";
  text.append(reason).append("\n").append(kUsage);
  return Misuse{std::move(text)};
}

// A byte count: decimal digits only, at least 1, no overflow.
std::optional<std::size_t> parseLimit(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::size_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (value == 0) return std::nullopt;
  return value;
}

Refusal refusal(std::string_view reason) { return Refusal{"vorn: " + std::string(reason) + "\n"}; }

std::optional<Refusal> vorndPathRefusal(std::string_view path) {
  if (path.empty()) return refusal("--vornd path is empty");
  if (path.front() == '-') return refusal("--vornd path " + quote(path) + " begins with \"-\"");
  // The word rule of every remote word (sh_line.h), so that no login shell
  // changes it; a first "%" is a job to fish and csh.
  if (path.front() == '%') {
    return refusal("--vornd path " + quote(path) + " begins with \"%\", which fish and csh read as a job");
  }
  for (const char c : path) {
    if (!isShellPlain(c)) {
      return refusal("--vornd path " + quote(path) + " holds " + quote(std::string_view(&c, 1)) +
                     ", which a login shell may change; it may hold only A-Za-z0-9_.,:/+%@-");
    }
  }
  // Anything else, /bin/true say, would take the frame and end with 0, and
  // a hostile "--vornd=..." in the host's place would do just that.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  if (!name.starts_with(kDefaultVorndPath)) {
    return refusal("--vornd path " + quote(path) + " names no vornd: its last part must begin with \"vornd\"");
  }
  return std::nullopt;
}

std::optional<Refusal> sshOptionRefusal(std::string_view option) {
  const std::optional<RefusedOption> refused = refusedSshOption(option);
  if (!refused) return std::nullopt;
  return refusal("ssh option " + quote(refused->keyword) + " " + std::string(refused->why));
}

Misuse aloneOnly(std::string_view option) {
  return misuse("option " + quote(option) +
                " is taken only alone: with other words vorn would end with 0 and run nothing");
}

bool isInformation(std::string_view word) {
  return word == "-h" || word == "--help" || word == "-V" || word == "--version";
}

Information information(std::string_view word) {
  if (word == "-V" || word == "--version") return Information{"vorn " + std::string(kVersion) + "\n"};
  return Information{std::string(kUsage) + std::string(kOptions)};
}

// The option scan over the words in front of the host; `args` loses each
// word it reads.
class OptionScan {
 public:
  explicit OptionScan(std::span<const std::string_view>& args, CommandLine& line) : args_(args), line_(line) {}

  // After run(): a "--" ended the options, so the host stands behind it.
  bool hostBehindSeparator() const { return hostBehindSeparator_; }

  // After run(): the option that the last option word was, and the next word
  // it took for its value, when it took one: the word that may have been
  // meant for the host ("vorn --env web1 true").
  struct TakenWord {
    std::string option;
    std::string_view word;
  };
  const std::optional<TakenWord>& lastTaken() const { return lastTaken_; }

  // Reads every option; on return the front word, if any, is the host.
  std::optional<Failure> run() {
    while (!args_.empty() && args_.front().starts_with("-")) {
      const std::string_view word = take();
      lastTaken_.reset();
      if (word == "--") {
        hostBehindSeparator_ = true;
        break;
      }
      std::optional<Failure> failure = word.starts_with("--") ? longOption(word) : shortOptions(word);
      if (failure) return failure;
    }
    // ssh -n would take away the input that -I gives the command, but only
    // where the frame travels in the command text.
    if (line_.noInput && line_.forwardStdin) {
      return misuse("option \"-n\" gives the command no input, and -I gives it vorn's: give one of them");
    }
    return std::nullopt;
  }

 private:
  std::string_view take() {
    const std::string_view word = args_.front();
    args_ = args_.subspan(1);
    return word;
  }

  // The value of `option`: what stands behind it in its own word, or else
  // the next word, whatever it is; nothing at the end of the words.
  std::optional<std::string_view> valueBehind(std::string_view option, std::optional<std::string_view> inWord) {
    if (inWord) return inWord;
    if (args_.empty()) return std::nullopt;
    lastTaken_ = TakenWord{std::string(option), take()};
    return lastTaken_->word;
  }

  std::optional<Failure> longOption(std::string_view word) {
    const std::size_t equals = word.find('=');
    const std::string_view name = word.substr(0, equals);
    // vorn --install and where its vornds are.
    if (word == "--install") {
      line_.install = true;
      return std::nullopt;
    }
    if (name == "--vornd-dir") {
      const std::optional<std::string_view> given =
          valueBehind(name, equals == std::string_view::npos ? std::nullopt : std::optional(word.substr(equals + 1)));
      if (!given || given->empty()) return misuse("option \"--vornd-dir\" needs a directory");
      line_.vorndDir = *given;
      return std::nullopt;
    }
    if (name == "--vornd" || name == "--env" || name == "--cd" || name == "--command-limit") {
      const std::optional<std::string_view> given =
          valueBehind(name, equals == std::string_view::npos ? std::nullopt : std::optional(word.substr(equals + 1)));
      if (!given) return misuse("option " + quote(name) + " needs a value");
      if (name == "--env") {
        line_.environment.push_back(*given);
      } else if (name == "--cd") {
        // vornd cannot enter "" and the host's sh would stay where it is:
        // neither is what was asked, so neither transport gets it.
        if (given->empty()) return refusal("--cd \"\" names no directory; --cd . is the login directory");
        line_.directory = *given;
      } else if (name == "--command-limit") {
        const std::optional<std::size_t> limit = parseLimit(*given);
        if (!limit) return misuse("option \"--command-limit\" needs a byte count from 1 up, not " + quote(*given));
        if (*limit > kMostCommandLimit) {
          return refusal("--command-limit " + std::string(*given) + " is over " + std::to_string(kMostCommandLimit) +
                         ", the longest command text a login shell can be given on Linux");
        }
        line_.commandLimit = *limit;
      } else {
        if (std::optional<Refusal> refused = vorndPathRefusal(*given)) return *refused;
        line_.vorndPath = *given;
      }
      return std::nullopt;
    }
    if (equals == std::string_view::npos) {
      if (word == "--sh") {
        line_.mode = modes::sh;
        return std::nullopt;
      }
      if (word == "--stdin") {
        line_.forwardStdin = true;
        return std::nullopt;
      }
      if (word == "--no-vornd") {
        line_.noVornd = true;
        return std::nullopt;
      }
      if (isInformation(word)) return aloneOnly(word);
    }
    return misuse("unknown option " + quote(word));
  }

  // One or more short options behind one "-"; a lone "-" names none.
  std::optional<Failure> shortOptions(std::string_view word) {
    if (word.size() == 1) return misuse("unknown option " + quote(word));
    for (std::size_t i = 1; i < word.size(); ++i) {
      const char flag = word[i];
      const std::string flagWord = {'-', flag};
      if (kSshValued.find(flag) != std::string_view::npos) {
        const std::optional<std::string_view> given =
            valueBehind(flagWord, i + 1 < word.size() ? std::optional(word.substr(i + 1)) : std::nullopt);
        if (!given) return misuse("option " + quote(flagWord) + " needs a value");
        if (flag == 'o') {
          if (std::optional<Refusal> refused = sshOptionRefusal(*given)) return *refused;
          if (std::optional<LocalPathValue> path = localPathOf(*given)) line_.localPaths.push_back(std::move(*path));
        }
        if (std::optional<Failure> failure = letterValue(flag, flagWord, *given)) return failure;
        line_.sshArgs.push_back(flagWord);
        line_.sshArgs.emplace_back(*given);
        return std::nullopt;
      }
      if (kSshFlags.find(flag) != std::string_view::npos) {
        line_.sshArgs.push_back(flagWord);
      } else if (flag == 'I') {
        line_.forwardStdin = true;
      } else if (flag == 't') {
        ++line_.terminal;
      } else if (flag == 'n') {
        line_.noInput = true;
      } else if (flag == '2') {
        // ssh's protocol 2, the only one there is: ssh ignores it too.
      } else if (flag == 'h' || flag == 'V') {
        return aloneOnly(flagWord);
      } else if (const std::optional<std::string_view> reason = refusedBecause(flag)) {
        return refusal("option " + quote(flagWord) + " " + std::string(*reason));
      } else if (word.size() == 2) {
        return misuse("unknown option " + quote(flagWord));
      } else {
        return misuse("unknown option " + quote(flagWord) + " in " + quote(word));
      }
    }
    return std::nullopt;
  }

  // The values of -F, -i and -S name local paths; -l and -J names.
  std::optional<Failure> letterValue(char flag, const std::string& flagWord, std::string_view value) {
    const auto path = [&](LocalPathUse use, SshExpands expands) {
      line_.localPaths.push_back(LocalPathValue{flagWord, std::string(value), use, expands});
    };
    std::optional<std::string_view> why;
    switch (flag) {
      case 'F':
        line_.configFiles.push_back(value);
        // ssh reads no config at all for "-F none".
        if (value != "none") path(LocalPathUse::configFile, SshExpands::nothing);
        break;
      case 'i': path(LocalPathUse::readFile, SshExpands::tilde); break;
      case 'S':
        if (value != "none") path(LocalPathUse::socket, SshExpands::tildeAndTokens);
        break;
      case 'l': why = valueRefusal(ValueClass::userName, value); break;
      case 'J': why = valueRefusal(ValueClass::jumpHosts, value); break;
      default: break;
    }
    if (why) return refusal("option " + quote(flagWord) + " " + std::string(*why));
    return std::nullopt;
  }

  std::span<const std::string_view>& args_;
  CommandLine& line_;
  bool hostBehindSeparator_ = false;
  std::optional<TakenWord> lastTaken_;
};

}  // namespace

std::variant<CommandLine, Information, Misuse, Refusal> parseCommandLine(std::span<const std::string_view> args) {
  if (args.size() == 1 && isInformation(args.front())) return information(args.front());
  const std::span<const std::string_view> all = args.first(args.size());

  CommandLine line;
  OptionScan scan(args, line);
  if (std::optional<Failure> failure = scan.run()) {
    if (Misuse* misuse = std::get_if<Misuse>(&*failure)) return std::move(*misuse);
    return std::get<Refusal>(std::move(*failure));
  }
  if (args.empty()) return Misuse{std::string(kUsage)};

  line.host = args.front();
  if (line.install) {
    if (args.size() > 1) return misuse("option \"--install\" takes the host alone: give no command");
    // What shapes a call changes nothing of an install: refused, not dropped.
    const bool callOption = line.mode != modes::exec || line.forwardStdin || line.noInput || line.terminal > 0 ||
                            line.noVornd || line.vorndPath != kDefaultVorndPath || !line.environment.empty() ||
                            line.directory || line.commandLimit != kDefaultCommandLimit;
    if (callOption) {
      return misuse(
          "option \"--install\" takes ssh's options and --vornd-dir; --sh, -I, -n, -t, --no-vornd, --vornd, --env, "
          "--cd and --command-limit shape a call");
    }
    // In "vorn $h uptime", an h of "--install" would install onto a host
    // named uptime and end with 0 having run nothing; "--" cannot come from
    // that one word.
    if (!scan.hostBehindSeparator()) {
      // The same words with the "--" in place, ready to be typed.
      std::vector<std::string_view> words = {"vorn"};
      words.insert(words.end(), all.begin(), all.end() - 1);
      words.push_back("--");
      words.push_back(line.host);
      const std::string fixed = typedCommand(words).value_or("vorn --install [options] -- HOST");
      return Misuse{"vorn: option \"--install\" takes its host behind \"--\": " + fixed + "\n"};
    }
    return line;
  }
  if (args.size() == 1) {
    // A value-taking option in front may have taken the word meant for the
    // host: say so, in front of the line every such call gets.
    std::string text;
    if (const std::optional<OptionScan::TakenWord>& taken = scan.lastTaken()) {
      text = "vorn: option " + quote(taken->option) + " took " + quote(taken->word) + " for its value, which left " +
             quote(line.host) + " as the host and no command\n";
    }
    return Misuse{text + "vorn: missing command arguments\n"};
  }
  std::span<const std::string_view> words = args.subspan(1);
  // Only a "--" right behind the host separates; any later one is a word of
  // the command, as in "vorn H rm -rf -- DIR".
  if (words.front() == "--") words = words.subspan(1);
  line.command.assign(words.begin(), words.end());
  return line;
}

std::optional<std::string> hostRefusal(std::string_view host) {
  if (!host.starts_with("-")) return std::nullopt;
  return "host " + quote(host) + " begins with \"-\", and ssh would read it as an option";
}

}  // namespace vorn
