// vornd with frames that carry settings: the command's directory and
// variables arrive exactly, the program is found on the command's own PATH
// from its directory, a directory that cannot be entered runs nothing, and
// no setting reaches a later frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/daemon_options.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/probe_report.h"
#include "tests/support/process_runner.h"
#include "tests/support/temp_dir.h"

namespace vorn::testing {
namespace {

using namespace std::string_literals;

// One run of vornd: the bytes it gets as input, and exactly what it must write and return. The
// name only labels a failure, so it can be any text that tells the rows of a table apart.
struct Case {
  std::string name;
  std::string input;
  std::string out;
  std::string err;
  int status;
};

// Each test gets its own directory tree and each case its own vornd, so no setting can leak from
// one case to another. The tree is shared by the cases of a test, though: a file that one command
// makes is still there after the last, which the tests that check for a mark rely on.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before any vornd is started, so that a process orphaned by its end becomes a child of
    // the test and TearDown can see it.
    becomeSubreaper();
    dir_.write("home/.keep", "");
    // Prints both its directory and its arguments, so one line of output shows where it ran and
    // with what. Without arguments the line still ends in a blank after "with".
    dir_.write("home/app/run", "#!/bin/sh\necho \"run in $(pwd) with $*\"\n", 0755);
    dir_.write("home/app/tool", "#!/bin/sh\necho tool from app\n", 0755);
    dir_.write("home/file", "not a directory\n");
    dir_.write("newbin/only-new", "#!/bin/sh\necho only in the new PATH\n", 0755);
    // This sh only prints its arguments and runs nothing, so a case can tell it from the real
    // shell by the output and by the status.
    dir_.write("newbin/sh", "#!/bin/sh\necho \"the new PATH's sh: $*\"\n", 0755);
    std::filesystem::create_directory(dir_.file("home/empty dir"));
  }
  void TearDown() override {
    // The check has to come before the kill, which would remove the very processes it looks for.
    EXPECT_TRUE(remainingChildren().empty()) << "a process was left behind";
    killRemainingChildren();
  }

  // vornd started in home/ (the login directory) with PATH=kPath and HOME.
  ProcessResult run(std::string input) const {
    ProcessOptions o = daemonWith(std::move(input));
    // Replaces the whole environment, so nothing from the test's own gets in. KEPT=1 is the value
    // that settings override, and the one a later frame without settings must see again.
    o.env = std::vector<std::string>{"PATH=" + kPath, "HOME=" + home(), "KEPT=1"};
    o.cwd = home();
    return runProcess(o);
  }
  std::string home() const { return dir_.file("home"); }
  // The checks do not stop at a failure, so one wrong row does not hide the rows behind it.
  void expect(const std::vector<Case>& cases) const {
    for (const Case& c : cases) {
      const ProcessResult r = run(c.input);
      EXPECT_EQ(r.out, c.out) << c.name;
      EXPECT_EQ(r.err, c.err) << c.name;
      EXPECT_EQ(r.exitCode(), c.status) << c.name;
    }
  }

  TempDir dir_;
};

TEST_F(SettingsTest, VariablesArriveByteForByteOnTopOfTheDaemonsEnvironment) {
  // A value's index gives its variable's name: V5 holds further equals signs, so only the first
  // one may split name from value; V7 is empty and must still arrive; V9 looks like a netstring
  // and must not be taken for one.
  const std::vector<std::string> values = {
      "a b",  "'single' \"double\"", "$HOME `x` $(y)", "back\\slash\\", "new\nline\n", "x=y=z", "\xff\xfe\x80",
      "",     " leading and trailing ", "0:,", "\t\x01\x7f",
  };
  Settings settings;
  // The order counts, as the lists are compared whole: first what the daemon had, then the
  // settings in the order of the frame. KEPT is therefore missing from its old third place and
  // stands once, at the end: 2 variables of the daemon, 11 values and KEPT make 14 entries.
  std::vector<std::string> expected = {"PATH=" + kPath, "HOME=" + home()};
  for (std::size_t i = 0; i < values.size(); ++i) {
    settings.emplace_back("env", "V" + std::to_string(i) + "=" + values[i]);
  }
  // KEPT is overridden, twice: the last value wins, where the daemon had it no more.
  settings.emplace_back("env", "KEPT=first");
  settings.emplace_back("env", "KEPT=second");
  for (std::size_t i = 0; i < values.size(); ++i) expected.push_back("V" + std::to_string(i) + "=" + values[i]);
  expected.push_back("KEPT=second");

  for (const std::string& mode : {"exec"s, "exec-stdin"s}) {
    const ProcessResult r = run(settingsFrame(mode, settings, {"probe"}));
    EXPECT_EQ(r.err, "") << mode;
    // Stops the test here on failure, since the output of a failed run is no report to parse.
    ASSERT_EQ(r.exitCode(), 0) << mode;
    EXPECT_EQ(parseProbeReport(r.out).env, expected) << mode;
  }
  // sh mode: the shell sees them too (it adds PWD and the like of its own).
  expect({{"sh", settingsFrame("sh", {{"env", "A=x\ny"}, {"env", "B=$A"}}, {"printf '[%s][%s]' \"$A\" \"$B\""}),
           "[x\ny][$A]", "", 0}});
}

