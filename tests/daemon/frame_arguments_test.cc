// vornd with its frame in its arguments, or, as a forced command, in
// SSH_ORIGINAL_COMMAND (plain, or behind the line of sh finding vornd): what
// runs, that its input reaches the command untouched, and what is refused
// before anything runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "cmd/vorn/sh_line.h"
#include "common/version.h"
#include "tests/support/daemon_options.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/process_runner.h"
#include "tests/support/temp_dir.h"

namespace vorn::testing {
namespace {

// base64 without padding, written out plainly here rather than taken from
// the encoder under test.
std::string base64(const std::string& bytes) {
  // A character's position in this table is its six-bit value: 0 is A, 26 is a, 52 is the digit 0,
  // 62 is + and 63 is /. Reordering it would encode every frame below wrongly.
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bits;
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    // The shift binds tighter than the mask, so this tests bit b, highest first. "f" (0x66)
    // becomes 01100110.
    for (int b = 7; b >= 0; --b) bits.push_back((c >> b & 1) != 0 ? '1' : '0');
  }
  while (bits.size() % 6 != 0) bits.push_back('0');
  std::string out;
  // Padding to a multiple of six makes each group whole. For "f" the twelve digits 011001 100000
  // give 25 and 32, so "Zg". Empty input gives an empty string.
  for (std::size_t i = 0; i < bits.size(); i += 6) out.push_back(alphabet[std::stoi(bits.substr(i, 6), nullptr, 2)]);
  return out;
}

// Runs the daemon with `input` on its standard input, `words` as its last arguments and `env` as
// further NAME=value entries. Both frame sources can be filled at once, which is how the tests
// below tell which one vornd took.
ProcessResult runWithArguments(const std::vector<std::string>& words, std::string input,
                               std::vector<std::string> env = {}) {
  ProcessOptions o = daemonWith(std::move(input));
  o.argv.insert(o.argv.end(), words.begin(), words.end());
  // env is reached through a pointer-like member, so this relies on daemonWith having set an
  // environment.
  for (std::string& entry : env) o.env->push_back(std::move(entry));
  return runProcess(o);
}

// The tables below fill this by position, so the order output, error output, status must stay.
struct Expected {
  std::string out;
  std::string err;
  int status;
};

// Uses EXPECT rather than ASSERT, so one run shows every stream that differs and the table goes on
// to its next case. `what` names the case in the failure.
void expectResult(const ProcessResult& got, const Expected& want, const std::string& what) {
  EXPECT_EQ(got.out, want.out) << what;
  EXPECT_EQ(got.err, want.err) << what;
  EXPECT_EQ(got.exitCode(), want.status) << what;
}

TEST(FrameArgumentsTest, TheFrameRunsAndTheInputIsTheCommands) {
  // Holds what a shell would expand or split, control bytes that a terminal would act on, a
  // newline and a byte that is not valid UTF-8. It must come back from printf byte for byte.
  const std::string hostile = "$HOME * \"a b\" \x03\x04\x15\n\xff";
  struct Case {
    std::string what;
    std::vector<std::string> words;
    Expected want;
  };
  // In the case cut anywhere, the two words join to the encoding of "4:exec,4:true,0:,". "ND" is
  // twelve bits, the "4" and half of the ":", so decoding word by word could not work. In the case
  // of two frames, head takes "in" and cat the remaining "put\n", which together print the whole
  // input.
  const std::vector<Case> cases = {
      {"exec", {base64(execFrame({"printf", "[%s]", "a b", hostile}))}, {"[a b][" + hostile + "]", "", 0}},
      {"exec: the input is not read by vornd", {base64(execFrame({"cat"}))}, {"input\n", "", 0}},
      {"exec-stdin", {base64(frameBytes("exec-stdin", {"cat"}))}, {"input\n", "", 0}},
      {"sh-stdin", {base64(frameBytes("sh-stdin", {"tr a-z A-Z"}))}, {"INPUT\n", "", 0}},
      {"exec-tty without a terminal", {base64(frameBytes("exec-tty", {"cat"}))}, {"input\n", "", 0}},
      {"sh-tty, status 3", {base64(frameBytes("sh-tty", {"read x; echo \"$x\"; exit 3"}))}, {"input\n", "", 3}},
      {"two frames share the input",
       {base64(execFrame({"head", "-c", "2"}) + execFrame({"cat"}))},
       {"input\n", "", 0}},
      {"the encoding cut anywhere", {"ND", "pleGVjLDQ6dHJ1ZSwwOiw"}, {"", "", 0}},
      {"a failing frame's status", {base64(execFrame({"false"}) + execFrame({"true"}))}, {"", "", 1}},
  };
  for (const Case& c : cases) expectResult(runWithArguments(c.words, "input\n"), c.want, c.what);
}

TEST(FrameArgumentsTest, WordsThatAreNoFrameAreRefusedAndNothingRuns) {
  TempDir dir;
  const std::string marker = dir.file("ran");
  // The same touch frame goes into the words and onto the input, so the marker would appear
  // whether vornd ran part of the words or fell back to its input.
  const std::string touch = execFrame({"touch", marker});
  // Each case appends the first word in quotes, cut to 40 characters, with " ..." when it was cut
  // or more words follow. The quoted word need not be the bad one: with an empty second word, the
  // first is still shown.
  const std::string notWords =
      "vornd: no frame in the arguments: not the words of A-Z, a-z, 0-9, \"+\" and \"/\" that vorn sends: ";
  // This is the second stage of refusal: the characters are valid base64, but the bytes are not
  // whole frames. A lone "Z" fails earlier, since six bits make no byte, while the encoding of
  // "hello" decodes and fails here.
  const std::string notFrames = "vornd: no frame in the arguments: the words decode, but not into whole frames\n";
  struct Case {
    std::string what;
    std::vector<std::string> words;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"an option", {"-l"}, notWords + "\"-l\"\n"},
      {"padding", {base64(touch) + "="}, notWords + "\"" + base64(touch).substr(0, 40) + "\" ...\n"},
      {"base64url", {"Zm9_"}, notWords + "\"Zm9_\"\n"},
      {"an empty word behind", {base64(touch), ""}, notWords + "\"" + base64(touch).substr(0, 40) + "\" ...\n"},
      {"a lone character", {"Z"}, notWords + "\"Z\"\n"},
      {"a frame cut short", {base64(touch.substr(0, touch.size() - 3))}, notFrames},
      {"bytes behind the frame", {base64(touch + "x")}, notFrames},
      {"no netstring", {base64("hello")}, notFrames},
  };
  for (const Case& c : cases) {
    expectResult(runWithArguments(c.words, execFrame({"touch", marker})), {"", c.err, 1}, c.what);
    // No case removes the marker, so once one case creates it the later ones fail here too. The
    // first failure is the one to look at.
    EXPECT_FALSE(std::filesystem::exists(marker)) << c.what;
  }
}

