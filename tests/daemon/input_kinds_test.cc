// The input kinds of a frame that came in vornd's arguments: an empty input,
// for which vornd never reads its own; the guard, which it takes exactly and
// checks before the command reads the rest; and the packed words of an exec
// frame with empty words. Each case by its effect: what the command read and
// printed, or one line and nothing run (a file not created).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "netstring/frame_words.h"
#include "netstring/guard.h"
#include "tests/support/daemon_options.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/process_runner.h"
#include "tests/support/temp_dir.h"

namespace vorn::testing {
namespace {

using namespace std::string_literals;

const std::string kGuardBytes(kGuard);
const std::string kNotTheGuard = "vornd: the input does not begin with the guard that vorn sends in front of it\n";
const std::string kCutShort = "vornd: the input ended inside the guard that vorn sends in front of it\n";

ProcessOptions withFrameArgument(const std::string& frame, std::string input) {
  ProcessOptions o = daemonWith(std::move(input));
  for (const std::string& word : encodeFrameWords(frame)) o.argv.push_back(word);
  return o;
}

class InputKindsTest : public ::testing::Test {
 protected:
  bool ran() const { return std::filesystem::exists(mark); }
  // An sh frame whose command marks that it ran, then runs `text`.
  std::string marking(const std::string& mode, const std::string& text) const {
    return frameBytes(mode, {"touch '" + mark + "'; " + text});
  }

  TempDir dir;
  const std::string mark = dir.file("ran");
};

TEST_F(InputKindsTest, EachKindGivesTheCommandItsInput) {
  struct Case {
    std::string what;
    std::string frame;
    std::string input;  // vornd's own
    std::string out;
    std::string err;
    int status;
    bool runs;
  };
  const std::vector<Case> cases = {
      {"empty: end of file at once, whatever vornd's input holds", marking("sh-null", "cat; echo end"),
       kGuardBytes + "not for the command", "end\n", "", 0, true},
      {"empty, exec", frameBytes("exec-null", {"cat"}), kGuardBytes, "", "", 0, false},
      {"guarded: the rest is the command's from its first byte", marking("sh-guarded", "cat"),
       kGuardBytes + "rest\n\0x"s, "rest\n\0x"s, "", 0, true},
      {"guarded, with nothing behind it", marking("sh-guarded", "cat"), kGuardBytes, "", "", 0, true},
      {"guarded, and a second frame reads on", frameBytes("exec-guarded", {"head", "-c", "2"}) + execFrame({"cat"}),
       kGuardBytes + "abcd", "abcd", "", 0, false},
      {"guarded, its last byte changed", marking("sh-guarded", "cat"),
       kGuardBytes.substr(0, kGuardBytes.size() - 1) + ";rest", "", kNotTheGuard, 1, false},
      {"guarded, a frame in the guard's place", marking("sh-guarded", "cat"), marking("sh", "true") + kGuardBytes, "",
       kNotTheGuard, 1, false},
      {"guarded, the input ends inside the guard", marking("sh-guarded", "cat"), kGuardBytes.substr(0, 50), "",
       kCutShort, 1, false},
      {"guarded, an empty input", marking("sh-guarded", "cat"), "", "", kCutShort, 1, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(mark);
    const ProcessResult r = runProcess(withFrameArgument(c.frame, c.input));
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.exitCode(), c.status) << c.what;
    if (c.frame.find(mark) != std::string::npos) {
      EXPECT_EQ(ran(), c.runs) << c.what;
    }
  }
}

// vornd never reads its input for an empty one, and reads exactly the guard
// for a guarded one: a file's offset says how far it went.
TEST_F(InputKindsTest, ReadsNotOneByteBeyondTheGuard) {
  const std::string file = dir.write("input", kGuardBytes + "rest");
  struct Case {
    std::string frame;
    off_t offset;  // where the file stands after vornd
    std::string out;
  };
  const std::vector<Case> cases = {
      {frameBytes("exec-null", {"true"}), 0, ""},
      {frameBytes("exec-guarded", {"true"}), static_cast<off_t>(kGuard.size()), ""},
      {frameBytes("exec-guarded", {"head", "-c", "1"}), static_cast<off_t>(kGuard.size()) + 1, "r"},
  };
  for (const Case& c : cases) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ProcessOptions o = withFrameArgument(c.frame, "");
    o.stdinFd = fd;
    const ProcessResult r = runProcess(o);
    EXPECT_EQ(r.exitCode(), 0) << c.frame << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.frame;
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), c.offset) << c.frame;
    ::close(fd);
  }
}

