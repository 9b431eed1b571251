// The client's side of vorn --install without a host: the hash it checks
// with, the architecture it picks, what it reads of the scripts' answers,
// and that the scripts and the finder are lines every login shell passes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/vorn/command_line.h"
#include "cmd/vorn/install/install_answer.h"
#include "cmd/vorn/install/install_script.h"
#include "cmd/vorn/install/install_sha256.h"
#include "cmd/vorn/sh_line.h"
#include "cmd/vorn/install/vornd_at_hand.h"
#include "cmd/vorn/call/vornd_finder.h"

namespace vorn {
namespace {

// Feeds the bytes in pieces of chunk and returns the hex digest. substr cuts the last piece short,
// so chunk need not divide the size. For empty input the loop body is skipped and the digest is
// that of a hash given no bytes. chunk must not be 0, or the loop would not advance.
std::string sha256Of(std::string_view bytes, std::size_t chunk) {
  Sha256 hash;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) hash.add(bytes.substr(at, chunk));
  return hash.hexDigest();
}

TEST(InstallSha256, KnownDigestsWhateverTheChunks) {
  struct Case {
    std::string bytes;
    std::string_view digest;
  };
  // The million bytes are 15625 blocks of 64, so that input ends exactly on a block edge and its
  // padding needs a block of its own.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits in the block it ends.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // SHA-256 works on blocks of 64 bytes. Pieces of 1 fill a block slowly, pieces of 63 soon
    // straddle two blocks (63 held, 1 completes the block, 62 begin the next), pieces of 64 match
    // it, and 1000001 hands over even the longest input in one call.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{1000001}}) {
      EXPECT_EQ(sha256Of(c.bytes, chunk), c.digest) << c.bytes.size() << " bytes in chunks of " << chunk;
    }
  }
}

TEST(DebianArchitecture, TheUserlandsWordSizeAndByteOrderDecide) {
  struct Case {
    HostMachine host;
    std::string_view want;
  };
  // The two numbers are read as in an ELF header: class 1 is 32-bit and 2 is 64-bit, then byte
  // order 1 is little-endian and 2 is big-endian. So {"aarch64", 1, 1} is armhf although the
  // kernel's name is a 64-bit one. A name holding a blank or a slash gives "unknown" even beside
  // valid numbers.
  const Case cases[] = {
      {{"x86_64", 2, 1}, "amd64"},
      {{"x86_64", 1, 1}, "i386"},  // a 32-bit userland on a 64-bit kernel
      {{"i686", 1, 1}, "i386"},
      {{"aarch64", 2, 1}, "arm64"},
      {{"aarch64", 1, 1}, "armhf"},
      {{"armv7l", 1, 1}, "armhf"},
      {{"armv8l", 1, 1}, "armhf"},  // an arm64 kernel's 32-bit personality
      {{"armv6l", 1, 1}, "armel"},
      {{"riscv64", 2, 1}, "riscv64"},
      {{"ppc64le", 2, 1}, "ppc64el"},
      {{"ppc64", 2, 2}, "ppc64"},
      {{"ppc64le", 0, 0}, "ppc64el"},  // no word from od: the kernel's name
      {{"s390x", 2, 2}, "s390x"},
      {{"s390x", 1, 2}, "s390"},
      {{"sparc64", 2, 2}, "sparc64"},
      {{"", 0, 0}, "unknown"},
      {{"x86 64", 2, 1}, "unknown"},
      {{"../../etc", 2, 1}, "unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(debianArchitecture(c.host), c.want) << c.host.kernelMachine << " " << c.host.elfClass;
  }
}

// Built from the same nonce that InstallLines passes to probeLine and uploadLine. The noise below
// carries a marker with another nonce, which must not start an answer.
const std::string kMarker = installMarker("0123456789abcdef");

TEST(SystemWithoutVornd, NamesEverySystemButLinux) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Linux", ""},
      {"", ""},  // a host that did not say: the architecture decides
      {"Darwin", "macOS (Darwin)"},
      {"FreeBSD", "FreeBSD"},
      {"OpenBSD", "OpenBSD"},
      {"x\x1b[2J", "a system named \"x\\x1b[2J\""},
  };
  for (const auto& [name, said] : cases) {
    EXPECT_EQ(systemWithoutVornd({.kernelMachine = "x86_64", .kernelName = name}), said) << name;
  }
  const std::string answer = kMarker + "\narch arm64\nsystem Darwin\nelf\ntool none\ndir ok\nhave none\npath \nend\n";
  const std::optional<ProbeAnswer> mac = parseProbeAnswer(answer, kMarker);
  ASSERT_TRUE(mac);
  EXPECT_EQ(mac->machine.kernelName, "Darwin");
}