TEST_F(SettingsTest, TheProgramIsFoundOnTheCommandsOwnPath) {
  // Takes the place of the daemon's PATH and is not added to it: newbin holds only-new and sh but
  // no true, so "true" is not found there although the old PATH has it.
  const std::string newPath = "PATH=" + dir_.file("newbin");
  // In the sh row the status is 0 and not 3, because newbin's sh prints "-c -- exit 3" instead of
  // running it. In the relative rows, "." means app in the first, where tool exists and is
  // refused, and home in the second, where there is no tool and the search goes on to /bin and
  // fails.
  expect({
      {"only in the new PATH", settingsFrame("exec", {{"env", newPath}}, {"only-new"}), "only in the new PATH\n", "",
       0},
      {"only in the old PATH", settingsFrame("exec", {{"env", newPath}}, {"true"}), "",
       "vornd: exec: \"true\": executable file not found in $PATH\n", 1},
      {"the old PATH does not know it", settingsFrame("exec", {{"env", "X=1"}}, {"only-new"}), "",
       "vornd: exec: \"only-new\": executable file not found in $PATH\n", 1},
      {"sh mode's sh", settingsFrame("sh", {{"env", newPath}}, {"exit 3"}), "the new PATH's sh: -c -- exit 3\n", "", 0},
      {"an empty PATH holds no directory", settingsFrame("exec", {{"env", "PATH="}}, {"true"}), "",
       "vornd: exec: \"true\": executable file not found in $PATH\n", 1},
      // A relative entry is taken from the command's directory, and refused there.
      {"a relative entry, in the directory", settingsFrame("exec", {{"cd", "app"}, {"env", "PATH=."}}, {"tool"}), "",
       "vornd: exec: \"tool\": cannot run executable found relative to current directory\n", 1},
      {"a relative entry, elsewhere", settingsFrame("exec", {{"env", "PATH=.:/bin"}}, {"tool"}), "",
       "vornd: exec: \"tool\": executable file not found in $PATH\n", 1},
  });
}

