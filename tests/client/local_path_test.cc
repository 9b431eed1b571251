// The one rule for local paths and sockets, on real files: owners and modes
// set as another user would leave them (chown needs root), links and ".."
// followed as the kernel does, /proc refused; then by effect through the
// real vorn and ssh: a socket of another user's that counts its connections
// is never reached, and the everyday values pass.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "cmd/vorn/ssh/local_path.h"
#include "common/unique_fd.h"
#include "tests/support/process_runner.h"
#include "tests/support/temp_dir.h"

namespace vorn::testing {
namespace {

// The refusal's reason without the rule behind it, or "ok".
std::string verdict(LocalPathUse use, const std::string& path, SshExpands expands = SshExpands::nothing,
                    std::string_view host = "h") {
  // The option is given the made-up name "-x", so each refusal wanted below begins with it. The
  // host word matters only where the path holds "%h".
  const std::optional<std::string> refusal = localPathRefusal({"-x", path, use, expands}, host);
  if (!refusal) return "ok";
  // The rule starts at "; vorn passes". A refusal without those words is kept whole, since find
  // then gives npos and substr takes everything.
  return refusal->substr(0, refusal->find("; vorn passes"));
}

// Leaves the expansion at "nothing", so "~" and "%" in a config file's path get no replacement
// before the check.
std::string config(const std::string& path) { return verdict(LocalPathUse::configFile, path); }

// 65534 stands in where the password database has no entry of that name. The caller needs only a
// uid that is neither its own nor root's.
uid_t nobody() {
  const struct passwd* entry = ::getpwnam("nobody");
  return entry == nullptr ? 65534 : entry->pw_uid;
}

// A listening socket at `path`; the connections it has had are counted by
// accepting without waiting.
struct CountingSocket {
  UniqueFd fd;
  // SOCK_NONBLOCK is what lets connections() end: with nobody waiting, accept4 fails at once
  // instead of blocking the test.
  explicit CountingSocket(const std::string& path) : fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and at most its size less one is copied, so the name always ends in a
    // NUL. A longer path would be cut short here without an error.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    // bind makes the socket file at `path`, which must not exist yet. EXPECT is used because
    // ASSERT returns from its function, which a constructor does not allow.
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    // The kernel completes connections up to this backlog without an accept, so one made during a
    // check waits in the queue until connections() counts it.
    EXPECT_EQ(::listen(fd.get(), 16), 0);
  }
  // Counts by emptying the queue, so a second call tells only of connections made since the first.
  // Any failure of accept4 ends the count, not just an empty queue.
  int connections() {
    int count = 0;
    while (true) {
      const int accepted = ::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted < 0) return count;
      ::close(accepted);
      ++count;
    }
  }
};