TEST(FrameArgumentsTest, AForcedCommandFindsTheFrameInTheRequestedCommand) {
  const std::string words = base64(execFrame({"echo", "from the words"}));
  // The two frames print different text, so the output alone shows whether vornd took the request
  // or its input.
  const std::string onInput = execFrame({"echo", "from the input"});
  // A script like the client's finder, words in it included: only the words
  // behind it and its name are the frame's.
  const std::string script =
      "for v in vornd \"$HOME/.local/lib/vorn/vornd\" ND; do command -v \"$v\" >/dev/null && "
      "exec \"$v\" \"$@\"; done; exit 127";
  // Builds the request line with the encoder's own shLine. ASSERT cannot be used in a lambda that
  // returns a value, so a failed build is reported and an empty line is returned, which vornd
  // treats as nothing requested.
  const auto finder = [&](const std::vector<std::string>& frameWords) {
    const std::optional<std::string> line = shLine(script, "vornd", frameWords);
    EXPECT_TRUE(line.has_value());
    return line.value_or("");
  };
  const std::string refused =
      "vornd: no frame in the requested command (SSH_ORIGINAL_COMMAND): not the words of A-Z, a-z, 0-9, \"+\" and "
      "\"/\" that vorn sends: ";
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string original;
    Expected want;
  };
  // In a plain request the first blank-separated word counts as the program and the rest as the
  // frame's words. That is why "ls -l /" is refused with "-l" quoted, and why a line starting with
  // exec that is not taken for the finder's is refused with "sh" or "bash" quoted.
  const std::vector<Case> cases = {
      {"the words behind the program", {}, "vornd " + words, {"from the words\n", "", 0}},
      {"any program path, any blanks", {}, "  /opt/bin/vornd\t " + words + "  ", {"from the words\n", "", 0}},
      {"the program alone: the input", {}, "vornd", {"from the input\n", "", 0}},
      {"nothing requested: the input", {}, "", {"from the input\n", "", 0}},
      {"its own arguments first", {base64(execFrame({"echo", "args"}))}, "vornd " + words, {"args\n", "", 0}},
      {"another command is refused", {}, "ls -l /", {"", refused + "\"-l\" ...\n", 1}},
      // sh finding vornd on the host: the words behind the script and its name.
      {"the finder's line", {}, finder({words}), {"from the words\n", "", 0}},
      {"the finder's line, the frame cut into words", {}, finder({"ND", "pleGVjLDQ6dHJ1ZSwwOiw"}), {"", "", 0}},
      {"the finder's line without words: the input", {}, finder({}), {"from the input\n", "", 0}},
      {"the finder's line, any blanks",
       {},
       "\tsh  -c '" + script + "'\t vornd  " + words + " ",
       {"from the words\n", "", 0}},
      // Older clients begin the line with exec, which a restricted login refuses.
      {"an older client's line, exec first",
       {},
       "exec\tsh  -c '" + script + "'\t vornd  " + words + " ",
       {"from the words\n", "", 0}},
      // exec is no program vornd's words stand behind: "vornd" is read as a word of the frame.
      {"exec alone in front of another command",
       {},
       "exec vornd " + words,
       {"", "vornd: no frame in the requested command (SSH_ORIGINAL_COMMAND): the words decode, but not into whole "
            "frames\n", 1}},
      {"an unended quote, no exec", {}, "sh -c 'exec vornd " + words, {"", refused + "\"-c\" ...\n", 1}},
      {"an unended quote is no finder's line",
       {},
       "exec sh -c 'exec vornd " + words,
       {"", refused + "\"sh\" ...\n", 1}},
      {"a quote that runs on is no finder's line",
       {},
       "exec sh -c 'exit'0 vornd " + words,
       {"", refused + "\"sh\" ...\n", 1}},
      {"another script is taken for plain words",
       {},
       "exec bash -c 'x' vornd " + words,
       {"", refused + "\"bash\" ...\n", 1}},
  };
  for (const Case& c : cases) {
    // The variable is set in every case, even to an empty value, and the input always holds a
    // runnable frame. A refused request must therefore not fall back to the input.
    expectResult(runWithArguments(c.args, onInput, {"SSH_ORIGINAL_COMMAND=" + c.original}), c.want, c.what);
  }
}

