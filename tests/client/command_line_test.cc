// The client's command line as a table: words in; mode, forwarded input, ssh
// options, host and command words out, or what the client prints instead.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cmd/vorn/command_line.h"
#include "cmd/vorn/ssh/ssh_keywords.h"
#include "common/version.h"

namespace vorn {
namespace {

using Words = std::vector<std::string_view>;

// Puts each word in its own brackets, so that word boundaries show in a comparison: one word "a b"
// gives "[a b]", two words give "[a][b]". An empty list becomes "(none)", which keeps it apart
// from a list holding one empty word, shown as "[]".
std::string show(const Words& words) {
  std::string out;
  for (std::string_view w : words) out.append("[").append(w).append("]");
  return out.empty() ? "(none)" : out;
}

// What a parse yields, as one line of text, so that a table row states it
// whole and a failure shows both sides.
std::string describe(const std::variant<CommandLine, Information, Misuse, Refusal>& parsed) {
  // Of the help only its first line, the usage line; the rest is checked on its own.
  if (const Information* information = std::get_if<Information>(&parsed)) {
    // The newline is kept, so a text that lacks one cannot match: find then yields npos, npos + 1
    // wraps to 0, and the line reads "prints " with nothing behind it. The version text goes
    // through the same cut, so of it too just the first line is compared.
    return "prints " + information->text.substr(0, information->text.find('\n') + 1);
  }
  // Misuse and refusal texts are compared whole, newlines included. The leading word tells the two
  // types apart, so a row also fails when the right text comes back as the wrong one of the two.
  if (const Misuse* misuse = std::get_if<Misuse>(&parsed)) return "misuse " + misuse->text;
  if (const Refusal* refusal = std::get_if<Refusal>(&parsed)) return "refuses " + refusal->text;
  // The three other alternatives have returned by now, so this get cannot throw.
  const CommandLine& line = std::get<CommandLine>(parsed);
  // show takes Words, so the ssh words are gathered into one as views; they stay valid because
  // parsed outlives this call.
  const Words ssh(line.sshArgs.begin(), line.sshArgs.end());
  std::string out;
  // From here to the config files, a part is written just when it differs from its default, and in
  // this fixed order whatever the order on the command line. Runs knows none of these parts, so a
  // row puts them as plain text in front: "-nt" before "H" and "ls" gives "terminal 1 no-input
  // exec ssh(none) host[H] [ls]".
  if (line.terminal > 0) out += "terminal " + std::to_string(line.terminal) + " ";
  // A limit given explicitly but equal to the default leaves no trace here, so a row cannot tell
  // it from no limit at all.
  if (line.commandLimit != kDefaultCommandLimit) out += "limit " + std::to_string(line.commandLimit) + " ";
  if (line.noVornd) out += "no-vornd ";
  if (line.noInput) out += "no-input ";
  // The files appear twice in a row's outcome: here as the values noted for the file check, and
  // again among the ssh words as "-F" and its value, since ssh still gets the option.
  if (!line.configFiles.empty()) out += "config" + show(line.configFiles) + " ";
  // From here on the text must match what Runs builds, blank for blank. For "-Ivp2", "H", "ls" it
  // is "exec stdin ssh[-v][-p][2] host[H] [ls]": the grouped letters come apart, and the rest of
  // the group behind p is its value.
  out += std::string(line.mode) + (line.forwardStdin ? " stdin" : "") + " ssh" + show(ssh);
  if (line.vorndPath != kDefaultVorndPath) out += " vornd[" + std::string(line.vorndPath) + "]";
  // The command is shown even when it is empty: "H" followed by "--" gives "host[H] (none)", a
  // command line that parses although it names no command words. The environment is shown when it
  // has entries, so one empty entry still gives " env[]". The directory is shown when one was
  // given.
  return out + " host[" + std::string(line.host) + "] " + show(line.command) +
         (line.environment.empty() ? "" : " env" + show(line.environment)) +
         (line.directory ? " cd[" + std::string(*line.directory) + "]" : "");
}

// The expected outcome of a command line that runs.
struct Runs {
  // The defaults describe a plain command line without options, so a row names just what differs.
  // The order of the members matters: designated initializers must follow it, so moving one breaks
  // the rows and helpers that name several.
  std::string_view mode = "exec";
  Words ssh = {};
  bool stdin = false;
  // The default path is left out of the text on both sides, here and in describe, so a row that
  // sets it explicitly still matches.
  std::string_view vornd = kDefaultVorndPath;
  Words env = {};
  // Optional, so that no directory at all differs from any given text, even one that looks like an
  // option, such as "--".
  std::optional<std::string_view> cd = {};