// Builds one tree in a private directory, then puts each path to the config file rule. Every entry
// belongs to the caller, so modes, file types and the way through links decide here; owners have
// their own test below.
TEST(LocalPath, ConfigFilesOfTheCallersAndDevNullPassTheRestIsRefused) {
  const TempDir dir;  // 0700, the caller's
  const std::string own = dir.write("own", "Port 22\n", 0600);
  const std::string groupWritable = dir.write("group", "Port 22\n", 0664);
  // chmod is not subject to the umask, which may take bits from a mode given at creation: 0664
  // under umask 022 would become 0644, and the file would no longer be group-writable.
  ASSERT_EQ(::chmod(groupWritable.c_str(), 0664), 0);
  ASSERT_EQ(::symlink(own.c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", dir.file("null").c_str()), 0);
  ASSERT_EQ(::symlink("/proc/self/cmdline", dir.file("proc").c_str()), 0);
  // Opening a pipe for reading waits for a writer, so a check that simply opened the path would
  // hang on this one.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
  const std::string inSub = dir.write("sub/config", "Port 22\n", 0600);
  ASSERT_EQ(::mkdir(dir.file("open").c_str(), 0777), 0);
  // Under umask 022 the mkdir above leaves 0755, which others may not write to, so the full mode
  // is set again.
  ASSERT_EQ(::chmod(dir.file("open").c_str(), 0777), 0);
  const std::string inOpen = dir.write("open/config", "Port 22\n", 0600);
  // With the sticky bit others may add names here but not rename or remove the caller's file. So a
  // file that already exists in it passes, unlike the one in "open".
  ASSERT_EQ(::mkdir(dir.file("sticky").c_str(), 01777), 0);
  ASSERT_EQ(::chmod(dir.file("sticky").c_str(), 01777), 0);
  const std::string inSticky = dir.write("sticky/config", "Port 22\n", 0600);
  ASSERT_EQ(::symlink(dir.file("sub").c_str(), dir.file("sublink").c_str()), 0);
  // LINK/.. is the link target's parent, as the kernel reads it: here the
  // open directory, not `dir`.
  ASSERT_EQ(::symlink(dir.file("open/deeper").c_str(), dir.file("toopen").c_str()), 0);
  // The link above was made before its target, which symlink allows. The target must exist by the
  // time a path goes through it.
  ASSERT_EQ(::mkdir(dir.file("open/deeper").c_str(), 0700), 0);
  // A file of the caller's under the same name as `own`. Dropping "toopen/.." as mere text would
  // lead to `own`, which passes; following the link leads here, and the open directory is the
  // reason to refuse.
  dir.write("open/own", "Port 22\n", 0600);

  const std::string q = "-x \"";
  struct Case {
    std::string path;
    std::string want;
  };
  // A refusal quotes the path as given first. Where the fault lies elsewhere on the way, that
  // place is quoted after it: for own + "/x" the second name is `own`, the file used as a
  // directory.
  const Case cases[] = {
      {"/dev/null", "ok"},
      {own, "ok"},
      {inSub, "ok"},
      {inSticky, "ok"},
      {dir.file("link"), "ok"},  // a link of the caller's, in the caller's directory, to a file of theirs
      {dir.file("null"), "ok"},
      {dir.file("sublink") + "/config", "ok"},
      {dir.path() + "/sub/../own", "ok"},
      {dir.path() + "//./sub/config", "ok"},
      {dir.file("toopen") + "/../own", q + dir.file("toopen") + "/../own\": lies in \"" + dir.file("open") +
                                           "\", which others may write to"},
      {groupWritable, q + groupWritable + "\" may be written by others than its owner"},
      {dir.file("fifo"), q + dir.file("fifo") + "\" is not a regular file (ssh would read a pipe or a device as it comes)"},
      {dir.path(), q + dir.path() + "\" is not a regular file (ssh would read a pipe or a device as it comes)"},
      {inOpen, q + inOpen + "\": lies in \"" + dir.file("open") + "\", which others may write to"},
      {dir.file("missing"), q + dir.file("missing") + "\": no such file or directory"},
      {own + "/x", q + own + "/x\": \"" + own + "\": not a directory"},
      {"", q + "\": names no file"},
      {"~/x", q + "~/x\": begins with \"~\", which ssh does not read as your home here: give the whole path"},
      // What the kernel makes up for each reader, or another user's process decides.
      {"/dev/stdin", q + "/dev/stdin\": lies in \"/proc\", whose files the kernel makes up for each reader"},
      {"/dev/fd/0", q + "/dev/fd/0\": lies in \"/proc\", whose files the kernel makes up for each reader"},
      {"/proc/1/cmdline", q + "/proc/1/cmdline\": lies in \"/proc\", whose files the kernel makes up for each reader"},
      {dir.file("proc"), q + dir.file("proc") + "\": lies in \"/proc\", whose files the kernel makes up for each reader"},
      {"/sys/kernel/mm/transparent_hugepage/enabled",
       q + "/sys/kernel/mm/transparent_hugepage/enabled\": lies in \"/sys\", whose files the kernel makes up for each reader"},
      {"/dev/zero", q + "/dev/zero\" is not a regular file (ssh would read a pipe or a device as it comes)"},
  };
  for (const Case& c : cases) EXPECT_EQ(config(c.path), c.want) << c.path;
  // The refusal says what vorn takes instead.
  EXPECT_NE(localPathRefusal({"-F", groupWritable, LocalPathUse::configFile}, "h")
                ->find("; vorn passes -F only with /dev/null or a regular file owned by you or root, in directories "
                       "that only you or root can change"),
            std::string::npos);

  // Relative to the current directory.
  const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The old directory is kept as a descriptor, so the way back does not depend on its name.
  ASSERT_GE(back, 0);
  // The current directory belongs to the whole process. The checks up to fchdir are EXPECTs, so a
  // failing one does not leave later tests in "sub".
  ASSERT_EQ(::chdir(dir.file("sub").c_str()), 0);
  EXPECT_EQ(config("config"), "ok");
  EXPECT_EQ(config("../own"), "ok");
  // A relative path is quoted as given and then, in brackets, as the whole path it led to, here
  // one step up from "sub".
  EXPECT_EQ(config("../group"), "-x \"../group\" (\"" + groupWritable + "\") may be written by others than its owner");
  ASSERT_EQ(::fchdir(back), 0);
  ::close(back);
}

// Puts similar paths to different uses: a missing name may pass if only the caller could make it,
// while an existing one must be of the kind that the use asks for.
TEST(LocalPath, SocketsFilesAndKnownHostsByUse) {
  const TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("masters").c_str(), 0700), 0);
  // A real listening socket, so that the accepted case finds the right file type and the count at
  // the end can show whether the check connected.
  CountingSocket own(dir.file("masters/own"));
  const std::string key = dir.write("key", "secret\n", 0600);
  // Holds the forms a known-hosts file may have: comment, blank line, plain host list, hashed host
  // and marked authority. All must be read as such for the file to pass.
  const std::string knownHostsFile =
      dir.write("known_hosts",
                "# a comment\n\n[127.0.0.1]:2222,host ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGx0c3R1ZmY comment\n"
                "|1|c2FsdA==|aGFzaA== ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTY\n"
                "@cert-authority *.example ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGx0c3R1ZmY\n",
                0600);
  const std::string authorized =
      dir.write("authorized_keys", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGx0c3R1ZmY me@here\n", 0600);
  // The harder lookalike: "restrict" stands where a host name would, followed by a key type and a
  // key, so the line has the shape of a known-hosts entry and must still be refused.
  const std::string restricted =
      dir.write("restricted", "restrict ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGx0c3R1ZmY me@here\n", 0600);
  // An empty file is refused for known hosts, though a missing one in the same directory passes.
  const std::string empty = dir.write("empty", "", 0600);
  ASSERT_EQ(::mkdir(dir.file("sticky").c_str(), 01777), 0);
  ASSERT_EQ(::chmod(dir.file("sticky").c_str(), 01777), 0);
  const std::string q = "-x \"";
  using enum LocalPathUse;
  const SshExpands tokens = SshExpands::tildeAndTokens;
  struct Case {
    LocalPathUse use;
    std::string path;
    SshExpands expands;
    std::string want;
  };
  // The directory decides for names that do not exist yet: "%C" passes in "masters" (0700) and is
  // refused in "sticky" (01777). "%%C" is no token but the literal name "%C".
  const Case cases[] = {
      {socket, dir.file("masters/own"), tokens, "ok"},
      {socket, dir.file("masters/%C"), tokens, "ok"},  // made per connection, in a directory of the caller's alone
      {socket, dir.file("masters/new"), tokens, "ok"},
      {socket, dir.file("masters/%%C"), tokens, "ok"},
      {socket, key, tokens, q + key + "\" is not a socket"},
      {socket, dir.file("sticky/%C"), tokens,
       q + dir.file("sticky/%C") + "\": its last part holds a % token, and others may write to \"" + dir.file("sticky") +
           "\", where they could make that name"},
      {socket, dir.file("sticky/new"), tokens,
       q + dir.file("sticky/new") + "\" does not exist, and others may write to \"" + dir.file("sticky") +
           "\", where they could make it"},
      {socket, dir.file("%h/x"), tokens,
       q + dir.file("%h/x") + "\": holds \"%h\" before its last part, where ssh would fill in a directory vorn cannot check"},
      {socket, dir.file("m-%Z"), tokens, q + dir.file("m-%Z") + "\": holds \"%Z\", which is no token ssh fills in here"},
      {socket, dir.file("m-${X}"), tokens,
       q + dir.file("m-${X}") + "\": holds \"$\", which ssh may read as an environment variable: give the path itself"},
      {readFile, key, SshExpands::tilde, "ok"},
      {readFile, dir.file("missing"), SshExpands::tilde, "ok"},  // ssh finds none, and none can appear
      {readFile, dir.file("sticky/missing"), SshExpands::tilde,
       q + dir.file("sticky/missing") + "\" does not exist, and others may write to \"" + dir.file("sticky") +
           "\", where they could make it"},
      // A directory on the way that does not exist: whoever may write where it would be could make it.
      {readFile, dir.file("nodir/key"), SshExpands::tilde, "ok"},
      {readFile, dir.file("sticky/nodir/key"), SshExpands::tilde,
       q + dir.file("sticky/nodir/key") + "\" (\"" + dir.file("sticky/nodir") + "\") does not exist, and others may write to \"" +
           dir.file("sticky") + "\", where they could make it"},
      {readFile, dir.file("k%h"), SshExpands::tilde,
       q + dir.file("k%h") + "\": holds \"%\", which ssh may read as a token here: give the path without it"},
      {readFile, "~otheruser/key", SshExpands::tilde, q + "~otheruser/key\": names another home (~NAME): give the whole path"},
      {knownHosts, "/dev/null", tokens, "ok"},
      {knownHosts, knownHostsFile, tokens, "ok"},
      {knownHosts, dir.file("new_known_hosts"), tokens, "ok"},
      {knownHosts, authorized, tokens,
       q + authorized + "\" is not a known-hosts file with a key, and ssh could add a host key to it"},
      {knownHosts, restricted, tokens,
       q + restricted + "\" is not a known-hosts file with a key, and ssh could add a host key to it"},
      {knownHosts, empty, tokens, q + empty + "\" is not a known-hosts file with a key, and ssh could add a host key to it"},
  };
  for (const Case& c : cases) EXPECT_EQ(verdict(c.use, c.path, c.expands), c.want) << c.path;
  // %h comes from the host word: one with a "/" would move the path.
  EXPECT_EQ(verdict(socket, dir.file("masters/%h"), tokens, "../../x"),
            q + dir.file("masters/%h") + "\": holds \"%h\", and the host word holds \"/\", which ssh would put into the path");
  // The same host word does no harm with "%C", which ssh fills with a hash in hex digits, so no
  // "/" can come from it.
  EXPECT_EQ(verdict(socket, dir.file("masters/%C"), tokens, "../../x"), "ok");
  // The check accepted this socket above, and still must not have connected to it.
  EXPECT_EQ(own.connections(), 0);
}

// Home and host are fixed at "/home/me" and "h", so the wanted texts do not depend on who runs the
// test.
TEST(LocalPath, ReadsTildeAndTokensAsSsh) {
  const auto read = [](std::string value, SshExpands expands, LocalPathUse use = LocalPathUse::socket) {
    const std::variant<SshPathText, std::string> got = readSshPath({"-x", value, use, expands}, "/home/me", "h");
    if (const std::string* why = std::get_if<std::string>(&got)) return "refused: " + *why;
    const SshPathText& text = std::get<SshPathText>(got);
    // When the last part varies, the path holds only the directory in front of it: "~/.ssh/cm-%C"
    // gives "/home/me/.ssh (varies)", and "cm-%C" without a directory gives ".".
    return text.path + (text.lastPartVaries ? " (varies)" : "");
  };
  const SshExpands tokens = SshExpands::tildeAndTokens;
  EXPECT_EQ(read("~/.ssh/cm-%C", tokens), "/home/me/.ssh (varies)");
  EXPECT_EQ(read("~", tokens), "/home/me");
  EXPECT_EQ(read("%d/.ssh/s", tokens), "/home/me/.ssh/s");
  EXPECT_EQ(read("/a/100%%", tokens), "/a/100%");
  EXPECT_EQ(read("/a/%r@%h:%p", tokens), "/a (varies)");
  EXPECT_EQ(read("cm-%C", tokens), ". (varies)");
  // "%d" is the home directory and is taken only at the start of the value, as two cases above;
  // behind "/a" it is refused.
  EXPECT_EQ(read("/a%d", tokens), "refused: holds \"%d\", which is no token ssh fills in here");
  EXPECT_EQ(read("/a/x%", tokens), "refused: holds \"%\", which is no token ssh fills in here");
  EXPECT_EQ(read("~/k", SshExpands::tilde), "/home/me/k");
  EXPECT_EQ(read("~/k", SshExpands::nothing), "refused: begins with \"~\", which ssh does not read as your home here: give the whole path");
  // -F: ssh reads its name as it stands.
  EXPECT_EQ(read("/a/100%", SshExpands::nothing, LocalPathUse::configFile), "/a/100%");
}

TEST(LocalPath, RefusesWhatAnotherUserOwns) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const uid_t other = nobody();
  const TempDir dir;
  const std::string theirs = dir.write("theirs", "ProxyCommand touch /tmp/x\n", 0644);
  ASSERT_EQ(::chown(theirs.c_str(), other, other), 0);
  // Mode 0755 keeps others from writing, so the directory's owner is the only ground for the
  // refusal.
  ASSERT_EQ(::mkdir(dir.file("their_dir").c_str(), 0755), 0);
  const std::string mineInTheirs = dir.write("their_dir/config", "Port 22\n", 0600);
  ASSERT_EQ(::chown(dir.file("their_dir").c_str(), other, other), 0);
  // The target is the caller's own private file, which would pass by itself, so the refusal can
  // come only from the link's owner.
  ASSERT_EQ(::symlink(dir.write("mine", "Port 22\n", 0600).c_str(), dir.file("their_link").c_str()), 0);
  // lchown changes the link itself. chown would follow it and give away "mine" instead.
  ASSERT_EQ(::lchown(dir.file("their_link").c_str(), other, other), 0);
  ASSERT_EQ(::mkdir(dir.file("masters").c_str(), 0700), 0);
  CountingSocket socket(dir.file("masters/theirs"));
  // Only the file's owner changes. The listening descriptor stays with this process, so
  // connections to the socket can still be counted.
  ASSERT_EQ(::chown(dir.file("masters/theirs").c_str(), other, other), 0);
  EXPECT_EQ(config(theirs), "-x \"" + theirs + "\" is owned by another user");
  EXPECT_EQ(config(mineInTheirs), "-x \"" + mineInTheirs + "\": lies in \"" + dir.file("their_dir") + "\", owned by another user");
  EXPECT_EQ(config(dir.file("their_link")),
            "-x \"" + dir.file("their_link") + "\": \"" + dir.file("their_link") + "\" is a symbolic link of another user's");
  EXPECT_EQ(verdict(LocalPathUse::socket, dir.file("masters/theirs")),
            "-x \"" + dir.file("masters/theirs") + "\" is a socket of another user's, who would read what ssh sends");
  // The refusal must come from looking at the file alone: a connection made first would already
  // have reached the other user's socket.
  EXPECT_EQ(socket.connections(), 0);
}

}  // namespace
}  // namespace vorn::testing