TEST(InstallAnswer, OnlyWhatFollowsTheMarkerCounts) {
  const std::string sum(64, 'a');
  const std::string answer = "arch aarch64\nelf  01 01\ntool sha256sum\ndir ok\nhave " + sum +
                             "  -\npath /usr/bin/vornd\nend\n";
  // What dotfiles print in front, a marker of another nonce among it.
  const std::string noise = "Welcome\narch sparc64\nvorn-install-ffffffffffffffff\ndir unsafe\n";
  const std::optional<ProbeAnswer> got = parseProbeAnswer(noise + kMarker + "\n" + answer, kMarker);
  ASSERT_TRUE(got);
  EXPECT_EQ(debianArchitecture(got->machine), "armhf");
  EXPECT_TRUE(got->toolFound);
  EXPECT_TRUE(got->directorySafe);
  EXPECT_FALSE(got->placeIsDirectory);
  EXPECT_EQ(got->installedSha256, sum);
  EXPECT_EQ(got->pathVornd, "/usr/bin/vornd");

  const std::optional<ProbeAnswer> bare =
      parseProbeAnswer(kMarker + "\narch x86_64\nelf\ntool none\ndir unsafe\nhave none\npath \nend\n", kMarker);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->toolFound);
  EXPECT_FALSE(bare->directorySafe);
  EXPECT_EQ(bare->unsafePath, "");

  // Which directory is unsafe and why: only the names the script writes.
  struct Unsafe {
    std::string line, path, why;
  };
  for (const Unsafe& u : std::vector<Unsafe>{{"dir unsafe .local 2", ".local", "mode"},
                                             {"dir unsafe .local/lib 5", ".local/lib", "link"},
                                             {"dir unsafe .local/lib/vorn 1", ".local/lib/vorn", "owner"},
                                             {"dir unsafe .local 3", ".local", "type"},
                                             {"dir unsafe /etc 2", "", ""},
                                             {"dir unsafe .local 4", "", ""},
                                             {"dir unsafe .local 6", "", ""},
                                             {"dir unsafe .local 0", "", ""},
                                             {"dir unsafe .local 22", "", ""},
                                             {"dir unsafe .local 2 extra", "", ""}}) {
    const std::optional<ProbeAnswer> parsed = parseProbeAnswer(kMarker + "\n" + u.line + "\nend\n", kMarker);
    ASSERT_TRUE(parsed) << u.line;
    EXPECT_FALSE(parsed->directorySafe) << u.line;
    EXPECT_EQ(parsed->unsafePath, u.path) << u.line;
    EXPECT_EQ(parsed->unsafeWhy, u.why) << u.line;
  }
  EXPECT_EQ(bare->installedSha256, std::nullopt);
  EXPECT_EQ(bare->pathVornd, "");

  EXPECT_EQ(parseProbeAnswer(noise + answer, kMarker), std::nullopt) << "no marker";
  EXPECT_EQ(parseProbeAnswer(kMarker + "\narch x86_64\ndir ok\n", kMarker), std::nullopt) << "cut short";
  EXPECT_EQ(parseProbeAnswer(kMarker + "\n" + answer.substr(0, answer.size() - 1), kMarker), std::nullopt)
      << "the last line without its newline";
  EXPECT_EQ(parseProbeAnswer(" " + kMarker + "\n" + answer, kMarker), std::nullopt) << "not the whole line";
  const std::optional<ProbeAnswer> noHome = parseProbeAnswer(kMarker + "\nhome none\n", kMarker);
  ASSERT_TRUE(noHome);
  EXPECT_FALSE(noHome->homeSet);

  EXPECT_EQ(parseUploadAnswer("fail exec\n" + kMarker + "\nok\n", kMarker), "ok");
  EXPECT_EQ(parseUploadAnswer(kMarker + "\nfail write\n", kMarker), "write");
  EXPECT_EQ(parseUploadAnswer("ok\n", kMarker), std::nullopt);
  EXPECT_EQ(parseUploadAnswer(kMarker + "\nok", kMarker), std::nullopt);
}

