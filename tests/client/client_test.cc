// vorn as a process, with a fake ssh in a temporary PATH directory: what ssh
// is started with, the frame it reads, and how its end becomes the client's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cmd/vorn/ssh/pinned_ssh_options.h"
#include "cmd/vorn/call/vornd_finder.h"
#include "common/version.h"
#include "netstring/frame_words.h"
#include "netstring/guard.h"
#include "tests/support/fake_ssh.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/probe_report.h"
#include "tests/support/client_options.h"
#include "tests/support/process_runner.h"
#include "tests/support/subreaper_test.h"
#include "tests/support/temp_dir.h"

namespace vorn::testing {
namespace {

using namespace std::string_literals;
using Words = std::vector<std::string>;
// The remote command of a call without --vornd: the line that finds vornd.
const std::string kFinder = vorndFinderCommand({}).front();

const std::string kNotFound = "vorn: exec: \"ssh\": executable file not found in $PATH\n";
const std::string kRelative = "vorn: exec: \"ssh\": cannot run executable found relative to current directory\n";

// ssh's first words: -T and the options that vorn pins ahead of the
// user's, then `rest`.
Words pinnedThen(const Words& rest, const std::string& terminal = "-T") {
  Words words = {terminal};
  words.insert(words.end(), kPinnedSshOptions.begin(), kPinnedSshOptions.end());
  words.insert(words.end(), rest.begin(), rest.end());
  return words;
}

// Splits what the fake ssh recorded with printf '%s\0'.
Words splitAtZeros(const std::string& recorded) {
  Words words;
  std::size_t start = 0;
  for (std::size_t zero; (zero = recorded.find('\0', start)) != std::string::npos; start = zero + 1) {
    words.push_back(recorded.substr(start, zero - start));
  }
  return words;
}

class ClientTest : public SubreaperTest {
 protected:
  ProcessOptions client(const Words& args, const std::string& path) const { return clientWith(args, path); }

  bool sshRan() const { return std::filesystem::exists(dir.file("args")); }
  Words sshArgs() const { return splitAtZeros(readFile(dir.file("args"))); }
  std::string sshInput() const { return readFile(dir.file("stdin")); }

  // The words of ssh's command line behind the remote vornd (the finder
  // line, or a --vornd path), which the frame travels in.
  Words frameWords() const {
    const Words args = sshArgs();
    const auto vornd = std::find_if(args.begin(), args.end(),
                                    [](const std::string& word) { return word == kFinder || word.ends_with("vornd"); });
    return vornd == args.end() ? Words{} : Words(vornd + 1, args.end());
  }

  // The frame the client sent: decoded from the command text, where ssh's
  // input must then begin with the guard; or, with no words there, what
  // ssh read on its input.
  std::string frameSent() const {
    const Words words = frameWords();
    if (words.empty()) return sshInput();
    EXPECT_TRUE(sshInput().starts_with(kGuard)) << sshInput();
    const std::vector<std::string_view> views(words.begin(), words.end());
    return decodeFrameWords(views).value_or("(words that decode to no frame)");
  }