TEST_F(SettingsTest, TheCommandRunsInItsDirectoryOrNotAtAll) {
  const std::string app = home() + "/app";
  // The commands that must not run would create this file, so its absence after all the cases
  // proves that none of them did.
  const std::string mark = dir_.file("ran");
  // An absolute path, so that no search on PATH can fail first and hide a command that was started
  // in spite of its directory.
  const std::string touch = "/usr/bin/touch";
  // Relative names start from home, where run() starts vornd. Where the directory and the program
  // are both missing, the directory's error is the one reported. The name in a message is quoted
  // with its newline and its byte 0xff escaped, which keeps the message on one line.
  expect({
      {"absolute", settingsFrame("exec", {{"cd", app}}, {"pwd"}), app + "\n", "", 0},
      {"relative to the login directory", settingsFrame("exec", {{"cd", "app"}}, {"pwd"}), app + "\n", "", 0},
      {"a blank in the name", settingsFrame("exec", {{"cd", "empty dir"}}, {"pwd"}), home() + "/empty dir\n", "", 0},
      {"./run found in it", settingsFrame("exec", {{"cd", "app"}}, {"./run", "a b"}), "run in " + app + " with a b\n",
       "", 0},
      {"sh mode", settingsFrame("sh", {{"cd", app}}, {"./run x"}), "run in " + app + " with x\n", "", 0},
      {"no expansion of ~", settingsFrame("exec", {{"cd", "~"}}, {touch, mark}), "",
       "vornd: cd \"~\": no such file or directory\n", 1},
      {"missing", settingsFrame("exec", {{"cd", "missing"}}, {touch, mark}), "",
       "vornd: cd \"missing\": no such file or directory\n", 1},
      {"missing, and the program too", settingsFrame("exec", {{"cd", "/nonexistent"}}, {"nosuch"}), "",
       "vornd: cd \"/nonexistent\": no such file or directory\n", 1},
      {"a file", settingsFrame("exec", {{"cd", "file"}}, {touch, mark}), "", "vornd: cd \"file\": not a directory\n",
       1},
      {"below a file", settingsFrame("sh", {{"cd", "file/x"}}, {"touch " + mark}), "",
       "vornd: cd \"file/x\": not a directory\n", 1},
      {"empty", settingsFrame("exec", {{"cd", ""}}, {touch, mark}), "", "vornd: cd \"\": no such file or directory\n",
       1},
      {"a newline in the name, quoted", settingsFrame("exec", {{"cd", "a\nb\xff"}}, {touch, mark}), "",
       "vornd: cd \"a\\nb\\xff\": no such file or directory\n", 1},
  });
  EXPECT_FALSE(std::filesystem::exists(mark)) << "a command ran although its directory could not be entered";
  EXPECT_FALSE(std::filesystem::exists(home() + "/missing")) << "a directory was made";
}

// PWD names the directory the command is in, absolute: as a shell's cd
// names it where that name leads there, else by its physical path.
TEST_F(SettingsTest, PwdNamesTheCommandsDirectory) {
  std::filesystem::create_directories(dir_.file("real/sub"));
  std::filesystem::create_directory_symlink("home", dir_.file("home-link"));
  std::filesystem::create_directory_symlink("app", dir_.file("home/applink"));
  // A link's target is taken from the directory the link is in, so this leads to real/sub beside
  // home. Its ".." is then real, while dropping the last name from the text would give home.
  std::filesystem::create_directory_symlink("../real/sub", dir_.file("home/sublink"));
  // The physical path, expected where the name made from the text does not lead to the directory.
  // It can differ from dir_.path() if that goes through a symbolic link itself.
  const std::string top = std::filesystem::canonical(dir_.path()).string();
  const std::string link = dir_.file("home-link");
  struct PwdCase {
    std::string name;
    // With no value, PWD is left out of the daemon's environment altogether, which is not the same
    // as an empty one.
    std::optional<std::string> loginPwd;  // the daemon's own PWD
    Settings settings;
    std::string pwd;
  };
  // Two traces: from home-link, ".." gives the directory above by its text, and the real parent of
  // home is the same one, so that name is kept. "sublink/../sub" would give home/sub by its text,
  // which does not exist, while the system follows the link to real/sub, so the physical path is
  // expected.
  const std::vector<PwdCase> cases = {
      {"absolute", home(), {{"cd", home() + "/app"}}, home() + "/app"},
      {"written as cd writes it", home(), {{"cd", home() + "//./app/"}}, home() + "/app"},
      {"relative, from the login directory", home(), {{"cd", "app"}}, home() + "/app"},
      {"relative, from the login's own name for it", link, {{"cd", "./app"}}, link + "/app"},
      {"the login directory itself", link, {{"cd", "."}}, link},
      {"above it", link, {{"cd", ".."}}, dir_.path()},
      {"through a symbolic link, kept", home(), {{"cd", home() + "/applink"}}, home() + "/applink"},
      {"relative through one", link, {{"cd", "applink"}}, link + "/applink"},
      // ".." behind a link leaves the link's target, not the link's directory.
      {"\"..\" behind a link", home(), {{"cd", home() + "/sublink/.."}}, top + "/real"},
      {"relative \"..\" behind a link", home(), {{"cd", "sublink/../sub"}}, top + "/real/sub"},
      // A login PWD that names another directory, or none: the daemon's getcwd.
      {"a stale login PWD", "/", {{"cd", "app"}}, top + "/home/app"},
      {"no login PWD", std::nullopt, {{"cd", "app"}}, top + "/home/app"},
      {"a relative login PWD", "home", {{"cd", "app"}}, top + "/home/app"},
      {"a PWD of the command's own", home(), {{"env", "PWD=" + link + "/app"}, {"cd", "app"}}, link + "/app"},
      {"no directory: the login's PWD as it was", link, {{"env", "A=1"}}, link},
  };
  // sh mode's shell keeps a PWD that leads to its directory, as it got it.
  for (const PwdCase& c : cases) {
    for (const std::string mode : {"exec", "sh"}) {
      // sh mode takes one script, exec mode a program and its arguments; both print the same
      // variable.
      const std::vector<std::string> words =
          mode == "sh" ? std::vector<std::string>{"printenv PWD"} : std::vector<std::string>{"printenv", "PWD"};
      ProcessOptions o = daemonWith(settingsFrame(mode, c.settings, words));
      // Built here and not through run(), because the daemon's PWD has to vary from case to case
      // and be absent in one.
      o.env = std::vector<std::string>{"PATH=" + kPath};
      if (c.loginPwd) o.env->push_back("PWD=" + *c.loginPwd);
      // The real directory is home in every case, whatever the login PWD claims. That is what
      // makes "/" a stale one.
      o.cwd = home();
      const ProcessResult r = runProcess(o);
      EXPECT_EQ(r.out, c.pwd + "\n") << c.name << ", " << mode;
      EXPECT_EQ(r.err, "") << c.name << ", " << mode;
      EXPECT_EQ(r.exitCode(), 0) << c.name << ", " << mode;
    }
  }
}