// What ssh prints is read as it comes: dotfiles' output in front of the
// marker costs nothing, a line without its newline in front of the marker's
// empty line does not hide it, and the answer behind it is bounded.
TEST(InstallAnswer, TheReaderKeepsOnlyTheMarkerOnAndABoundedAnswer) {
  const auto readInChunks = [](const std::vector<std::string>& chunks) {
    AnswerReader reader(kMarker);
    for (const std::string& chunk : chunks) reader.add(chunk);
    return reader.text();
  };
  const std::string answer = "ok\n";
  EXPECT_EQ(readInChunks({std::string(10 << 20, 'x') + "no newline", "\n" + kMarker + "\n" + answer}),
            kMarker + "\n" + answer);
  // The marker split over chunks, one byte at a time.
  std::vector<std::string> bytes;
  for (const char c : "Welcome\n" + kMarker + "\nok\n") bytes.emplace_back(1, c);
  EXPECT_EQ(readInChunks(bytes), kMarker + "\nok\n");
  // Lines that begin or end like the marker are not it.
  EXPECT_EQ(readInChunks({kMarker + "x\n", "x" + kMarker + "\n", kMarker.substr(1) + "\n"}), "");
  EXPECT_EQ(parseUploadAnswer(readInChunks({"Welcome\n", kMarker + "\nok\n"}), kMarker), "ok");
  // A host that prints on without end behind the marker: the answer stops at the bound.
  const std::string behind = readInChunks({kMarker + "\n", std::string(3 << 20, 'y')});
  EXPECT_EQ(behind.size(), kMarker.size() + 1 + AnswerReader::kMaxAnswerBytes);
  // The scripts print an empty line before the marker, for a dotfile's last line without one.
  EXPECT_NE(probeLine("0123456789abcdef").find("echo; echo \"$m\""), std::string::npos);
  EXPECT_NE(uploadLine("0123456789abcdef", 1, std::string(64, 'f')).find("echo; echo \"$m\""), std::string::npos);
}

// The same line, word for word, as shLine makes it: what the login shell
// sees is one line of the form every shell passes on.
TEST(InstallLines, AreShLines) {
  const std::string sum(64, 'f');
  const std::string probe = probeLine("0123456789abcdef");
  const std::string upload = uploadLine("0123456789abcdef", 1234567, sum);
  const std::vector<std::string> frameWords = {"QUJD", "REVG"};
  const std::vector<std::string> finder = vorndFinderCommand(frameWords);
  std::string finderText = finder[0];
  for (std::size_t i = 1; i < finder.size(); ++i) finderText += " " + finder[i];
  for (const std::string& line : {probe, upload, finderText}) {
    // No exec in front: a restricted login shell refuses it.
    ASSERT_TRUE(line.starts_with("sh -c '")) << line;
    const std::size_t close = line.rfind('\'');
    const std::string script = line.substr(7, close - 7);
    EXPECT_EQ(shScriptFault(script), std::nullopt) << line;
  }
  EXPECT_EQ(probe, shLine(probe.substr(7, probe.rfind('\'') - 7), "vorn-install", std::vector<std::string>{"0123456789abcdef"}));
  EXPECT_TRUE(upload.ends_with("' vorn-install 0123456789abcdef 1234567 " + sum));
  EXPECT_EQ(finderText, shLine(vorndFinderScript(), "vornd", frameWords));
}