TEST(FrameArgumentsTest, VersionAndHelpAloneArePrintedAndNothingRuns) {
  TempDir dir;
  const std::string marker = dir.file("ran");
  const std::string version = "vornd " + std::string(kVersion) + "\n";
  // With an empty version the expected line would be just "vornd " and could match a daemon that
  // prints no version, so the test stops here.
  ASSERT_NE(kVersion, "");
  const std::string notWords =
      "vornd: no frame in the arguments: not the words of A-Z, a-z, 0-9, \"+\" and \"/\" that vorn sends: ";
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string original;  // SSH_ORIGINAL_COMMAND, when not empty
    // For help, two lines of the text are checked instead of the whole, so other options can be
    // reworded without touching this test.
    bool help;
    Expected want;         // out unused for help
  };
  const std::vector<Case> cases = {
      {"--version", {"--version"}, "", false, {version, "", 0}},
      {"--help", {"--help"}, "", true, {"", "", 0}},
      {"asked through a forced command", {}, "/usr/bin/vornd --version", false, {version, "", 0}},
      {"help through a forced command", {}, "vornd  --help ", true, {"", "", 0}},
      // Anything else stays words that are no frame.
      {"with a word behind", {"--version", "x"}, "", false, {"", notWords + "\"--version\" ...\n", 1}},
      {"another spelling", {"-V"}, "", false, {"", notWords + "\"-V\"\n", 1}},
      {"another case", {"--Version"}, "", false, {"", notWords + "\"--Version\"\n", 1}},
      {"glued to a value", {"--help=x"}, "", false, {"", notWords + "\"--help=x\"\n", 1}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> env;
    // Here an empty `original` leaves the variable out altogether, unlike the test above, where it
    // is set to an empty value.
    if (!c.original.empty()) env.push_back("SSH_ORIGINAL_COMMAND=" + c.original);
    const ProcessResult r = runWithArguments(c.args, execFrame({"touch", marker}), env);
    if (c.help) {
      EXPECT_TRUE(r.out.starts_with("Usage: vornd [<word> ...]\n")) << c.what << ": " << r.out;
      EXPECT_NE(r.out.find("  --version   print the version and exit\n"), std::string::npos) << c.what;
      EXPECT_EQ(r.err, "") << c.what;
      EXPECT_EQ(r.exitCode(), 0) << c.what;
    } else {
      expectResult(r, c.want, c.what);
    }
    EXPECT_FALSE(std::filesystem::exists(marker)) << c.what << ": the input's frame ran";
  }

  // The output is the answer: when it reaches nobody, the status says so.
  ProcessOptions o = daemonWith("");
  o.argv.push_back("--version");
  // The daemon starts without descriptor 1, so its write fails and the status must be 1 although
  // the option itself was valid.
  o.closedFds = {STDOUT_FILENO};
  expectResult(runProcess(o), {"", "vornd: write standard output: bad file descriptor\n", 1}, "no standard output");
}