TEST_F(SettingsTest, ADirectoryTheUserMayNotEnterRunsNothing) {
  // Root is needed to switch to another user, and the switch is needed because permission bits do
  // not keep root out of a directory.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run vornd as nobody";
  // Searchable but not readable can be entered; readable but not searchable cannot.
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  // The other user must be able to reach the program, which may not be so where it was built. The
  // directory around it is opened to all for the same reason, else each case would fail there and
  // not at its own directory.
  std::filesystem::copy_file(VORND_PATH, dir.file("vornd"));
  ::chmod(dir.file("vornd").c_str(), 0755);
  struct Mode {
    std::string name;
    // The directories belong to root, so the last digit applies to the user vornd runs as: 0711
    // leaves 1, search without reading; 0744 leaves 4, reading without search; 0700 leaves
    // nothing.
    mode_t mode;
    std::string program;
    std::string out;
    std::string err;
    int status;
  };
  // The directory's failure comes first, also before a program not found.
  const std::vector<Mode> modes = {
      {"search-only", 0711, "pwd", dir.file("search-only") + "\n", "", 0},
      {"read-only", 0744, "pwd", "", "vornd: cd \"" + dir.file("read-only") + "\": permission denied\n", 1},
      {"closed", 0700, "pwd", "", "vornd: cd \"" + dir.file("closed") + "\": permission denied\n", 1},
      {"closed-nosuch", 0700, "nosuch", "", "vornd: cd \"" + dir.file("closed-nosuch") + "\": permission denied\n", 1},
      {"search-only-nosuch", 0711, "nosuch", "", "vornd: exec: \"nosuch\": executable file not found in $PATH\n", 1},
  };
  for (const Mode& m : modes) {
    // The mode is set in a step of its own, because the umask could take bits away from one given
    // at creation.
    std::filesystem::create_directory(dir.file(m.name));
    ::chmod(dir.file(m.name).c_str(), m.mode);
    ProcessOptions o = daemonWith(settingsFrame("exec", {{"cd", dir.file(m.name)}}, {m.program}));
    o.program = "/usr/bin/setpriv";
    // Clearing the groups matters as much as the user: a group kept from root could give access
    // through the middle digit. These arguments replace those from daemonWith, so vornd itself
    // gets none and takes the frame from its input.
    o.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", dir.file("vornd")};
    o.cwd = "/";
    const ProcessResult r = runProcess(o);
    EXPECT_EQ(r.out, m.out) << m.name;
    EXPECT_EQ(r.err, m.err) << m.name;
    EXPECT_EQ(r.exitCode(), m.status) << m.name;
  }
}