TEST(InstallCommandLine, TheHostAloneWithSshsOptions) {
  const auto parse = [](std::vector<std::string_view> args) { return parseCommandLine(args); };
  const auto parsed = parse({"--install", "-p", "2222", "--vornd-dir=/opt/v", "-oUser=u", "--", "h1"});
  const CommandLine* line = std::get_if<CommandLine>(&parsed);
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->install);
  EXPECT_EQ(line->host, "h1");
  EXPECT_EQ(line->vorndDir, "/opt/v");
  EXPECT_EQ(line->sshArgs, (std::vector<std::string>{"-p", "2222", "-o", "User=u"}));
  EXPECT_TRUE(line->command.empty());
  const auto withDir = parse({"--vornd-dir", "d", "--install", "--", "h1"});
  ASSERT_TRUE(std::holds_alternative<CommandLine>(withDir));
  EXPECT_EQ(std::get<CommandLine>(withDir).vorndDir, "d");

  struct Refused {
    std::vector<std::string_view> args;
    std::string_view firstLine;
  };
  const Refused refused[] = {
      {{"--install", "h1", "true"}, "vorn: option \"--install\" takes the host alone: give no command"},
      {{"--install", "h1", "--"}, "vorn: option \"--install\" takes the host alone: give no command"},
      {{"--install", "--vornd-dir=", "h1"}, "vorn: option \"--vornd-dir\" needs a directory"},
      {{"--install", "--vornd-dir"}, "vorn: option \"--vornd-dir\" needs a directory"},
      {{"--install=yes", "h1"}, "vorn: unknown option \"--install=yes\""},
      // "vorn $h uptime" with h="--install": no install onto a host named uptime.
      // The line ends with the words given, "--" put in, as a shell reads them back.
      {{"--install", "uptime"}, "vorn: option \"--install\" takes its host behind \"--\": vorn --install -- uptime"},
      {{"--install", "-p", "22", "h1"},
       "vorn: option \"--install\" takes its host behind \"--\": vorn --install -p 22 -- h1"},
      {{"-c", "aes128-ctr x", "--install", "it's"},
       "vorn: option \"--install\" takes its host behind \"--\": vorn -c 'aes128-ctr x' --install -- 'it'\\''s'"},
      {{"--install", "-F", "", "~h"},
       "vorn: option \"--install\" takes its host behind \"--\": vorn --install -F '' -- '~h'"},
      // A control byte would reach the terminal raw: the form instead.
      {{"--install", "-c", "a\x1b[2J", "h1"},
       "vorn: option \"--install\" takes its host behind \"--\": vorn --install [options] -- HOST"},
  };
  // Options that shape a call are refused with an install, never dropped.
  const std::string_view callOnly =
      "vorn: option \"--install\" takes ssh's options and --vornd-dir; --sh, -I, -n, -t, --no-vornd, --vornd, "
      "--env, --cd and --command-limit shape a call";
  for (const std::vector<std::string_view>& args : std::vector<std::vector<std::string_view>>{
           {"--install", "--sh", "h1"},
           {"-I", "--install", "h1"},
           {"--install", "-n", "h1"},
           {"--install", "-t", "h1"},
           {"--install", "--no-vornd", "h1"},
           {"--install", "--vornd", "bin/vornd", "h1"},
           {"--install", "--env", "A=1", "h1"},
           {"--install", "--cd=/tmp", "h1"},
           {"--install", "--command-limit", "100", "h1"}}) {
    const auto got = parse(args);
    const Misuse* misuse = std::get_if<Misuse>(&got);
    ASSERT_TRUE(misuse) << args.at(1);
    EXPECT_EQ(misuse->text.substr(0, misuse->text.find('\n')), callOnly) << args.at(1);
  }
  for (const Refused& r : refused) {
    const auto got = parse(r.args);
    const Misuse* misuse = std::get_if<Misuse>(&got);
    ASSERT_TRUE(misuse) << r.firstLine;
    EXPECT_EQ(misuse->text.substr(0, misuse->text.find('\n')), r.firstLine);
    // The form with the words in place is the whole text: no usage line behind it.
    if (r.firstLine.find("behind \"--\"") != std::string_view::npos) {
      EXPECT_EQ(misuse->text, std::string(r.firstLine) + "\n");
    }
  }
}

}  // namespace
}  // namespace vorn
