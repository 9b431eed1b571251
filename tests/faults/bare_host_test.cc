// The static vornd on a host with almost nothing: a chroot that holds only a
// static busybox, its applet links and vornd, with no /proc and no /dev, so
// that /dev/stdin cannot be opened and every program comes from busybox.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/faults/leak_check.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/process_runner.h"
#include "tests/support/temp_dir.h"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBusybox = "/bin/busybox";  // Debian's busybox-static
constexpr const char* kChroot = "/usr/sbin/chroot";

// SetUp builds a small root tree under the fixture's own temporary directory, and inRoot() wraps a
// command so that it runs chrooted there. GoogleTest makes a new fixture for each test, so no tree
// is shared between tests.
class BareHostTest : public LeakCheckedTest {
 protected:
  void SetUp() override {
    // Comes before the skips because GoogleTest calls TearDown even for a test that SetUp skipped.
    LeakCheckedTest::SetUp();
    if (!VORND_STATIC) GTEST_SKIP() << "vornd is linked dynamically in this build";
    if (::geteuid() != 0) GTEST_SKIP() << "chroot needs root";
    if (!fs::exists(kBusybox) || !fs::exists(kChroot)) GTEST_SKIP() << kBusybox << " or " << kChroot << " is missing";
    fs::create_directories(root("bin"));
    // Copies, not symlinks: a link to a host path would be resolved inside the chroot, where that
    // path does not exist.
    fs::copy_file(kBusybox, root("bin/busybox"));
    fs::copy_file(VORND_PATH, root("bin/vornd"));
    for (const char* applet : {"sh", "echo", "cat", "printf", "true"}) {
      // The relative target resolves beside the link, inside the chroot as well as outside.
      // Busybox picks its applet from the name it is called by.
      fs::create_symlink("busybox", root("bin/") + applet);
    }
    // Mode 0644 matters even though the test runs as root: Linux refuses root an exec when no
    // execute bit is set at all.
    dir.write("root/bin/data", "#!/bin/sh\necho data\n", 0644);
    // A dynamically linked busybox cannot run here; that is the fixture's fault.
    ASSERT_EQ(runProcess(inRoot({"/bin/busybox", "true"})).exitCode(), 0) << kBusybox << " is not static";
  }

  std::string root(const std::string& below = "") const { return dir.file("root/" + below); }

  // inRoot({"/bin/vornd"}) runs "chroot <root> /bin/vornd"; the command's path and PATH=/bin are
  // both looked up inside the new root.
  ProcessOptions inRoot(const std::vector<std::string>& command) const {
    ProcessOptions o;
    o.program = kChroot;
    o.argv = {"chroot", root()};
    o.argv.insert(o.argv.end(), command.begin(), command.end());
    o.env = std::vector<std::string>{"PATH=/bin"};
    o.timeout = std::chrono::seconds(60);
    return o;
  }

  TempDir dir;
};

TEST_F(BareHostTest, RunsExecAndShFramesAndSaysWhatIsMissing) {
  struct Case {
    std::string name;
    std::string input;
    std::string out;
    std::string err;
    int status;
  };
  // In the last case the middle frame's 4 remains the exit status although the frame after it
  // succeeds.
  const std::vector<Case> cases = {
      {"exec", execFrame({"echo", "a b", "c"}), "a b c\n", "", 0},
      {"exec, bytes as they are", execFrame({"printf", "%s|", "$HOME", "*", "'\"", "\xff"}), "$HOME|*|'\"|\xff|", "",
       0},
      {"sh through busybox", frameBytes("sh", {"echo $((6 * 7)) | cat; exit 3"}), "42\n", "", 3},
      {"a missing program", execFrame({"nosuch"}), "", "vornd: exec: \"nosuch\": executable file not found in $PATH\n",
       1},
      {"a file without an execute bit", execFrame({"data"}), "",
       "vornd: exec: \"data\": executable file not found in $PATH\n", 1},
      {"a directory", execFrame({"/bin"}), "", "vornd: fork/exec /bin: permission denied\n", 1},
      {"frames in order", execFrame({"echo", "1"}) + frameBytes("sh", {"exit 4"}) + execFrame({"echo", "2"}), "1\n2\n",
       "", 4},
  };
  // Each case starts a new vornd, so no exit status carries over from the case before.
  for (const Case& c : cases) {
    ProcessOptions o = inRoot({"/bin/vornd"});
    o.input = c.input;
    const ProcessResult r = runProcess(o);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.exitCode(), c.status) << c.name;
  }
}

}  // namespace
}  // namespace vorn::testing
