// The -F check on real files: what it lets through and what it refuses, with
// owners and modes set as another user would find them (chown needs root).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cmd/vorn/ssh_config_file.h"
#include "tests/support/temp_dir.h"

namespace vorn::testing {
namespace {

// The refusal's reason without the rule behind it, or "ok".
std::string verdict(const std::string& path) {
  const std::optional<std::string> refusal = sshConfigFileRefusal(path);
  if (!refusal) return "ok";
  const std::string& text = *refusal;
  // Every refusal ends with the same rule, so it is cut here and checked once below: `-F "": names
  // no file; vorn passes -F only...` becomes `-F "": names no file`. If the marker is absent, find
  // gives npos and substr keeps the whole text, so a reworded rule shows up as a mismatch.
  return text.substr(0, text.find("; vorn passes -F only"));
}

TEST(SshConfigFile, TakesOwnFilesAndDevNullAndRefusesTheRest) {
  const TempDir dir;  // 0700, the caller's
  const std::string own = dir.write("own", "Port 22\n", 0600);
  const std::string readable = dir.write("readable", "Port 22\n", 0644);
  const std::string groupWritable = dir.write("group", "Port 22\n", 0664);
  const std::string worldWritable = dir.write("world", "Port 22\n", 0606);
  // The umask can take write bits off a mode given at creation: under 022, 0664 would end up as
  // 0644 and the file would be accepted. chmod ignores the umask, so the modes under test are
  // exact.
  ASSERT_EQ(::chmod(groupWritable.c_str(), 0664), 0);
  ASSERT_EQ(::chmod(worldWritable.c_str(), 0606), 0);
  ASSERT_EQ(::symlink(own.c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
  const std::string inSub = dir.write("sub/config", "Port 22\n", 0600);
  ASSERT_EQ(::mkdir(dir.file("open").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.file("open").c_str(), 0777), 0);
  // The file itself is 0600, so only its directory can be the reason for a refusal.
  const std::string inOpen = dir.write("open/config", "Port 22\n", 0600);
  ASSERT_EQ(::mkdir(dir.file("sticky").c_str(), 01777), 0);
  // With the sticky bit, others may add entries but cannot remove or rename a file that they do
  // not own, which is why this directory passes where the plain 0777 one does not.
  ASSERT_EQ(::chmod(dir.file("sticky").c_str(), 01777), 0);
  const std::string inSticky = dir.write("sticky/config", "Port 22\n", 0600);
  // A link in the middle of a path, leading to a directory whose config is accepted when reached
  // directly.
  ASSERT_EQ(::symlink(dir.file("sub").c_str(), dir.file("sublink").c_str()), 0);

  const std::string q = "-F \"";
  EXPECT_EQ(verdict("/dev/null"), "ok");
  EXPECT_EQ(verdict(own), "ok");
  EXPECT_EQ(verdict(readable), "ok");
  EXPECT_EQ(verdict(inSub), "ok");
  EXPECT_EQ(verdict(inSticky), "ok");
  // Dot-dot, dot and doubled slashes are no reason to refuse, as long as what they lead through
  // passes.
  EXPECT_EQ(verdict(dir.path() + "/sub/../own"), "ok");
  EXPECT_EQ(verdict(dir.path() + "//./sub/config"), "ok");
  EXPECT_EQ(verdict(groupWritable), q + groupWritable + "\": may be written by others than its owner");
  EXPECT_EQ(verdict(worldWritable), q + worldWritable + "\": may be written by others than its owner");
  // The target is the accepted file "own", so the link alone causes the refusal.
  EXPECT_EQ(verdict(dir.file("link")),
            q + dir.file("link") + "\": \"" + dir.file("link") +
                "\" is a symbolic link, which could be pointed elsewhere once checked");
  // The reason names the component that is the link, not the whole path.
  EXPECT_EQ(verdict(dir.file("sublink") + "/config"),
            q + dir.file("sublink") + "/config\": \"" + dir.file("sublink") +
                "\" is a symbolic link, which could be pointed elsewhere once checked");
  EXPECT_EQ(verdict(dir.file("fifo")),
            q + dir.file("fifo") + "\": is not a regular file (ssh would read a pipe or a device as it comes)");
  EXPECT_EQ(verdict(dir.path()),
            q + dir.path() + "\": is not a regular file (ssh would read a pipe or a device as it comes)");
  EXPECT_EQ(verdict(inOpen), q + inOpen + "\": lies in \"" + dir.file("open") + "\", which others may write to");
  EXPECT_EQ(verdict(dir.file("missing")), q + dir.file("missing") + "\": no such file or directory");
  // A regular file used as a directory gets its own reason, distinct from a missing file.
  EXPECT_EQ(verdict(own + "/x"), q + own + "/x\": \"" + own + "\" is not a directory");
  EXPECT_EQ(verdict(""), "-F \"\": names no file");
  // The devices that a hostile word would name: /dev/stdin is a link, the
  // others devices; none is /dev/null by its name.
  EXPECT_EQ(verdict("/dev/stdin"),
            "-F \"/dev/stdin\": \"/dev/stdin\" is a symbolic link, which could be pointed elsewhere once checked");
  EXPECT_EQ(verdict("/dev/zero"),
            "-F \"/dev/zero\": is not a regular file (ssh would read a pipe or a device as it comes)");
  EXPECT_EQ(verdict("/dev/./null"),
            "-F \"/dev/./null\": is not a regular file (ssh would read a pipe or a device as it comes)");
  // A refusal says what vorn takes instead.
  EXPECT_NE(sshConfigFileRefusal(groupWritable)->find("; vorn passes -F only with /dev/null or a regular file owned by "
                                                      "you or root, in directories that only you or root can change"),
            std::string::npos);

  // Relative to the current directory.
  const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The working directory belongs to the whole process, so a descriptor on the old one is kept to
  // return to before later tests run.
  ASSERT_GE(back, 0);
  ASSERT_EQ(::chdir(dir.file("sub").c_str()), 0);
  EXPECT_EQ(verdict("config"), "ok");
  EXPECT_EQ(verdict("../own"), "ok");
  // The message quotes the path as it was given, not an absolute form of it.
  EXPECT_EQ(verdict("../group"), "-F \"../group\": may be written by others than its owner");
  ASSERT_EQ(::fchdir(back), 0);
  ::close(back);
}

TEST(SshConfigFile, RefusesWhatAnotherUserOwns) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const struct passwd* nobody = ::getpwnam("nobody");
  // getpwnam gives null when there is no such account, and the fields are read below.
  ASSERT_NE(nobody, nullptr);
  const TempDir dir;
  // Mode 0644 gives no write access to others, so ownership is the only ground for refusal.
  const std::string theirs = dir.write("theirs", "ProxyCommand touch /tmp/x\n", 0644);
  ASSERT_EQ(::chown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(::mkdir(dir.file("their_dir").c_str(), 0755), 0);
  const std::string mineInTheirs = dir.write("their_dir/config", "Port 22\n", 0600);
  // chown on a directory does not touch its entries: the config inside still belongs to the
  // caller, and only the directory is foreign.
  ASSERT_EQ(::chown(dir.file("their_dir").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  EXPECT_EQ(verdict(theirs), "-F \"" + theirs + "\": is owned by another user");
  EXPECT_EQ(verdict(mineInTheirs),
            "-F \"" + mineInTheirs + "\": lies in \"" + dir.file("their_dir") + "\", owned by another user");
}

}  // namespace
}  // namespace vorn::testing