  TempDir dir;
};

// The frame in the command text, the guard alone on ssh's input; the words
// arrive as they were given, the empty ones too.
TEST_F(ClientTest, StartsSshForTheHostWithTheFrameInTheCommandText) {
  const std::string bin = fakeSsh(dir, "cat > \"$out/stdin\"");
  struct Case {
    Words args;
    std::string host;
    std::string frame;
  };
  const std::vector<Case> cases = {
      {{"H", "ls", "-l", "/tmp"}, "H", "9:exec-null,2:ls,2:-l,4:/tmp,0:,"},
      {{"H", "echo", "hello, world"}, "H", "9:exec-null,4:echo,12:hello, world,0:,"},
      {{"H", "--"}, "H", "9:exec-null,0:,"},
      {{"H", "ls", "--"}, "H", "9:exec-null,2:ls,2:--,0:,"},
      {{"H", "grep", "--", "-v", "x"}, "H", "9:exec-null,4:grep,2:--,2:-v,1:x,0:,"},
      {{"H", "--", "rm", "--", "d"}, "H", "9:exec-null,2:rm,2:--,1:d,0:,"},
      {{"--sh", "H", "echo", "$HOME"}, "H", "7:sh-null,10:echo $HOME,0:,"},
      {{"--sh", "H", "ls -l"}, "H", "7:sh-null,5:ls -l,0:,"},
      {{"--sh", "H", "--"}, "H", "7:sh-null,0:,0:,"},
      {{"--sh", "H", "ls", "--", "-l"}, "H", "7:sh-null,8:ls -- -l,0:,"},
      {{"--sh", "H", ""}, "H", "7:sh-null,0:,0:,"},
      {{"--sh", "H", "echo", ""}, "H", "7:sh-null,5:echo ,0:,"},
      {{"H", "\xff\xfe", "a:b,c", "\n"}, "H", "9:exec-null,2:\xff\xfe,5:a:b,c,1:\n,0:,"},
      {{"", "ls"}, "", "9:exec-null,2:ls,0:,"},
      {{"user@h-1", "ls"}, "user@h-1", "9:exec-null,2:ls,0:,"},
      // An empty word: alone, first, last, several, beside blanks and -n.
      {{"H", ""}, "H", "15:exec-null+words,3:0:,,0:,"},
      {{"H", "", "x"}, "H", "15:exec-null+words,7:0:,1:x,,0:,"},
      {{"H", "printf", "[%s]", ""}, "H", "15:exec-null+words,19:6:printf,4:[%s],0:,,0:,"},
      {{"H", "echo", "", " ", "", "-n"}, "H", "15:exec-null+words,22:4:echo,0:,1: ,0:,2:-n,,0:,"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = runProcess(client(c.args, bin));
    const std::string label = c.args.at(0) + " " + c.args.at(1);
    EXPECT_EQ(r.exitCode(), 0) << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(r.err, "") << label;
    // A script sees the path as its $0; argument 0 itself is checked with the probe below.
    Words start = sshArgs();
    start.resize(std::min(start.size(), pinnedThen({c.host, kFinder}).size()));
    EXPECT_EQ(start, pinnedThen({c.host, kFinder})) << label;
    EXPECT_EQ(frameSent(), c.frame) << label;
    EXPECT_EQ(sshInput(), kGuard) << label;
  }
}

// A frame whose text would be over --command-limit goes on ssh's input, and
// the remote command is the line that finds vornd alone, as a frame with a
// value of vorn's own does (SendsTheCommandsSettingsInItsFrame).
TEST_F(ClientTest, AFrameOverTheLimitGoesOnSshsInput) {
  const std::string bin = fakeSsh(dir, "cat > \"$out/stdin\"");
  const std::string limit = std::to_string(kFinder.size());
  struct Case {
    Words args;
    std::string frame;
  };
  const std::vector<Case> cases = {
      {{"H", "ls", "-l", "/tmp"}, "4:exec,2:ls,2:-l,4:/tmp,0:,"},
      {{"H", "echo", "", "hi"}, "10:exec+words,15:4:echo,0:,2:hi,,0:,"},
      {{"--sh", "H", "echo", ""}, "2:sh,5:echo ,0:,"},
  };
  for (const Case& c : cases) {
    Words args = {"--command-limit", limit};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = runProcess(client(args, bin));
    EXPECT_EQ(r.exitCode(), 0) << c.frame << ": " << r.err;
    EXPECT_EQ(sshArgs(), pinnedThen({"H", kFinder})) << c.frame;
    EXPECT_EQ(sshInput(), c.frame);
  }
}

// Dropbear's client installed as ssh reads no ssh config, and warns of every
// option it does not know: it gets none of the pins, whichever name links to it.
TEST_F(ClientTest, PinsNothingForDropbearsClient) {
  for (const std::string name : {"dbclient", "dropbearmulti", "dropbear"}) {
    std::filesystem::remove_all(dir.file("real"));
    std::filesystem::remove_all(dir.file("bin"));
    std::filesystem::create_directories(dir.file("bin"));
    const std::string real = fakeSsh(dir, "cat > \"$out/stdin\"", "real");
    std::filesystem::rename(real + "/ssh", real + "/" + name);
    std::filesystem::create_symlink(real + "/" + name, dir.file("bin/ssh"));
    const ProcessResult r = runProcess(client({"-p", "2222", "H", "true"}, dir.file("bin")));
    EXPECT_EQ(r.exitCode(), 0) << name << ": " << r.err;
    EXPECT_EQ(sshArgs().size(), 6u) << name;
    Words start = sshArgs();
    start.resize(5);
    EXPECT_EQ(start, (Words{"-T", "-p", "2222", "H", kFinder})) << name;
    EXPECT_EQ(frameSent(), "9:exec-null,4:true,0:,") << name;
  }
}

// --env and --cd travel inside the one frame; an --env NAME takes vorn's own
// value, and anything that cannot be sent is refused before ssh starts.
TEST_F(ClientTest, SendsTheCommandsSettingsInItsFrame) {
  const std::string bin = fakeSsh(dir, "cat > \"$out/stdin\"");
  const std::string secret = "s3cr\xff t\n'$";
  struct Case {
    Words args;
    std::string frame;  // empty: refused with `err`
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--env", "A=a b", "--cd", "/srv/app", "H", "./run"},
       settingsFrame("exec-null", {{"cd", "/srv/app"}, {"env", "A=a b"}}, {"./run"}),
       ""},
      {{"--env", "A=1", "--env", "A=x=y", "--env", "E=", "--sh", "-I", "H", "echo", "$A"},
       settingsFrame("sh-guarded", {{"env", "A=1"}, {"env", "A=x=y"}, {"env", "E="}}, {"echo $A"}),
       ""},
      // A value of vorn's own goes on ssh's input, and not in the text.
      {{"--env", "SECRET", "-I", "H", "printenv", "SECRET"},
       settingsFrame("exec-stdin", {{"env", "SECRET=" + secret}}, {"printenv", "SECRET"}),
       ""},
      {{"--cd", "/", "H", "printf", "[%s]", ""},
       frameBytes("exec-null+settings+words", {"2:cd,1:/,", "6:printf,4:[%s],0:,"}),
       ""},
      {{"--env", "SECRET", "H", "printf", "", "x"},
       frameBytes("exec+settings+words",
                  {"3:env," + std::to_string(7 + secret.size()) + ":SECRET=" + secret + ",", "6:printf,0:,1:x,"}),
       ""},
      {{"--env", "SECRET", "H", "printenv", "SECRET"},
       settingsFrame("exec", {{"env", "SECRET=" + secret}}, {"printenv", "SECRET"}),
       ""},
      {{"--cd", "", "H", "pwd"}, "", "vorn: --cd \"\" names no directory; --cd . is the login directory\n"},
      {{"--cd", ".", "H", "pwd"}, settingsFrame("exec-null", {{"cd", "."}}, {"pwd"}), ""},
      {{"--env", "=x", "H", "true"}, "", "vorn: --env \"=x\": the variable's name is empty\n"},
      {{"--env", "", "H", "true"}, "", "vorn: --env \"\": the variable's name is empty\n"},
      {{"--env", "UNSET", "H", "true"}, "", "vorn: --env \"UNSET\": \"UNSET\" is not set in vorn's environment\n"},
      {{"--env", "EMPTY", "H", "true"}, settingsFrame("exec", {{"env", "EMPTY="}}, {"true"}), ""},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir.file("args"));
    ProcessOptions o = client(c.args, bin);
    o.env->push_back("SECRET=" + secret);
    o.env->push_back("EMPTY=");
    const ProcessResult r = runProcess(o);
    const std::string label = c.args.at(1);
    EXPECT_EQ(r.err, c.err) << label;
    if (c.frame.empty()) {
      EXPECT_EQ(r.exitCode(), 1) << label;
      EXPECT_FALSE(sshRan()) << label;
    } else {
      EXPECT_EQ(r.exitCode(), 0) << label;
      EXPECT_EQ(frameSent(), c.frame) << label;
      // The own value is in no argument of ssh's.
      for (const std::string& word : sshArgs()) EXPECT_EQ(word.find("s3cr"), std::string::npos) << label;
    }
  }
}

TEST_F(ClientTest, EndsWithSshsOutcome) {
  struct Case {
    std::string ending;
    int status;
  };
  const std::vector<Case> cases = {
      {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -9 $$", 255}, {"kill -TERM $$", 255},
  };
  for (const Case& c : cases) {
    const std::string bin = fakeSsh(dir, "cat > \"$out/stdin\"; " + c.ending);
    const ProcessResult r = runProcess(client({"H", "true"}, bin));
    EXPECT_TRUE(r.exited()) << c.ending;
    EXPECT_EQ(r.exitCode(), c.status) << c.ending;
    EXPECT_EQ(r.err, "") << c.ending;
    EXPECT_EQ(frameSent(), "9:exec-null,4:true,0:,") << c.ending;
  }
}

TEST_F(ClientTest, SshsOutputPassesThroughUnchanged) {
  const std::string bin = fakeSsh(dir, "printf 'out\\000\\377\\n'; printf 'err\\001' >&2; head -c 300000 /dev/zero");
  const ProcessResult r = runProcess(client({"H", "true"}, bin));
  EXPECT_EQ(r.exitCode(), 0);
  EXPECT_EQ(r.out, "out\0\xff\n"s + std::string(300000, '\0'));
  EXPECT_EQ(r.err, "err\001");
}

TEST_F(ClientTest, AFrameLargerThanThePipeFlowsOrIsCutShortBySsh) {
  const Words command = bigCommand(12);
  Words args = {"H"};
  args.insert(args.end(), command.begin(), command.end());
  const std::string frame = execFrame(command);
  ASSERT_GT(frame.size(), 1'500'000u);

  struct Case {
    std::string body;
    int status;
    bool readsAll;
  };
  const std::vector<Case> cases = {
      {"cat > \"$out/stdin\"", 0, true},
      {"exit 0", 0, false},
      {"exit 4", 4, false},
      {"head -c 100000 > /dev/null", 0, false},
      {"exec 0<&-; sleep 0.2", 0, false},
  };
  for (const Case& c : cases) {
    const std::string bin = fakeSsh(dir, c.body);
    const ProcessResult r = runProcess(client(args, bin));
    EXPECT_FALSE(r.timedOut) << c.body;
    EXPECT_EQ(r.termSignal(), 0) << c.body;
    EXPECT_EQ(r.exitCode(), c.status) << c.body;
    EXPECT_EQ(r.err, "") << c.body;
    if (c.readsAll) {
      EXPECT_TRUE(sshInput() == frame) << "the frame arrived changed";
    }
  }
}

TEST_F(ClientTest, EndsWithSshEvenWhenALeftoverProcessHoldsItsInput) {
  // The leftover keeps the pipe's read end open and never reads, so the
  // feed could never finish; the client must go by ssh's end alone.
  const Words command = bigCommand(12);
  Words args = {"H"};
  args.insert(args.end(), command.begin(), command.end());
  for (const int status : {0, 5}) {
    const std::string bin =
        fakeSsh(dir, "exec 3<&0\nsleep 1000 <&3 >/dev/null 2>&1 3<&- &\necho $! > \"$out/leftover\"\nexit " +
                         std::to_string(status));
    const ProcessResult r = runProcess(client(args, bin));
    EXPECT_FALSE(r.timedOut) << status;
    EXPECT_EQ(r.exitCode(), status);
    EXPECT_EQ(r.err, "");

    const pid_t leftover = std::stoi(readFile(dir.file("leftover")));
    ASSERT_EQ(::kill(leftover, SIGKILL), 0);
    int waitStatus = 0;
    while (::waitpid(leftover, &waitStatus, 0) < 0 && errno == EINTR) {
    }
  }
}

TEST_F(ClientTest, ReportsWhenSshCannotBeStarted) {
  fakeSsh(dir, "touch \"$out/ran\"", "good");
  fakeSsh(dir, "touch \"$out/ran\"", "cwd");
  dir.write("text/ssh", "echo no interpreter line\n", 0755);
  dir.write("unexecutable/ssh", "#!/bin/sh\ntouch \"$out/ran\"\n", 0644);
  std::filesystem::create_directories(dir.file("empty"));
  std::filesystem::create_directories(dir.file("adir/ssh"));
  struct Case {
    std::optional<std::string> path;
    std::string err;
  };
  const std::vector<Case> cases = {
      {std::nullopt, kNotFound},
      {"", kNotFound},
      {"/nonexistent:" + dir.file("empty"), kNotFound},
      {dir.file("unexecutable") + ":" + dir.file("adir"), kNotFound},
      {":" + dir.file("good"), kRelative},
      {"." + ":"s + dir.file("good"), kRelative},
      {dir.file("empty") + "::" + dir.file("good"), kRelative},
      {dir.file("text") + ":" + dir.file("good"),
       "vorn: fork/exec " + dir.file("text") + "/ssh: exec format error\n"},
  };
  for (const Case& c : cases) {
    ProcessOptions o = client({"H", "true"}, "");
    o.env = c.path ? Words{"PATH=" + *c.path} : Words{};
    o.cwd = dir.file("cwd");
    const ProcessResult r = runProcess(o);
    const std::string label = c.path.value_or("(unset)");
    EXPECT_EQ(r.exitCode(), 1) << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(r.err, c.err) << label;
    EXPECT_FALSE(std::filesystem::exists(dir.file("ran"))) << label;
  }
}

TEST_F(ClientTest, LeavesItsOwnInputUnread) {
  const std::string bin = fakeSsh(dir, "cat > \"$out/stdin\"");
  const std::string waiting = "input for nobody\n";

  const std::string file = dir.write("input", waiting);
  const int fileFd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fileFd, 0);
  ProcessOptions fromFile = client({"H", "true"}, bin);
  fromFile.stdinFd = fileFd;
  EXPECT_EQ(runProcess(fromFile).exitCode(), 0);
  EXPECT_EQ(::lseek(fileFd, 0, SEEK_CUR), 0) << "the client moved its input's offset";
  ::close(fileFd);
  EXPECT_EQ(frameSent(), "9:exec-null,4:true,0:,");
  EXPECT_EQ(sshInput(), kGuard);

  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  ASSERT_EQ(::write(pipeFds[1], waiting.data(), waiting.size()), static_cast<ssize_t>(waiting.size()));
  ProcessOptions fromPipe = client({"H", "true"}, bin);
  fromPipe.stdinFd = pipeFds[0];
  EXPECT_EQ(runProcess(fromPipe).exitCode(), 0);
  ::close(pipeFds[1]);
  std::string left(64, '\0');
  const ssize_t n = ::read(pipeFds[0], left.data(), left.size());
  ::close(pipeFds[0]);
  EXPECT_EQ(left.substr(0, n > 0 ? static_cast<std::size_t>(n) : 0), waiting);
  EXPECT_EQ(sshInput(), kGuard);
}

TEST_F(ClientTest, MisuseStartsNothing) {
  const std::string bin = fakeSsh(dir, "cat > \"$out/stdin\"");
  std::filesystem::create_symlink(VORN_PATH, dir.file("other"));
  const std::string usage = "Usage: vorn [options] <host> <command> [<arg> ...]\n";
  const auto unknown = [&](const std::string& quoted) { return "vorn: unknown option " + quoted + "\n" + usage; };
  const std::string missing = "vorn: missing command arguments\n";
  const auto refused = [](const std::string& host) {
    return "vorn: host " + host + " begins with \"-\", and ssh would read it as an option\n";
  };
  struct Case {
    std::string program;
    Words argv;  // argument 0 included
    std::string err;
  };
  const std::vector<Case> cases = {
      {VORN_PATH, {}, usage},
      {VORN_PATH, {"vorn"}, usage},
      {VORN_PATH, {"vorn", "--sh", "--"}, usage},
      {VORN_PATH, {"vorn", "H"}, missing},
      {VORN_PATH, {"vorn", "--", "H"}, missing},
      {dir.file("other"), {"other"}, usage},
      {dir.file("other"), {"other", "H"}, missing},
      {VORN_PATH, {"something else", "--sh", "H"}, missing},
      // Options it does not know, in front of the host: nothing runs.
      {VORN_PATH, {"vorn", "--dry-run", "H", "touch", "x"}, unknown("\"--dry-run\"")},
      {VORN_PATH, {"vorn", "--shell", "H", "ls | wc -l"}, unknown("\"--shell\"")},
      {VORN_PATH, {"vorn", "-Z"}, unknown("\"-Z\"")},
      {VORN_PATH, {"vorn", "-vz", "H", "ls"}, unknown("\"-z\" in \"-vz\"")},
      {VORN_PATH, {"vorn", "-o"}, "vorn: option \"-o\" needs a value\n" + usage},
      {VORN_PATH, {"vorn", "-p"}, "vorn: option \"-p\" needs a value\n" + usage},
      // Options that would make ssh run a local program, or run no command.
      {VORN_PATH,
       {"vorn", "-oProxyCommand=touch pwned", "ls"},
       "vorn: ssh option \"ProxyCommand\" runs a local program: keep it in your own ssh config, or use -J for a jump "
       "host\n"},
      {VORN_PATH,
       {"vorn", "-N", "H", "ls"},
       "vorn: option \"-N\" runs no remote command, or a subsystem in its place, and vorn is there to run a command\n"},
      {VORN_PATH, {"vorn", "-oFoo=1", "H", "ls"}, "vorn: ssh option \"Foo\" is not one vorn passes on\n"},
      {VORN_PATH,
       {"vorn", "-L1:h:2", "H", "ls"},
       "vorn: option \"-L\" listens or tunnels, and vorn runs a command: tunnels are ssh's\n"},
      {VORN_PATH,
       {"vorn", "--vornd", "a b", "H", "ls"},
       "vorn: --vornd path \"a b\" holds \" \", which a login shell may change; it may hold only A-Za-z0-9_.,:/+%@-\n"},
      {VORN_PATH,
       {"vorn", "-G", "H"},
       "vorn: option \"-G\" prints ssh's configuration and runs nothing, so a word in the host's place would end "
       "with 0: use ssh -G\n"},
      // A config file that another could have written, checked before ssh starts.
      {VORN_PATH,
       {"vorn", "-F", "/dev/stdin", "H", "ls"},
       "vorn: -F \"/dev/stdin\": lies in \"/proc\", whose files the kernel makes up for each reader; "
       "vorn passes -F only with /dev/null or a regular file owned by you or root, in directories that only you or "
       "root can change\n"},
      // A value of vorn's own that would travel in the command text, set or not.
      {VORN_PATH,
       {"vorn", "-t", "--env", "HOME", "H", "ls"},
       "vorn: --env \"HOME\": with -t, or -I from a terminal, the frame travels in the remote command text, where ps "
       "shows it on both hosts; to keep the value off every command line, send it with -I from a pipe or a file\n"},
      // Help or version among other words would end with 0 and run nothing.
      {VORN_PATH,
       {"vorn", "-V", "df", "-h"},
       "vorn: option \"-V\" is taken only alone: with other words vorn would end with 0 and run nothing\n" + usage},
      // A host that ssh would read as an option, reachable only behind
      // "--"; the misuse lines come first.
      {VORN_PATH, {"vorn", "--", "-oProxyCommand=touch pwned", "ls"}, refused("\"-oProxyCommand=touch pwned\"")},
      {VORN_PATH, {"vorn", "--", "--sh", "ls"}, refused("\"--sh\"")},
      {VORN_PATH, {"vorn", "--", "--", "ls"}, refused("\"--\"")},
      {VORN_PATH, {"vorn", "--", "-J\x1b[2J", "ls"}, refused("\"-J\\x1b[2J\"")},
      {VORN_PATH, {"vorn", "--", "-x", "ls", ""}, refused("\"-x\"")},
      {VORN_PATH, {"vorn", "--", "-x"}, missing},
  };
  for (const Case& c : cases) {
    ProcessOptions o = client({}, bin);
    o.program = c.program;
    o.argv = c.argv;
    const ProcessResult r = runProcess(o);
    const std::string label = c.argv.empty() ? "(no argument 0)" : c.argv.back();
    EXPECT_EQ(r.exitCode(), 1) << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(r.err, c.err) << label;
    EXPECT_FALSE(sshRan()) << label;
  }

  // Refused before ssh is even looked for.
  const ProcessResult r = runProcess(client({"--", "-x", "ls"}, dir.file("nowhere")));
  EXPECT_EQ(r.exitCode(), 1);
  EXPECT_EQ(r.err, refused("\"-x\""));
}

TEST_F(ClientTest, HandsSshItsOptionsAndTheModeOfForwardedInput) {
  const std::string bin = fakeSsh(dir, "cat > \"$out/stdin\"");
  struct Case {
    Words args;
    Words sshArgs;
    std::string frameStart;  // the frame's mode, its first netstring
  };
  const std::vector<Case> cases = {
      {{"-o", "Port=2222", "H", "ls"}, pinnedThen({"-o", "Port=2222", "H", kFinder}), "9:exec-null,2:ls,"},
      {{"-oUser=admin", "-o", "Port=2222", "-oIdentityFile=~/.ssh/k", "H", "ls"},
       pinnedThen({"-o", "User=admin", "-o", "Port=2222", "-o", "IdentityFile=~/.ssh/k", "H", kFinder}),
       "9:exec-null,2:ls,"},
      {{"-o", "SendEnv A B", "--", "H", "ls"}, pinnedThen({"-o", "SendEnv A B", "H", kFinder}), "9:exec-null,2:ls,"},
      // An option's value may begin with "-": ssh reads it as the value.
      {{"-l", "deploy", "H", "ls"}, pinnedThen({"-l", "deploy", "H", kFinder}), "9:exec-null,2:ls,"},
      {{"--stdin", "H", "cat"}, pinnedThen({"H", kFinder}), "12:exec-guarded,"},
      {{"-I", "H", "cat"}, pinnedThen({"H", kFinder}), "12:exec-guarded,"},
      {{"-I", "--sh", "H", "sort | uniq -c"}, pinnedThen({"H", kFinder}), "10:sh-guarded,"},
      {{"-Io", "Port=1", "--sh", "H", "cat"}, pinnedThen({"-o", "Port=1", "H", kFinder}), "10:sh-guarded,"},
      // ssh's own options, in the order given, each value as a word of its own.
      {{"-p2222", "-l", "u", "-4Cv", "-F", "/dev/null", "H", "ls"},
       pinnedThen({"-p", "2222", "-l", "u", "-4", "-C", "-v", "-F", "/dev/null", "H", kFinder}),
       "9:exec-null,2:ls,"},
      // With a feed, -n changes nothing and ssh does not get it; -2 is dropped.
      {{"-n", "-J", "jump:2", "--sh", "H", "ls"}, pinnedThen({"-J", "jump:2", "H", kFinder}), "7:sh-null,2:ls,"},
      {{"-2", "H", "ls"}, pinnedThen({"H", kFinder}), "9:exec-null,2:ls,"},
      // Another remote command than the vornd of the login's search path.
      {{"--vornd", ".local/bin/vornd", "H", "ls"}, pinnedThen({"H", ".local/bin/vornd"}), "9:exec-null,2:ls,"},
      // Behind the host they are the command's words.
      {{"H", "-I", "-o", "X"}, pinnedThen({"H", kFinder}), "9:exec-null,2:-I,2:-o,1:X,0:,"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = runProcess(client(c.args, bin));
    const std::string label = c.args.at(0) + " " + c.args.at(1);
    EXPECT_EQ(r.exitCode(), 0) << label;
    EXPECT_EQ(r.err, "") << label;
    Words start = sshArgs();
    start.resize(std::min(start.size(), c.sshArgs.size()));
    EXPECT_EQ(start, c.sshArgs) << label;
    EXPECT_EQ(sshArgs().size(), c.sshArgs.size() + 1) << label;  // one frame word
    EXPECT_TRUE(frameSent().starts_with(c.frameStart)) << label << ": " << frameSent();
  }
}

// Where ssh reads the client's input itself (the frame in the command text),
// -n reaches it, behind the user's other options.
TEST_F(ClientTest, NoInputReachesSshWhereItReadsTheInputItself) {
  const std::string bin = fakeSsh(dir, "cat > \"$out/stdin\"");
  const ProcessResult r = runProcess(client({"-n", "-t", "-p", "2", "H", "ls"}, bin));
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  EXPECT_EQ(sshArgs(), pinnedThen({"-p", "2", "-n", "H", kFinder, "ODpleGVjLXR0eSwyOmxzLDA6LA"}, "-t"));
}

// With -t, and -I from a terminal, the frame travels in the command text as
// before, with its empty words too, and ssh's input is the caller's own: no
// guard.
TEST_F(ClientTest, ATerminalsFrameCarriesEmptyWordsToo) {
  const std::string bin = fakeSsh(dir, "cat > \"$out/stdin\"");
  struct Case {
    Words args;
    std::string frame;
  };
  const std::vector<Case> cases = {
      {{"-t", "H", "printf", "[%s]", ""}, "14:exec-tty+words,19:6:printf,4:[%s],0:,,0:,"},
      {{"-t", "--cd", "/", "H", "", "x"}, "23:exec-tty+settings+words,9:2:cd,1:/,,7:0:,1:x,,0:,"},
      {{"-tt", "--sh", "H", "echo", ""}, "6:sh-tty,5:echo ,0:,"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = runProcess(client(c.args, bin));
    EXPECT_EQ(r.exitCode(), 0) << c.frame << ": " << r.err;
    const Words words = frameWords();
    const std::vector<std::string_view> views(words.begin(), words.end());
    EXPECT_EQ(decodeFrameWords(views), c.frame);
    EXPECT_EQ(sshInput(), "") << c.frame;
  }
}

TEST_F(ClientTest, PrintsHelpOrVersionOnItsOutputAndStartsNothing) {
  const std::string bin = fakeSsh(dir, "cat > \"$out/stdin\"");
  const std::string usage = "Usage: vorn [options] <host> <command> [<arg> ...]\n";
  const std::string version = "vorn " + std::string(kVersion) + "\n";
  ASSERT_NE(kVersion, "");
  struct Case {
    Words args;
    bool help;
  };
  const std::vector<Case> cases = {
      {{"--help"}, true},
      {{"-h"}, true},
      {{"--version"}, false},
      {{"-V"}, false},
  };
  for (const Case& c : cases) {
    const ProcessResult r = runProcess(client(c.args, bin));
    const std::string label = c.args.at(0);
    EXPECT_EQ(r.exitCode(), 0) << label;
    EXPECT_EQ(r.err, "") << label;
    if (c.help) {
      EXPECT_TRUE(r.out.starts_with(usage)) << label << ": " << r.out;
      // The usage line and one line for each option or group of options.
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 20) << r.out;
      EXPECT_TRUE(r.out.ends_with("\n")) << r.out;
    } else {
      EXPECT_EQ(r.out, version) << label;
    }
    EXPECT_FALSE(sshRan()) << label;
  }
}

TEST_F(ClientTest, HelpThatReachesNobodyIsAFailure) {
  const std::string bin = fakeSsh(dir, "cat > \"$out/stdin\"");
  const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  ASSERT_GE(full, 0) << "/dev/full is missing";
  struct Case {
    std::string label;
    std::optional<int> stdoutFd;  // nothing: standard output closed
    std::string err;
  };
  const std::vector<Case> cases = {
      {"closed", std::nullopt, "vorn: write standard output: bad file descriptor\n"},
      {"open only for reading", readOnly, "vorn: write standard output: bad file descriptor\n"},
      {"a full device", full, "vorn: write standard output: no space left on device\n"},
  };
  for (const Case& c : cases) {
    for (const Words& args : {Words{"--help"}, Words{"-V"}}) {
      ProcessOptions o = client(args, bin);
      if (c.stdoutFd) {
        o.stdoutFd = *c.stdoutFd;
      } else {
        o.closedFds = {1};
      }
      const ProcessResult r = runProcess(o);
      EXPECT_EQ(r.exitCode(), 1) << c.label << " " << args[0];
      EXPECT_EQ(r.err, c.err) << c.label << " " << args[0];
    }
  }
  ::close(readOnly);
  ::close(full);

  // A reader that has gone away ends it by SIGPIPE, as it ends cat or ls.
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  ::close(pipeFds[0]);
  ProcessOptions o = client({"--help"}, bin);
  o.stdoutFd = pipeFds[1];
  const ProcessResult r = runProcess(o);
  ::close(pipeFds[1]);
  EXPECT_EQ(r.termSignal(), SIGPIPE);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(sshRan());
}

// With the frame on its input or in the command text, ssh starts alike, with
// the caller's environment as every child gets it: duplicates and empty
// entries dropped, nothing added, and a variable that an older vorn used for
// itself passed on as any other.
TEST_F(ClientTest, SshGetsOnlyItsStandardStreamsAndTheStartupState) {
  std::filesystem::create_directories(dir.file("probe"));
  std::filesystem::create_symlink(PROBE_PATH, dir.file("probe/ssh"));
  for (const Words& args : {Words{"H", "true"}, Words{"--stdin", "H", "true"}, Words{"-t", "H", "true"}}) {
    ProcessOptions o = client(args, dir.file("probe"));
    o.env = Words{"A=1", "PATH=" + dir.file("probe"), "", "A=2", "VORN_SSH_OF=1", "=x", "B=", "B=2"};
    o.ignoredSignals = {SIGPIPE, SIGTERM, SIGHUP};
    o.blockedSignals = {SIGUSR1};
    const ProcessResult r = runProcess(o);
    const std::string label = args.at(0);
    ASSERT_EQ(r.exitCode(), 0) << label << ": " << r.err;
    EXPECT_EQ(r.err, "") << label;
    const ProbeReport report = parseProbeReport(r.out);
    // The frame's words follow the daemon's name.
    const bool terminal = args.at(0) == "-t";
    Words start = pinnedThen({"H", kFinder}, terminal ? "-t" : "-T");
    start.insert(start.begin(), "ssh");
    ASSERT_GE(report.args.size(), start.size()) << label;
    EXPECT_EQ(Words(report.args.begin(), report.args.begin() + static_cast<std::ptrdiff_t>(start.size())), start)
        << label;
    EXPECT_EQ(report.args.size(), start.size() + 1) << label;
    EXPECT_EQ(report.env, (Words{"A=1", "PATH=" + dir.file("probe"), "VORN_SSH_OF=1", "=x", "B="})) << label;
    EXPECT_EQ(report.fds, (std::set<int>{0, 1, 2})) << label;
    for (int s = 1; s < 32; ++s) EXPECT_EQ(report.ignores(s), s == SIGHUP) << label << ", signal " << s;
    EXPECT_TRUE(report.blocks(SIGUSR1)) << label;
  }
}

// A vorn found as the ssh of a vorn, itself or through a wrapper named ssh
// first on PATH, ends at once with its line: the wrapper runs once, and
// nothing is left running. The process tree tells, not a variable: one in
// the caller's environment changes nothing.
TEST_F(ClientTest, NeverRunsItselfAsItsSsh) {
  const std::string line = "vorn: run as the ssh of a vorn: put the real ssh first on vorn's PATH\n";
  const std::string vorn = VORN_PATH;
  const std::string runs = dir.file("runs");
  const auto wrapper = [&](const std::string& where, const std::string& body) {
    dir.write(where + "/ssh", "#!/bin/sh\necho \"$$\" >> '" + runs + "'\n" + body + "\n", 0755);
    return dir.file(where);
  };
  dir.write("env/vorn-again", "#!/bin/sh\nexec env '" + vorn + "' \"$@\"\n", 0755);
  std::filesystem::create_directories(dir.file("link"));
  std::filesystem::create_symlink(vorn, dir.file("link/ssh"));
  // A copy of vorn is another executable: the vorn it starts through the
  // wrapper is the one that ends the loop, one step later.
  std::filesystem::create_directories(dir.file("copy"));
  std::filesystem::copy_file(vorn, dir.file("copy/vorn"));
  struct Case {
    std::string label;
    std::string path;  // vorn's PATH, the loop's first
    int wrapperRuns;
  };
  const std::vector<Case> cases = {
      {"exec", wrapper("exec", "exec '" + vorn + "' \"$@\""), 1},
      {"child", wrapper("child", "'" + vorn + "' \"$@\"\nexit $?"), 1},
      {"two wrappers", wrapper("two", "'" + dir.file("env/vorn-again") + "' \"$@\""), 1},
      {"in the background", wrapper("background", "'" + vorn + "' \"$@\" & wait $!"), 1},
      {"the real ssh's PATH", wrapper("real-path", "PATH=/usr/bin:/bin exec '" + vorn + "' \"$@\""), 1},
      {"a copy of vorn", wrapper("copy-first", "'" + dir.file("copy/vorn") + "' \"$@\""), 2},
      {"a link to vorn", dir.file("link"), 0},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(runs);
    ProcessOptions o = client({"H", "true"}, c.path + ":/usr/bin:/bin");
    o.env->push_back("VORN_SSH_OF=1");
    const ProcessResult r = runProcess(o);
    EXPECT_FALSE(r.timedOut) << c.label;
    EXPECT_EQ(r.exitCode(), 1) << c.label;
    EXPECT_EQ(r.out, "") << c.label;
    EXPECT_EQ(r.err, line) << c.label;
    const std::string ran = std::filesystem::exists(runs) ? readFile(runs) : "";
    EXPECT_EQ(std::count(ran.begin(), ran.end(), '\n'), c.wrapperRuns) << c.label << ": " << ran;
    // Every wrapper has ended, and with it the vorn it started.
    std::istringstream pids(ran);
    for (pid_t pid = 0; pids >> pid;) EXPECT_NE(::kill(pid, 0), 0) << c.label << ": " << pid << " is alive";
  }

  // The recipe: the wrapper that pdsh runs as ssh gives vorn a PATH whose
  // ssh is the real one (here the fake), and the call runs; so does a call
  // whose environment holds an older vorn's mark, of any value.
  const std::string real = fakeSsh(dir, "cat > \"$out/stdin\"");
  const std::string recipe = wrapper("recipe", "PATH='" + real + "':$PATH exec '" + vorn + "' \"$@\"");
  for (const std::string& mark : std::vector<std::string>{"", "1", std::to_string(::getpid())}) {
    std::filesystem::remove(runs);
    std::filesystem::remove(dir.file("stdin"));
    ProcessOptions o = client({}, recipe + ":/usr/bin:/bin");
    o.program = recipe + "/ssh";
    o.argv = {"ssh", "H", "true"};
    if (!mark.empty()) o.env->push_back("VORN_SSH_OF=" + mark);
    const ProcessResult r = runProcess(o);
    EXPECT_EQ(r.exitCode(), 0) << mark << ": " << r.err;
    EXPECT_EQ(r.err, "") << mark;
    EXPECT_EQ(frameSent(), "9:exec-null,4:true,0:,") << mark;
  }
}

// A compiled wrapper named ssh that forks vorn runs the very file found as
// ssh, so each vorn below it takes it for an ssh: the chain is bounded, and
// the fifth vorn of it ends the loop with the line, once.
TEST_F(ClientTest, NestingIsBoundedBehindACompiledWrapper) {
  std::filesystem::create_directories(dir.file("forking"));
  std::filesystem::create_symlink(FORKING_SSH_PATH, dir.file("forking/ssh"));
  ProcessOptions o = client({"H", "true"}, dir.file("forking") + ":/usr/bin:/bin");
  o.env->push_back("FORKING_SSH_RUNS=" + dir.file("runs"));
  const ProcessResult r = runProcess(o);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode(), 1);
  EXPECT_EQ(r.err, "vorn: run as the ssh of a vorn: put the real ssh first on vorn's PATH\n");
  const std::string ran = readFile(dir.file("runs"));
  EXPECT_EQ(std::count(ran.begin(), ran.end(), '\n'), 4) << ran;
}

// A vorn that the real ssh of a vorn starts, as its ProxyCommand, is nesting,
// not a loop: it runs, and its own ssh runs. Here the outer ssh's
// ProxyCommand is a vorn whose ssh's ProxyCommand writes a file and ends, so
// no connection is made and no server is needed.
TEST_F(ClientTest, AVornInTheProxyCommandOfItsSshRuns) {
  const std::string ssh = "/usr/bin/ssh";
  ASSERT_TRUE(std::filesystem::exists(ssh)) << "openssh-client is in scripts/packages.txt";
  const std::string vorn = VORN_PATH;
  const std::string mark = dir.file("inner-ssh-ran");
  dir.write("inner.conf", "Host *\n  ProxyCommand touch '" + mark + "'\n  BatchMode yes\n", 0600);
  dir.write("outer.conf",
            "Host *\n  ProxyCommand '" + vorn + "' -F '" + dir.file("inner.conf") + "' inner true\n  BatchMode yes\n",
            0600);
  ProcessOptions o = client({"-F", dir.file("outer.conf"), "outer", "true"}, "/usr/bin:/bin");
  const ProcessResult r = runProcess(o);
  EXPECT_FALSE(r.timedOut);
  // ssh ends its ProxyCommand and leaves it unreaped: what is dead is
  // reaped here, what still runs the fixture finds.
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  // Neither ssh gets a server to talk to; the outer one says so and ends with 255.
  EXPECT_EQ(r.exitCode(), 255) << r.err;
  EXPECT_EQ(r.err.find("run as the ssh of a vorn"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::exists(mark)) << r.err;
}

}  // namespace
}  // namespace vorn::testing