TEST_F(SettingsTest, AStreamingFrameCarriesSettingsToo) {
  // What follows the frame is plain bytes, not a netstring, and belongs to the command: wc counts
  // the 5 bytes of "12345". The blank after "with" is expected, as ./run gets no arguments there.
  expect({{"exec-stdin", settingsFrame("exec-stdin", {{"cd", "app"}, {"env", "A=1"}}, {"sh", "-c", "pwd; echo $A; cat"}) +
                             "the input\n",
           home() + "/app\n1\nthe input\n", "", 0},
          {"sh-stdin", settingsFrame("sh-stdin", {{"cd", "app"}}, {"./run; wc -c"}) + "12345",
           "run in " + home() + "/app with \n5\n", "", 0}});
}

TEST_F(SettingsTest, NoSettingReachesTheNextFrame) {
  // Both frames go to the same vornd in one input. The second has no settings, so it must be back
  // in home with the KEPT=1 that run() gave the daemon, not in app with 2.
  expect({{"two frames",
           settingsFrame("exec", {{"cd", "app"}, {"env", "KEPT=2"}}, {"sh", "-c", "pwd; echo $KEPT"}) +
               frameBytes("sh", {"pwd; echo $KEPT"}),
           home() + "/app\n2\n" + home() + "\n1\n", "", 0}});
}

TEST_F(SettingsTest, SettingsThatCannotBeAppliedRunNothing) {
  const std::string mark = dir_.file("ran");
  const std::vector<std::string> touch = {"/usr/bin/touch", mark};
  // Puts a settings field into the frame as it is, for fields that a list of pairs cannot express:
  // "3:env," is a name without a value, and "2:cd,1:/,x" is a whole pair with a stray byte behind
  // it.
  const auto frameWith = [&](const std::string& field) { return frameBytes("exec+settings", {field, touch[0], mark}); };
  // A valid setting does not save a frame: A=1 comes before the unknown one, and still nothing
  // runs. The s suffix on the literals keeps what follows a zero byte, so "A=a\0b" has 5 bytes and
  // not 3. In the streaming row the first frame's true does run and succeeds, so the status 1
  // comes from the second frame.
  expect({
      {"an unknown setting", settingsFrame("exec", {{"env", "A=1"}, {"umask", "077"}}, touch), "",
       "vornd: unknown setting \"umask\"\n", 1},
      {"no value", frameWith("3:env,"), "", "vornd: the settings are no pairs of netstrings\n", 1},
      {"bytes behind", frameWith("2:cd,1:/,x"), "", "vornd: the settings are no pairs of netstrings\n", 1},
      {"two directories", settingsFrame("exec", {{"cd", "/"}, {"cd", "/tmp"}}, touch), "",
       "vornd: a second directory \"/tmp\"\n", 1},
      {"no NAME=VALUE", settingsFrame("exec", {{"env", "A"}}, touch), "",
       "vornd: variable \"A\" is not NAME=VALUE with a name and no zero byte\n", 1},
      {"an empty name", settingsFrame("exec", {{"env", "=x"}}, touch), "",
       "vornd: variable \"=x\" is not NAME=VALUE with a name and no zero byte\n", 1},
      {"a zero byte in a value", settingsFrame("exec", {{"env", "A=a\0b"s}}, touch), "",
       "vornd: variable \"A=a\\x00b\" is not NAME=VALUE with a name and no zero byte\n", 1},
      {"a zero byte in the directory", settingsFrame("exec", {{"cd", "/\0tmp"s}}, touch), "",
       "vornd: directory \"/\\x00tmp\" holds a zero byte\n", 1},
      {"no settings field", "13:exec+settings,0:,", "", "vornd: mode \"exec+settings\" with no settings\n", 1},
      {"an unknown mode with settings", settingsFrame("tty", {{"cd", "/"}}, touch), "",
       "vornd: unknown mode \"tty+settings\"\n", 1},
      {"a streaming frame that is not the first",
       frameBytes("exec", {"true"}) + settingsFrame("exec-stdin", {{"cd", "/"}}, touch), "",
       "vornd: mode \"exec-stdin+settings\" streams the input behind it, so it must be the input's first frame\n", 1},
      {"settings, no words", settingsFrame("exec", {{"cd", "/"}}, {}), "", "vornd: exec mode with no args\n", 1},
  });
  // Checked once after all the cases, since any one of the touch commands would have left the file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(mark)) << "a command ran with settings that were refused";
}

}  // namespace
}  // namespace vorn::testing