  // Completes the expectation with the host and the command words and returns the text describe
  // gives for such a parse. The two build the same format separately, so a change to the order,
  // the blanks or the brackets in one must be made in the other, or the rows of command lines that
  // run will fail.
  std::string operator()(std::string_view host, const Words& command) const {
    std::string out = std::string(mode) + (stdin ? " stdin" : "") + " ssh" + show(ssh);
    if (vornd != kDefaultVorndPath) out += " vornd[" + std::string(vornd) + "]";
    // The same tail as in describe: the host, the command, then the environment and the directory
    // where they are set. With env {"A=1"}, cd "/" and the command "ls" it ends in "host[H] [ls]
    // env[A=1] cd[/]".
    return out + " host[" + std::string(host) + "] " + show(command) + (env.empty() ? "" : " env" + show(env)) +
           (cd ? " cd[" + std::string(*cd) + "]" : "");
  }
};
// A constant object, not a function: exec("H", {"ls"}) calls its operator() and yields "exec
// ssh(none) host[H] [ls]". Rows share it, as the call is const and changes nothing.
const Runs exec{};
const Runs sh{.mode = "sh"};
// Returns a Runs, not yet a text, so a row calls twice: first with the ssh words, then with the
// host and command. The words are views; the literals in the table outlive them.
Runs withSsh(Words ssh, std::string_view mode = "exec") { return Runs{.mode = mode, .ssh = std::move(ssh)}; }
// Takes the mode first and the ssh words second, the other way round from withSsh, so that both
// can be left out: withStdin()("H", {"cat"}) is the short form for plain forwarded input.
Runs withStdin(std::string_view mode = "exec", Words ssh = {}) {
  return Runs{.mode = mode, .ssh = std::move(ssh), .stdin = true};
}

// Checks each row by turning the parse into text with describe and comparing it with an outcome
// built by the helpers below. Rows do not depend on each other, so one can be added anywhere.
// Behind the table, the remaining lines of the help are checked one by one.
TEST(CommandLineTest, TheWholeCommandLine) {
  // Serves twice: as the first line of the help and as the closing line of several misuse
  // messages. The words are thereby held to be the same in both places.
  const std::string usage = "Usage: vorn [options] <host> <command> [<arg> ...]\n";
  const std::string help = "prints " + usage;  // the first line of the help
  // Built from kVersion, so that a new version number needs no change in the table.
  const std::string version = "prints vorn " + std::string(kVersion) + "\n";
  // With no host the usage line stands alone, without a "vorn: ..." line in front of it. This
  // holds also where options were given: "-l", "ls", "-l", "root" uses up all four words as
  // options and values and leaves none for the host.
  const std::string noHost = "misuse " + usage;
  // Unlike the message for an unknown option, this one has no usage line behind it. An empty word
  // counts as a host, so a command line of one empty word ends up here and not at noHost.
  const std::string missing = "misuse vorn: missing command arguments\n";
  // The argument brings its own quotation marks, since the message shows a word in quoted form
  // with unprintable bytes escaped: the byte 0xff is expected as the four characters \xff. For a
  // letter inside a group the argument names both, as in "-z" in "-Iz", so that the user finds the
  // word it came from.
  const auto unknown = [&](const std::string& quoted) {
    return "misuse vorn: unknown option " + quoted + "\n" + usage;
  };
  // Expected where an option is the last word, alone or as the last letter of a group: "-Il" lacks
  // the value of "-l". Where a word follows, it is taken as the value whatever it looks like: "-l"
  // in front of "--" takes "--" and is then refused for the user name, not for a missing value.
  const auto noValue = [&](const std::string& quoted) {
    return "misuse vorn: option " + quoted + " needs a value\n" + usage;
  };
  // Names the first of the help and version options met: "-hV" reports "-h" and "-Vh" reports
  // "-V". Being grouped with another letter already counts as not being alone.
  const auto alone = [&](const std::string& quoted) {
    return "misuse vorn: option " + quoted +
           " is taken only alone: with other words vorn would end with 0 and run nothing\n" + usage;
  };
  // For options given as a letter, where the message says "option". The reasons begin with a verb,
  // so that they read on from the quoted name.
  const auto refused = [](const std::string& quoted, std::string_view why) {
    return "refuses vorn: option " + quoted + " " + std::string(why) + "\n";
  };
  // For keywords given through -o, where the message says "ssh option". A known keyword is
  // expected in its usual spelling however it was typed: "proxycommand=x" and a quoted form both
  // report "ProxyCommand". An unknown one is shown as read, without its quotation marks, so
  // Port"x" becomes "Portx".
  const auto keyword = [](const std::string& quoted, std::string_view why) {
    return "refuses vorn: ssh option " + quoted + " " + std::string(why) + "\n";
  };
  // One reason for the keywords that make ssh start a program on this machine. The value can
  // matter: PermitLocalCommand=no and ProxyCommand=none start nothing and pass, while
  // PermitLocalCommand with no value is refused like "yes".
  const auto localCommand = [&](const std::string& quoted) {
    return keyword(quoted, "runs a local program: keep it in your own ssh config, or use -J for a jump host");
  };
  // The answer to any keyword not known: it is refused by name and not handed to ssh to judge.
  // Joined values end up here too, since "-ohV" is -o with the value "hV", not a group holding -h
  // and -V.
  const auto notPassed = [&](const std::string& quoted) { return keyword(quoted, "is not one vorn passes on"); };
  // Shared by the letters -D, -L, -R and -w and by keywords such as LocalForward, so both ways of
  // asking for a tunnel must give the same reason.
  const std::string tunnels = "listens or tunnels, and vorn runs a command: tunnels are ssh's";
  // Shared by -N, -s and the keyword SessionType. In "-sh" the s is met first, so the answer is
  // this refusal and not the message about "-h".
  const std::string noCommand =
      "runs no remote command, or a subsystem in its place, and vorn is there to run a command";
  // Shared by -f and ForkAfterAuthentication; with the value "no" that keyword changes nothing and
  // is passed on.
  const std::string background = "sends ssh to the background, where vorn could not pass on the command's status";
  // Covers zero, a sign, an empty value and trailing letters. Digits alone are not enough either:
  // of the two rows made of nines, the longer number is expected here, the shorter one at
  // overLimit.
  const auto badLimit = [&](const std::string& quoted) {
    return "misuse vorn: option \"--command-limit\" needs a byte count from 1 up, not " + quoted + "\n" + usage;
  };
  // A well-formed count above the bound, thus a refusal and not a misuse, and the number stands
  // without quotation marks. Linux allows 131072 bytes for one argument with its closing null
  // byte, which leaves 131071: that value passes and 131072 is the first refused. The bound holds
  // with --no-vornd as well.
  const auto overLimit = [](const std::string& given) {
    return "refuses vorn: --command-limit " + given +
           " is over 131071, the longest command text a login shell can be given on Linux\n";
  };
  // The same text for --cd with an empty next word and for "--cd=", so the message does not repeat
  // the spelling used.
  const std::string noDirectory = "refuses vorn: --cd \"\" names no directory; --cd . is the login directory\n";
  // The rows also fix which fault is named when a path has several. "-x" is reported for its first
  // "-", and "v\xff" for its byte, though neither ends in a part beginning with "vornd"; the name
  // is thus judged last. An empty path is refused even where the host is missing too, as with
  // "--vornd=" alone.
  const auto badVornd = [](const std::string& text) { return "refuses vorn: --vornd path " + text + "\n"; };
  // Expected for -G anywhere in front of the host, whether grouped, followed by a command or given
  // as the sole word. Behind the host it is a command word like any other.
  const std::string gRefused =
      "refuses vorn: option \"-G\" prints ssh's configuration and runs nothing, so a word in the host's place would "
      "end with 0: use ssh -G\n";
  struct Case {
    // The words as typed behind the program's name, which is not among them: the first element is
    // already an option or the host.
    Words args;
    // The whole text describe must return, not a part of it.
    std::string outcome;
  };
  // Words are judged from left to right and the first one at fault decides: "--bogus" in front of
  // "--help" is an unknown option, while "--help" in front of a lone "-o" is the help not given
  // alone. Faults in options come before a missing host. Repeats differ by option: -t is counted,
  // --env adds an entry, and for --cd and --vornd the last one holds.
  const std::vector<Case> cases = {
      // Modes and forwarded input, in long and short form.
      {{"H", "ls", "-l", "/tmp"}, exec("H", {"ls", "-l", "/tmp"})},
      {{"--sh", "H", "echo", "hi"}, sh("H", {"echo", "hi"})},
      {{"--sh", "--sh", "H", "ls"}, sh("H", {"ls"})},
      {{"--stdin", "H", "cat"}, withStdin()("H", {"cat"})},
      {{"--no-vornd", "-t", "--sh", "H", "ls"}, "terminal 1 no-vornd " + sh("H", {"ls"})},
      {{"H", "--no-vornd"}, exec("H", {"--no-vornd"})},
      {{"-I", "H", "cat"}, withStdin()("H", {"cat"})},
      {{"-I", "--sh", "H", "sort | uniq -c"}, withStdin("sh")("H", {"sort | uniq -c"})},
      {{"--sh", "-I", "--stdin", "-II", "H", "x"}, withStdin("sh")("H", {"x"})},
      // ssh's flags, one word each for ssh, grouped or not, in the order given.
      {{"-4", "H", "ls"}, withSsh({"-4"})("H", {"ls"})},
      {{"-4Cv", "H", "ls"}, withSsh({"-4", "-C", "-v"})("H", {"ls"})},
      {{"-46AaCgKkMqTvXxYy", "H", "ls"},
       withSsh({"-4", "-6", "-A", "-a", "-C", "-g", "-K", "-k", "-M", "-q", "-T", "-v", "-X", "-x", "-Y", "-y"})(
           "H", {"ls"})},
      {{"-vvv", "-q", "H", "ls"}, withSsh({"-v", "-v", "-v", "-q"})("H", {"ls"})},
      // ssh's options with a value, joined or as the next word, any value.
      {{"-p2222", "H", "ls"}, withSsh({"-p", "2222"})("H", {"ls"})},
      {{"-p", "2222", "H", "ls"}, withSsh({"-p", "2222"})("H", {"ls"})},
      {{"-oPort=2222", "H", "ls"}, withSsh({"-o", "Port=2222"})("H", {"ls"})},
      {{"-o", "Port=2222", "H", "ls"}, withSsh({"-o", "Port=2222"})("H", {"ls"})},
      {{"-B", "eth0", "-b", "::1", "-c", "aes128-ctr", "-e", "none", "-i", "k", "-J", "j", "-l", "u", "-m", "hmac",
        "-o", "Port=1", "-p", "22", "-S", "none", "H", "ls"},
       withSsh({"-B", "eth0", "-b", "::1", "-c", "aes128-ctr", "-e", "none", "-i", "k", "-J", "j", "-l", "u", "-m",
                "hmac", "-o", "Port=1", "-p", "22", "-S", "none"})("H", {"ls"})},
      {{"-Beth0", "-bx", "-cc", "-e~", "-ik", "-Jj", "-lu", "-mm", "-p1", "-Ss", "H", "ls"},
       withSsh({"-B", "eth0", "-b", "x", "-c", "c", "-e", "~", "-i", "k", "-J", "j", "-l", "u", "-m", "m", "-p", "1",
                "-S", "s"})("H", {"ls"})},
      // -F: noted for the file check, which reads the file system (local_path.h).
      {{"-F", "cfg", "-F/dev/null", "H", "ls"},
       "config[cfg][/dev/null] " + withSsh({"-F", "cfg", "-F", "/dev/null"})("H", {"ls"})},
      {{"-IF", "/dev/stdin", "H", "ls"}, "config[/dev/stdin] " + withStdin("exec", {"-F", "/dev/stdin"})("H", {"ls"})},
      {{"-o", "Port=1", "-o", "User=admin", "-oIdentityFile=~/.ssh/k", "H", "ls"},
       withSsh({"-o", "Port=1", "-o", "User=admin", "-o", "IdentityFile=~/.ssh/k"})("H", {"ls"})},
      // Names in their own grammar: nothing a ProxyJump line or a shell would read (changed on purpose: these
      // values passed before).
      {{"-o", "ProxyJump a b", "H", "ls"}, keyword(R"("ProxyJump")", refusal_reasons::jumpHosts)},
      {{"-J", "a$(id)", "H", "ls"}, refused(R"("-J")", refusal_reasons::jumpHosts)},
      {{"-Jbastion", "H", "ls"}, withSsh({"-J", "bastion"})("H", {"ls"})},
      {{"-l", "a;id", "H", "ls"}, refused(R"("-l")", refusal_reasons::userName)},
      {{"-oForwardAgent=/run/docker.sock", "H", "ls"}, keyword(R"("ForwardAgent")", refusal_reasons::yesNo)},
      {{"-oSendEnv=*", "H", "ls"}, keyword(R"("SendEnv")", refusal_reasons::variableNames)},
      {{"-o", "", "H", "ls"}, notPassed(R"("")")},
      {{"-l", "-x", "H", "ls"}, refused(R"("-l")", refusal_reasons::userName)},
      {{"-o", "--help", "H", "ls"}, notPassed(R"("--help")")},
      {{"-l", "--", "H", "ls"}, refused(R"("-l")", refusal_reasons::userName)},
      {{"-o", "PermitLocalCommand=no", "H", "ls"}, withSsh({"-o", "PermitLocalCommand=no"})("H", {"ls"})},
      {{"-oPermitLocalCommand false", "H", "ls"}, withSsh({"-o", "PermitLocalCommand false"})("H", {"ls"})},
      {{"-o", "ProxyJump=j", "H", "ls"}, withSsh({"-o", "ProxyJump=j"})("H", {"ls"})},
      {{"-o", "ControlMaster=auto", "-oControlPath=~/.ssh/%C", "-o", "ControlPersist 60", "H", "ls"},
       withSsh({"-o", "ControlMaster=auto", "-o", "ControlPath=~/.ssh/%C", "-o", "ControlPersist 60"})("H", {"ls"})},
      {{"-oUserKnownHostsFile=/dev/null", "-oStrictHostKeyChecking=no", "-oBatchMode=yes", "H", "ls"},
       withSsh({"-o", "UserKnownHostsFile=/dev/null", "-o", "StrictHostKeyChecking=no", "-o", "BatchMode=yes"})(
           "H", {"ls"})},
      // vorn's own options mixed with ssh's, in any order; -n changes nothing.
      {{"-p", "2222", "--sh", "-I", "-l", "u", "H", "x"}, withStdin("sh", {"-p", "2222", "-l", "u"})("H", {"x"})},
      {{"-Ivp2", "H", "ls"}, withStdin("exec", {"-v", "-p", "2"})("H", {"ls"})},
      {{"-vIo", "Port=1", "H", "ls"}, withStdin("exec", {"-v", "-o", "Port=1"})("H", {"ls"})},
      {{"-pI", "H", "ls"}, withSsh({"-p", "I"})("H", {"ls"})},
      {{"-ohV", "H", "ls"}, notPassed(R"("hV")")},
      // -n is noted (ssh gets it where vorn does not feed ssh); -2 is dropped.
      {{"-n", "H", "ls"}, "no-input " + exec("H", {"ls"})},
      {{"-nv", "-n", "H", "ls"}, "no-input " + withSsh({"-v"})("H", {"ls"})},
      {{"-nt", "H", "ls"}, "terminal 1 no-input " + exec("H", {"ls"})},
      {{"-2", "H", "ls"}, exec("H", {"ls"})},
      {{"-2v2", "-2", "H", "ls"}, withSsh({"-v"})("H", {"ls"})},
      {{"-n", "-I", "H", "cat"},
       "misuse vorn: option \"-n\" gives the command no input, and -I gives it vorn's: give one of them\n" + usage},
      {{"-In", "H", "cat"},
       "misuse vorn: option \"-n\" gives the command no input, and -I gives it vorn's: give one of them\n" + usage},
      // A terminal, asked for or forced, alone or grouped, with any mode.
      {{"-t", "H", "top"}, "terminal 1 " + exec("H", {"top"})},
      {{"-tt", "H", "top"}, "terminal 2 " + exec("H", {"top"})},
      {{"-t", "-t", "--sh", "H", "vim x"}, "terminal 2 " + sh("H", {"vim x"})},
      {{"-tIo", "Port=2", "H", "cat"}, "terminal 1 " + withStdin("exec", {"-o", "Port=2"})("H", {"cat"})},
      {{"-vt", "H", "top"}, "terminal 1 " + withSsh({"-v"})("H", {"top"})},
      {{"-ot", "H", "ls"}, notPassed(R"("t")")},
      {{"H", "-t", "ls"}, exec("H", {"-t", "ls"})},
      // The limit of the remote command text: a separate word or behind "=".
      {{"--command-limit", "32000", "H", "ls"}, "limit 32000 " + exec("H", {"ls"})},
      {{"--command-limit=131071", "-t", "H", "ls"}, "terminal 1 limit 131071 " + exec("H", {"ls"})},
      {{"--command-limit", "0", "H", "ls"}, badLimit(R"("0")")},
      {{"--command-limit=", "H", "ls"}, badLimit(R"("")")},
      {{"--command-limit", "-5", "H", "ls"}, badLimit(R"("-5")")},
      {{"--command-limit", "9k", "H", "ls"}, badLimit(R"("9k")")},
      {{"--command-limit", "9999999999999999999", "H", "ls"}, badLimit(R"("9999999999999999999")")},
      // Above what Linux lets one argument carry, the login shell's -c text.
      {{"--command-limit", "131072", "H", "ls"}, overLimit("131072")},
      {{"--command-limit=999999999999999999", "H", "ls"}, overLimit("999999999999999999")},
      {{"--no-vornd", "--command-limit", "200000", "H", "ls"}, overLimit("200000")},
      {{"--command-limit"}, noValue(R"("--command-limit")")},
      {{"--command-limitx", "H", "ls"}, unknown(R"("--command-limitx")")},
      // The remote command, when vornd is not on the login's search path.
      {{"--vornd", ".local/bin/vornd", "H", "uptime"}, Runs{.vornd = ".local/bin/vornd"}("H", {"uptime"})},
      {{"--vornd=/opt/vorn-1.2/bin/vornd", "H", "uptime"}, Runs{.vornd = "/opt/vorn-1.2/bin/vornd"}("H", {"uptime"})},
      {{"--vornd", "a_Z.9,:/+%@-/vornd-2", "H", "x"}, Runs{.vornd = "a_Z.9,:/+%@-/vornd-2"}("H", {"x"})},
      {{"--vornd", "vornd", "H", "x"}, Runs{.vornd = "vornd"}("H", {"x"})},
      {{"--vornd", "a/vornd", "--vornd", "b/vornd", "H", "x"}, Runs{.vornd = "b/vornd"}("H", {"x"})},
      {{"--vornd=true", "ls", "-l", "/tmp"},
       badVornd(R"("true" names no vornd: its last part must begin with "vornd")")},
      {{"--vornd", "/bin/true", "H", "x"},
       badVornd(R"("/bin/true" names no vornd: its last part must begin with "vornd")")},
      {{"--vornd", "vornd/", "H", "x"}, badVornd(R"("vornd/" names no vornd: its last part must begin with "vornd")")},
      // fish and csh read a first "%" as a job; one inside is plain.
      {{"--vornd", "%1/vornd", "H", "x"}, badVornd(R"("%1/vornd" begins with "%", which fish and csh read as a job)")},
      {{"--vornd", "%self/vornd", "H", "x"}, badVornd(R"("%self/vornd" begins with "%", which fish and csh read as a job)")},
      {{"--vornd", "a%1/vornd", "H", "x"}, Runs{.vornd = "a%1/vornd"}("H", {"x"})},
      {{"--vornd", "bin/vornd x", "H", "x"},
       badVornd(R"("bin/vornd x" holds " ", which a login shell may change; it may hold only A-Za-z0-9_.,:/+%@-)")},
      {{"--vornd", "~/vornd", "H", "x"},
       badVornd(R"("~/vornd" holds "~", which a login shell may change; it may hold only A-Za-z0-9_.,:/+%@-)")},
      {{"--vornd=$HOME/vornd", "H", "x"},
       badVornd(R"("$HOME/vornd" holds "$", which a login shell may change; it may hold only A-Za-z0-9_.,:/+%@-)")},
      {{"--vornd", "v\xff", "H", "x"},
       badVornd(R"("v\xff" holds "\xff", which a login shell may change; it may hold only A-Za-z0-9_.,:/+%@-)")},
      {{"--vornd", "-x", "H", "x"}, badVornd(R"("-x" begins with "-")")},
      {{"--vornd", "", "H", "x"}, badVornd("is empty")},
      {{"--vornd="}, badVornd("is empty")},
      {{"--vornd"}, noValue(R"("--vornd")")},
      // The command's environment and directory: every --env in order, the last --cd.
      {{"--env", "A=1", "--env", "B", "--env", "A=2", "H", "run"}, Runs{.env = {"A=1", "B", "A=2"}}("H", {"run"})},
      {{"--cd", "/srv/app", "--sh", "-I", "H", "./run"},
       Runs{.mode = "sh", .stdin = true, .cd = "/srv/app"}("H", {"./run"})},
      {{"--cd", "a", "--cd", "b c", "H", "pwd"}, Runs{.cd = "b c"}("H", {"pwd"})},
      {{"--env", "-x=--", "--cd", "--", "--env", "", "H", "ls"}, Runs{.env = {"-x=--", ""}, .cd = "--"}("H", {"ls"})},
      // No directory is no directory for either transport.
      {{"--cd", "", "H", "ls"}, noDirectory},
      {{"--cd=", "--no-vornd", "H", "ls"}, noDirectory},
      {{"--env", "--help", "H", "ls"}, Runs{.env = {"--help"}}("H", {"ls"})},
      {{"--env=A=1", "--cd=/", "H", "ls"}, Runs{.env = {"A=1"}, .cd = "/"}("H", {"ls"})},
      {{"-o", "--env", "H", "ls"}, notPassed(R"("--env")")},
      {{"H", "--env", "A=1", "ls"}, exec("H", {"--env", "A=1", "ls"})},
      {{"--env", "A=1"}, noHost},
      {{"--env"}, noValue(R"("--env")")},
      {{"--sh", "--cd"}, noValue(R"("--cd")")},
      // -G: ssh would print its configuration and end with 0, having run nothing.
      {{"-G", "H"}, gRefused},
      {{"-p", "2222", "-G", "-l", "u", "H"}, gRefused},
      {{"-Gp2", "H"}, gRefused},
      {{"-G", "H", "ls"}, gRefused},
      {{"-G"}, gRefused},
      // Behind the host every word is the command's, options or not.
      {{"H", "--sh", "ls"}, exec("H", {"--sh", "ls"})},
      {{"H", "-I", "cat"}, exec("H", {"-I", "cat"})},
      {{"H", "-o", "ProxyCommand=x"}, exec("H", {"-o", "ProxyCommand=x"})},
      {{"H", "--help"}, exec("H", {"--help"})},
      {{"H", "-V"}, exec("H", {"-V"})},
      {{"H", "df", "-h"}, exec("H", {"df", "-h"})},
      {{"H", "-G", "-t"}, exec("H", {"-G", "-t"})},
      {{"H", "--dry-run", "-x"}, exec("H", {"--dry-run", "-x"})},
      {{"H", "- -", "x"}, exec("H", {"- -", "x"})},
      // "--": ends the options; right behind the host it separates, later it is a word.
      {{"--", "H", "ls"}, exec("H", {"ls"})},
      {{"--sh", "--", "H", "ls"}, sh("H", {"ls"})},
      {{"-p", "1", "--", "H", "ls"}, withSsh({"-p", "1"})("H", {"ls"})},
      {{"--", "--sh", "H", "ls"}, exec("--sh", {"H", "ls"})},
      {{"--", "-x", "ls"}, exec("-x", {"ls"})},
      {{"--", "--", "ls"}, exec("--", {"ls"})},
      {{"--", "--", "--", "ls"}, exec("--", {"ls"})},
      {{"--", "--help", "ls"}, exec("--help", {"ls"})},
      {{"--", "-V", "ls"}, exec("-V", {"ls"})},
      {{"H", "--", "ls", "-l"}, exec("H", {"ls", "-l"})},
      {{"H", "ls", "--", "-l"}, exec("H", {"ls", "--", "-l"})},
      {{"H", "a", "b", "--", "c"}, exec("H", {"a", "b", "--", "c"})},
      {{"H", "--", "ls", "--", "x"}, exec("H", {"ls", "--", "x"})},
      {{"H", "rm", "-rf", "--", "$dir"}, exec("H", {"rm", "-rf", "--", "$dir"})},
      {{"--sh", "H", "grep", "--", "-v", "f"}, sh("H", {"grep", "--", "-v", "f"})},
      {{"H", "--", "--"}, exec("H", {"--"})},
      {{"H", "--"}, exec("H", {})},
      {{"H", "ls", "--"}, exec("H", {"ls", "--"})},
      {{"--sh", "H", "--"}, sh("H", {})},
      {{"", "ls"}, exec("", {"ls"})},
      {{"H", "ls", ""}, exec("H", {"ls", ""})},
      // Help and version only as the only word: with any other word the call
      // would end with 0 and run nothing.
      {{"--help"}, help},
      {{"-h"}, help},
      {{"--version"}, version},
      {{"-V"}, version},
      {{"--help", "H", "ls"}, alone(R"("--help")")},
      {{"-h", "df", "-h"}, alone(R"("-h")")},
      {{"-V", "df", "-h", "/srv"}, alone(R"("-V")")},
      {{"--version", "H"}, alone(R"("--version")")},
      {{"--sh", "-I", "-o", "Port=2", "--help", "H", "ls"}, alone(R"("--help")")},
      {{"-Ih"}, alone(R"("-h")")},
      {{"-hV"}, alone(R"("-h")")},
      {{"-Vh"}, alone(R"("-V")")},
      {{"--help", "--version"}, alone(R"("--help")")},
      {{"-v", "-V"}, alone(R"("-V")")},
      {{"--help", "-o"}, alone(R"("--help")")},
      {{"--bogus", "--help"}, unknown(R"("--bogus")")},
      // ssh options that run no command, tunnel or write a local file, each with
      // its reason, the one of the keyword that does the same where there is one.
      {{"-N", "H", "ls"}, refused(R"("-N")", noCommand)},
      {{"-f", "H", "ls"}, refused(R"("-f")", background)},
      {{"-s", "H", "sftp"}, refused(R"("-s")", noCommand)},
      {{"-D", "1080", "H", "ls"}, refused(R"("-D")", tunnels)},
      {{"-L1:h:2", "H", "ls"}, refused(R"("-L")", tunnels)},
      {{"-vR", "3:h:4", "H", "ls"}, refused(R"("-R")", tunnels)},
      {{"-w", "0:1", "H", "ls"}, refused(R"("-w")", tunnels)},
      {{"-E", "log", "H", "ls"},
       refused(R"("-E")", "writes ssh's log to a local file; use -v and redirect standard error")},
      {{"-E/tmp/f", "ls", "-l"},
       refused(R"("-E")", "writes ssh's log to a local file; use -v and redirect standard error")},
      {{"-W", "h:22", "H", "ls"},
       refused(R"("-W")", "forwards the input and output to a port instead of running a command")},
      {{"-O", "check", "H", "ls"}, refused(R"("-O")", "controls a master connection and runs no command: use ssh -O")},
      {{"-Q", "cipher"}, refused(R"("-Q")", "asks ssh about its algorithms and runs no command: use ssh -Q")},
      {{"-sh", "H", "ls"}, refused(R"("-s")", noCommand)},
      // Options that would run a local program, in every spelling ssh takes.
      {{"-oProxyCommand=touch F", "ls", "-l", "/tmp"}, localCommand(R"("ProxyCommand")")},
      {{"-o", "ProxyCommand touch F", "H", "ls"}, localCommand(R"("ProxyCommand")")},
      {{"-o", "proxycommand=x", "H", "ls"}, localCommand(R"("ProxyCommand")")},
      {{"-o", "PROXYCOMMAND = x", "H", "ls"}, localCommand(R"("ProxyCommand")")},
      {{"-o", " \tProxyCommand\tx", "H", "ls"}, localCommand(R"("ProxyCommand")")},
      {{"-o", "=ProxyCommand x", "H", "ls"}, localCommand(R"("ProxyCommand")")},
      {{"-o", "\"ProxyCommand\"=x", "H", "ls"}, localCommand(R"("ProxyCommand")")},
      {{"-o", "Proxy\"Command\" x", "H", "ls"}, localCommand(R"("ProxyCommand")")},
      {{"-o", "ProxyCommand", "H", "ls"}, localCommand(R"("ProxyCommand")")},
      {{"-IoLocalCommand=x", "H", "ls"}, localCommand(R"("LocalCommand")")},
      {{"-o", "knownhostscommand x", "H", "ls"}, localCommand(R"("KnownHostsCommand")")},
      {{"-o", "XAuthLocation=/tmp/x", "H", "ls"}, localCommand(R"("XAuthLocation")")},
      {{"-o", "PermitLocalCommand=yes", "H", "ls"}, localCommand(R"("PermitLocalCommand")")},
      {{"-o", "permitlocalcommand \"yes\"", "H", "ls"}, localCommand(R"("PermitLocalCommand")")},
      {{"-o", "PermitLocalCommand=true", "H", "ls"}, localCommand(R"("PermitLocalCommand")")},
      {{"-o", "PermitLocalCommand", "H", "ls"}, localCommand(R"("PermitLocalCommand")")},
      {{"-p", "1", "-o", "ProxyCommand=x", "--sh"}, localCommand(R"("ProxyCommand")")},
      {{"-o", "ProxyCommand=none", "H", "ls"}, withSsh({"-o", "ProxyCommand=none"})("H", {"ls"})},
      // ... load a library into ssh ...
      {{"-o", "PKCS11Provider=/usr/lib/p11.so", "H", "ls"},
       keyword(R"("PKCS11Provider")", "loads a library into ssh: a key provider belongs in your own ssh config")},
      {{"-osecuritykeyprovider=/tmp/x.so", "H", "ls"},
       keyword(R"("SecurityKeyProvider")", "loads a library into ssh: a key provider belongs in your own ssh config")},
      // ... listen or tunnel ...
      {{"-o", "LocalForward 1234 localhost:22", "H", "ls"}, keyword(R"("LocalForward")", tunnels)},
      {{"-oDynamicForward=1080", "ls", "-l"}, keyword(R"("DynamicForward")", tunnels)},
      {{"-o", "Tunnel=yes", "H", "ls"}, keyword(R"("Tunnel")", tunnels)},
      // ... or change what the session is, as -f, -N and -s would.
      {{"-oForkAfterAuthentication=yes", "ls", "-l", "/tmp"}, keyword(R"("ForkAfterAuthentication")", background)},
      {{"-o", "SessionType none", "H", "ls"}, keyword(R"("SessionType")", noCommand)},
      {{"-o", "StdinNull=yes", "H", "ls"},
       keyword(R"("StdinNull")", "cuts ssh off from its input, which carries vorn's frame: -n is passed on where it can be")},
      {{"-o", "RemoteCommand=true", "H", "ls"},
       keyword(R"("RemoteCommand")", "replaces the remote command, which is vorn's")},
      {{"-o", "RequestTTY=yes", "H", "ls"}, keyword(R"("RequestTTY")", "decides on a terminal, which is vorn's -t")},
      // As scp gives it: vorn's -T comes first and wins.
      {{"-o", "RequestTTY=no", "H", "ls"}, withSsh({"-o", "RequestTTY=no"})("H", {"ls"})},
      {{"-o", "ForkAfterAuthentication=no", "-o", "SessionType=default", "-oStdinNull=no", "-oRemoteCommand=none",
        "H", "ls"},
       withSsh({"-o", "ForkAfterAuthentication=no", "-o", "SessionType=default", "-o", "StdinNull=no", "-o",
                "RemoteCommand=none"})("H", {"ls"})},
      // Keywords that vorn does not know, and those of a config file's structure.
      {{"-oFoo=1", "H", "ls"}, notPassed(R"("Foo")")},
      {{"-o", "X", "H", "ls"}, notPassed(R"("X")")},
      {{"-o", "Port\"x\"=1", "H", "ls"}, notPassed(R"("Portx")")},
      {{"-o", "Match exec \"touch F\"", "H", "ls"}, keyword(R"("Match")", "is taken by ssh only in a config file")},
      {{"-oInclude=/tmp/cfg", "H", "ls"}, keyword(R"("Include")", "is taken by ssh only in a config file")},
      // Unknown options, refused whole: no word beginning with "-" is
      // dropped or taken for the host.
      {{"--dry-run", "H", "touch", "/tmp/x"}, unknown(R"("--dry-run")")},
      {{"--shell", "H", "ls | wc -l"}, unknown(R"("--shell")")},
      {{"--sh=1", "H", "x"}, unknown(R"("--sh=1")")},
      {{"--stdin=yes", "H", "x"}, unknown(R"("--stdin=yes")")},
      {{"--no-vornd=1", "H", "x"}, unknown(R"("--no-vornd=1")")},
      {{"--SH", "H", "x"}, unknown(R"("--SH")")},
      {{"--help=1", "H", "x"}, unknown(R"("--help=1")")},
      {{"---", "H", "x"}, unknown(R"("---")")},
      {{"-- ", "H", "x"}, unknown(R"("-- ")")},
      {{"--verbose", "--sh", "H", "ls"}, unknown(R"("--verbose")")},
      {{"--sh", "--verbose"}, unknown(R"("--verbose")")},
      {{"-o", "Port=2", "--bogus", "H", "ls"}, unknown(R"("--bogus")")},
      {{"-", "H", "x"}, unknown(R"("-")")},
      {{"-P", "tag", "H", "ls"}, unknown(R"("-P")")},
      {{"-Z", "H", "ls"}, unknown(R"("-Z")")},
      {{"-Iz", "H", "ls"}, unknown(R"("-z" in "-Iz")")},
      {{"-I\xff", "H", "ls"}, unknown(R"("-\xff" in "-I\xff")")},
      {{"-\t", "H", "ls"}, unknown(R"("-\t")")},
      {{"-z", "-o"}, unknown(R"("-z")")},
      // An option at the end has no value.
      {{"-o"}, noValue(R"("-o")")},
      {{"-I", "-p"}, noValue(R"("-p")")},
      {{"-Il"}, noValue(R"("-l")")},
      {{"--sh", "-F"}, noValue(R"("-F")")},
      {{"-o", "Port=2", "-o"}, noValue(R"("-o")")},
      // Nothing to run: no host, or a host without command words.
      {{}, noHost},
      {{"--sh"}, noHost},
      {{"-I"}, noHost},
      {{"-o", "Port=2"}, noHost},
      {{"-l", "ls", "-l", "root"}, noHost},
      {{"--"}, noHost},
      {{"--sh", "--"}, noHost},
      {{"H"}, missing},
      {{"--sh", "H"}, missing},
      // A value-taking option right in front of the host took the next word:
      // the line in front says which, as that word may have been meant for the host.
      {{"-o", "Port=2", "H"},
       "misuse vorn: option \"-o\" took \"Port=2\" for its value, which left \"H\" as the host and no command\n"
       "vorn: missing command arguments\n"},
      {{"--env", "web1", "true"},
       "misuse vorn: option \"--env\" took \"web1\" for its value, which left \"true\" as the host and no command\n"
       "vorn: missing command arguments\n"},
      {{"--cd", "web1", "pwd"},
       "misuse vorn: option \"--cd\" took \"web1\" for its value, which left \"pwd\" as the host and no command\n"
       "vorn: missing command arguments\n"},
      {{"-t", "-4p", "web1", "uptime"},
       "misuse vorn: option \"-p\" took \"web1\" for its value, which left \"uptime\" as the host and no command\n"
       "vorn: missing command arguments\n"},
      {{"--vornd", "web1/vornd", "a\tb"},
       "misuse vorn: option \"--vornd\" took \"web1/vornd\" for its value, which left \"a\\tb\" as the host and no "
       "command\n"
       "vorn: missing command arguments\n"},
      // Its value in its own word, or another word between: the line alone.
      {{"--env=web1", "true"}, missing},
      {{"-pweb1", "true"}, missing},
      {{"--env", "A=1", "-t", "H"}, missing},
      {{"--cd", "web1", "--", "pwd"}, missing},
      {{"-Jjump", "ls"}, missing},
      {{"--", "H"}, missing},
      {{"--", "--sh"}, missing},
      {{"--", "--"}, missing},
      {{""}, missing},
  };
  // EXPECT, not ASSERT, so that one failing row does not hide the ones behind it. The words of the
  // row are printed with the failure, as the outcome alone may not tell which row it was.
  for (const Case& c : cases) EXPECT_EQ(describe(parseCommandLine(c.args)), c.outcome) << show(c.args);

  // The rest of the help: one line per option, each naming its words.
  const std::variant<CommandLine, Information, Misuse, Refusal> parsed = parseCommandLine(Words{"--help"});
  // Stops the test here if the help came back as something else, since the std::get below would
  // then throw.
  ASSERT_TRUE(std::holds_alternative<Information>(parsed));
  std::vector<std::string> lines;
  // Cuts the text into lines. rest is a view into parsed, which is why the result has a name and
  // is not a temporary. The final newline leaves nothing behind it, so it adds no empty last line:
  // "a\nb\n" gives two lines.
  for (std::string_view rest = std::get<Information>(parsed).text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    // Needed for the loop to end, not just as a check: with npos, end + 1 wraps to 0,
    // remove_prefix would remove nothing, and the loop would add the same line without end.
    ASSERT_NE(end, std::string_view::npos) << "the help ends without a newline";
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  // The start of each option line, in the order of the help. The blank at the end of each entry
  // marks where the option's words stop, so "  --vornd PATH " cannot match a line whose option or
  // value name runs on.
  const std::vector<std::string> optionLines = {"  --sh ",
                                                "  -I, --stdin ",
                                                "  --vornd PATH ",
                                                "  --no-vornd ",
                                                "  --env NAME=V ",
                                                "  --cd DIR ",
                                                "  -t ",
                                                "  --command-limit BYTES ",
                                                "  --install ",
                                                "  --vornd-dir DIR ",
                                                "  -o OPTION ",
                                                "  -4 -6 -A -a -C -g -K -k -M -q -T -v -X -x -Y -y ",
                                                "  -B -b -c -e -i -J -l -m -p -S VALUE ",
                                                "  -F FILE ",
                                                "  -n ",
                                                "  -2 ",
                                                "  -h, --help ",
                                                "  -V, --version ",
                                                "  -- "};
  // The 1 is the usage line, already checked in the table. An option line added to the help fails
  // here until it is entered above at its place. The check must be an ASSERT, as the loop below
  // would read past the end of a shorter list.
  ASSERT_EQ(lines.size(), 1 + optionLines.size());
  for (std::size_t i = 0; i < optionLines.size(); ++i) {
    // Compares the start alone, so the wording of a description can change freely. The line itself
    // is printed, as the index would say little.
    EXPECT_TRUE(lines[i + 1].starts_with(optionLines[i])) << lines[i + 1];
  }
}

// The parse does not make this check: in the table above, "--" followed by "-x" and "ls" gives the
// host "-x". It is hostRefusal that turns such a host down, before ssh could take it for an
// option.
TEST(CommandLineTest, AHostThatSshWouldReadAsAnOptionIsRefused) {
  // No value means that the host may be used. The first character decides: "user@h-1" passes with
  // its inner dash, and so does an empty host. The expected texts have neither "vorn: " in front
  // nor a newline behind, and show a tab and the byte 0xff in escaped form.
  const std::vector<std::pair<std::string_view, std::optional<std::string>>> cases = {
      {"H", std::nullopt},
      {"", std::nullopt},
      {"user@h-1", std::nullopt},
      {"-", R"(host "-" begins with "-", and ssh would read it as an option)"},
      {"--", R"(host "--" begins with "-", and ssh would read it as an option)"},
      {"-sh", R"(host "-sh" begins with "-", and ssh would read it as an option)"},
      {"-oProxyCommand=x", R"(host "-oProxyCommand=x" begins with "-", and ssh would read it as an option)"},
      {"-J\t\xff", R"(host "-J\t\xff" begins with "-", and ssh would read it as an option)"},
  };
  for (const auto& [host, refusal] : cases) EXPECT_EQ(hostRefusal(host), refusal) << host;
}

// Every value naming a local path is noted for the path rule (local_path.h),
// which reads the file system; "none" names none.
TEST(CommandLinePaths, EveryPathValueIsNotedForTheRule) {
  // Mixes the ways a path can arrive, as a letter's value or through -o, with values that name
  // none: "none" for -S and -F, a port, and SSH_AUTH_SOCK, which ssh reads for IdentityAgent as
  // the name of an environment variable, not as a file.
  const std::vector<std::string_view> args = {"-i", "~/.ssh/key", "-S", "none", "-S", "~/.ssh/%C",
                                              "-oUserKnownHostsFile=/dev/null", "-F", "none", "-F", "cfg",
                                              "-oIdentityAgent=SSH_AUTH_SOCK", "-oPort=2", "H", "ls"};
  // Kept in a variable because line below points into it.
  const auto parsed = parseCommandLine(args);
  const CommandLine* line = std::get_if<CommandLine>(&parsed);
  // get_if gives a null pointer if the words were refused, and the loop below reads through it, so
  // the test has to stop here.
  ASSERT_TRUE(line);
  std::string paths;
  // Writes each noted value as option, value, use and expansion in brackets, so that a single
  // comparison covers the number of entries, their order and their contents.
  for (const LocalPathValue& path : line->localPaths) {
    // use and expands are written as numbers, so the expected text depends on the values behind
    // their names: renumbering them means changing that text, even where the parse behaves as
    // before.
    paths += "[" + path.option + " " + path.value + " " + std::to_string(static_cast<int>(path.use)) + " " +
             std::to_string(static_cast<int>(path.expands)) + "]";
  }
  // Four entries in the order given, with the values as typed: "~" and "%C" are still unexpanded.
  // A letter stands as it is, a keyword as "ssh option" with its quoted name, the wording the
  // refusal messages use as well.
  EXPECT_EQ(paths, "[-i ~/.ssh/key 1 1][-S ~/.ssh/%C 3 2][ssh option \"UserKnownHostsFile\" /dev/null 2 2][-F cfg 0 0]");
}

}  // namespace
}  // namespace vorn
