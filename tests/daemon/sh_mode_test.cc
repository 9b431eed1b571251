// sh mode through each POSIX shell a host may have as sh: the text is the
// command even when it begins with "-" or "+", and $0 is "sh".
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "tests/support/daemon_options.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/process_runner.h"
#include "tests/support/temp_dir.h"

namespace vorn::testing {
namespace {

TEST(ShModeTest, TheTextIsNeverReadAsOptionsByAnyShell) {
  const std::vector<std::string> shells = {"/bin/dash", "/bin/bash",     "/bin/busybox",
                                           "/bin/mksh", "/usr/bin/yash", "/bin/posh"};
  struct Text {
    std::string text;
    std::string out;
    int status;
  };
  // "-greet" and "+greet" are programs in the shell's directory; as options
  // the texts would be refused or change how the shell runs.
  const std::vector<Text> texts = {
      {"-greet \"$0\"", "-greet:sh\n", 0},
      {"+greet x", "+greet:x\n", 0},
      {"-x", "", 127},
      {"echo \"$0\"", "sh\n", 0},
  };
  for (const std::string& shell : shells) {
    ASSERT_TRUE(std::filesystem::exists(shell)) << shell << " is missing (scripts/packages.txt lists it)";
    TempDir dir;
    std::filesystem::create_symlink(shell, dir.file("sh"));
    for (const char* name : {"-greet", "+greet"}) {
      dir.write(name, std::string("#!/bin/sh\nprintf '%s:%s\\n' '") + name + "' \"$1\"\n", 0755);
    }
    for (const Text& t : texts) {
      ProcessOptions o = daemonWith(frameBytes("sh", {t.text}));
      o.env = std::vector<std::string>{"PATH=" + dir.path() + ":/usr/bin:/bin"};
      const ProcessResult r = runProcess(o);
      EXPECT_EQ(r.out, t.out) << shell << ": " << t.text << "\nstderr: " << r.err;
      EXPECT_EQ(r.exitCode(), t.status) << shell << ": " << t.text << "\nstderr: " << r.err;
    }
  }
}

}  // namespace
}  // namespace vorn::testing