// A forced command's request is read once: no command that vornd runs finds
// it, so a vornd inside one reads its own input, not the outer frame again.
TEST(FrameArgumentsTest, TheRequestedCommandReachesNoCommand) {
  // The form with "-" and no colon prints "unset" just when the variable does not exist. If vornd
  // merely emptied it, the command would print "[]" and the case would fail.
  const std::string shown = execFrame({"sh", "-c", "echo \"[${SSH_ORIGINAL_COMMAND-unset}]\""});
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string original;
    std::string input;
  };
  // The last case gives vornd both sources: its own arguments win, and the request, which would
  // run false, must still be removed from the command's environment.
  const std::vector<Case> cases = {
      {"the frame taken from it", {}, "vornd " + base64(shown), ""},
      {"the program alone: the frame on the input", {}, "vornd", shown},
      {"set, but empty", {}, "", shown},
      {"the daemon's own arguments", {base64(shown)}, "vornd " + base64(execFrame({"false"})), ""},
  };
  for (const Case& c : cases) {
    expectResult(runWithArguments(c.args, c.input, {"SSH_ORIGINAL_COMMAND=" + c.original}), {"[unset]\n", "", 0},
                 c.what);
  }

  // The outer frame runs a vornd of its own, fed a frame on its input. Were
  // the outer frame in the inner vornd's environment still, it would run
  // that again, once: the guard ends the second round with 7.
  const std::string inner = execFrame({"echo", "the inner frame"});
  // In the script $0 is "sh", $1 the inner frame and $2 the daemon's path. Passing the frame as a
  // word spares quoting it inside the script. The pipeline's status is that of its last command,
  // the inner vornd, so its failure shows in the outer status.
  const std::string outer = execFrame({"sh", "-c", "[ -z \"$NESTED\" ] || exit 7; printf %s \"$1\" | NESTED=1 \"$2\"",
                                       "sh", inner, VORND_PATH});
  expectResult(runWithArguments({}, "", {"SSH_ORIGINAL_COMMAND=vornd " + base64(outer)}), {"the inner frame\n", "", 0},
               "a vornd inside the command");
}

TEST(FrameArgumentsTest, ATerminalFrameOnTheInputIsRefused) {
  for (const std::string mode : {"exec-tty", "sh-tty"}) {
    // No words are added, so the frame arrives on standard input. The same modes run in the first
    // test, where they come as arguments and leave the input to the command.
    const ProcessResult got = runProcess(daemonWith(frameBytes(mode, {"echo"})));
    expectResult(got,
                 {"", "vornd: mode \"" + mode + "\" runs the command on the input as it is, so it must come in the arguments\n", 1},
                 mode);
  }
}

}  // namespace
}  // namespace vorn::testing