// These kinds stand only where the frame came in the arguments: on the
// input they would be where the guard is, and nothing runs.
TEST_F(InputKindsTest, OnTheInputTheyAreRefused) {
  for (const std::string mode : {"sh-null", "sh-guarded", "sh-null+settings", "sh-guarded+settings"}) {
    std::filesystem::remove(mark);
    std::string frame = marking(mode, "true");
    if (mode.ends_with("+settings")) frame = frameBytes(mode, {"2:cd,1:/,", "touch '" + mark + "'"});
    const ProcessResult r = runProcess(daemonWith(frame));
    EXPECT_EQ(r.err, "vornd: mode \"" + mode + "\" comes in the arguments only, never on the input\n") << mode;
    EXPECT_EQ(r.exitCode(), 1) << mode;
    EXPECT_FALSE(ran()) << mode;
  }
}

// An exec frame with empty words, in the arguments and on the input: each
// word arrives exactly; a words field that is not whole runs nothing.
TEST_F(InputKindsTest, PackedWordsArriveExactlyOrNothingRuns) {
  struct Case {
    std::string what;
    std::string mode;
    std::vector<std::string> fields;
    std::string out;
    std::string err;
    int status;
  };
  const std::string printf = "6:printf,4:[%s],";
  const std::vector<Case> cases = {
      {"alone", "exec+words", {"6:printf,4:[%s],0:,"}, "[]", "", 0},
      {"first, last and several", "exec+words", {printf + "0:,1:a,0:,0:,"}, "[][a][][]", "", 0},
      {"beside blanks and -n", "exec+words", {printf + "1: ,0:,2:-n,0:,3: \t ,"}, "[ ][][-n][][ \t ]", "", 0},
      {"behind the settings", "exec+settings+words", {"2:cd,1:/,", "3:pwd,"}, "/\n", "", 0},
      {"an empty program", "exec+words", {"0:,1:x,"}, "", "vornd: exec: \"\": executable file not found in $PATH\n", 1},
      {"cut short",
       "exec+words",
       {printf + "5:ab,"},
       "",
       "vornd: mode \"exec+words\" takes one field of words, netstrings from its start to its end\n",
       1},
      {"bytes behind the last word",
       "exec+words",
       {printf + "0:,x"},
       "",
       "vornd: mode \"exec+words\" takes one field of words, netstrings from its start to its end\n",
       1},
      {"a second field",
       "exec+words",
       {printf, "1:x,"},
       "",
       "vornd: mode \"exec+words\" takes one field of words, netstrings from its start to its end\n",
       1},
      {"no field",
       "exec+words",
       {},
       "",
       "vornd: mode \"exec+words\" takes one field of words, netstrings from its start to its end\n",
       1},
  };
  for (const Case& c : cases) {
    const std::string frame = frameBytes(c.mode, c.fields);
    const ProcessResult onInput = runProcess(daemonWith(frame));
    EXPECT_EQ(onInput.out, c.out) << c.what;
    EXPECT_EQ(onInput.err, c.err) << c.what;
    EXPECT_EQ(onInput.exitCode(), c.status) << c.what;
    // The same words in the arguments, with an empty input.
    std::string inArguments = c.mode;
    inArguments.insert(4, "-null");
    const ProcessResult r = runProcess(withFrameArgument(frameBytes(inArguments, c.fields), kGuardBytes));
    EXPECT_EQ(r.out, c.out) << c.what << " (arguments)";
    std::string err = c.err;
    if (const std::size_t at = err.find(c.mode); at != std::string::npos) err.replace(at, c.mode.size(), inArguments);
    EXPECT_EQ(r.err, err) << c.what << " (arguments)";
    EXPECT_EQ(r.exitCode(), c.status) << c.what << " (arguments)";
  }
}

// A streaming frame with packed words is taken to its end and not one byte
// further, on the input as in the arguments.
TEST_F(InputKindsTest, PackedWordsStreamTheInputBehindThem) {
  // sh -c TEXT "" x: the empty word is $0, x is $1.
  const std::string words = "2:sh,2:-c,28:printf \"[%s]\" \"$0\" \"$1\"; cat,0:,1:x,";
  const ProcessResult onInput = runProcess(daemonWith(frameBytes("exec-stdin+words", {words}) + "rest"));
  EXPECT_EQ(onInput.out, "[][x]rest");
  EXPECT_EQ(onInput.err, "");
  EXPECT_EQ(onInput.exitCode(), 0);
  const ProcessResult guarded =
      runProcess(withFrameArgument(frameBytes("exec-guarded+words", {words}), kGuardBytes + "rest"));
  EXPECT_EQ(guarded.out, "[][x]rest");
  EXPECT_EQ(guarded.err, "");
  EXPECT_EQ(guarded.exitCode(), 0);
}

}  // namespace
}  // namespace vorn::testing
