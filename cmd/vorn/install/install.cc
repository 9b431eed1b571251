#include "cmd/vorn/install/install.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include "cmd/vorn/install/install_answer.h"
#include "cmd/vorn/install/install_script.h"
#include "cmd/vorn/call/remote_invocation.h"
#include "cmd/vorn/sh_line.h"
#include "cmd/vorn/typed_command.h"
#include "cmd/vorn/install/vornd_at_hand.h"
#include "common/child_watch.h"
#include "common/diagnostics.h"
#include "common/platform/host.h"
#include "common/platform/pipes.h"
#include "common/program_search.h"
#include "common/quote.h"
#include "common/spawn.h"
#include "common/version.h"

namespace vorn {
namespace {

constexpr std::string_view kPlace = "~/.local/lib/vorn/vornd";

// 16 hexadecimal digits no dotfile can guess.
Result<std::string> makeNonce() {
  unsigned char bytes[8];
  Result<std::size_t> filled = platform::fillRandom(bytes, sizeof bytes);
  if (!filled) return filled.error();
  std::string nonce;
  for (const unsigned char b : bytes) {
    nonce.push_back("0123456789abcdef"[b >> 4]);
    nonce.push_back("0123456789abcdef"[b & 0xf]);
  }
  return nonce;
}

// An anonymous file, close-on-exec: what ssh reads (the upload). A file,
// not a pipe: ssh never waits for the client to write.
Result<UniqueFd> anonymousFile(std::string_view contents) {
  Result<UniqueFd> opened = platform::openAnonymousFile();
  if (!opened) return opened.error();
  UniqueFd fd = std::move(*opened);
  std::string_view left = contents;
  while (!left.empty()) {
    const ssize_t n = ::write(fd.get(), left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errnoError("write the upload", errno);
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) return errnoError("lseek", errno);
  return fd;
}

struct SshRun {
  int status = 0;  // ssh's exit status, 255 for a signal
  std::string output;
};

// ssh -T [OPTION]... HOST LINE, with `input` as its standard input and a
// pipe as its standard output, read while ssh runs and kept only from the
// marker on (AnswerReader): whatever the login's dotfiles print costs no
// memory. Its standard error is the client's, so that ssh's own messages
// (and the dotfiles') reach the user. A process that ssh left behind holding
// the pipe does not hold the install up: once ssh has ended, what the pipe
// holds is read and the rest let go.
Result<SshRun> runSsh(const InstallRequest& request, const std::string& line, int input, const std::string& marker) {
  Result<std::string> sshPath = lookUpProgram("ssh");
  if (!sshPath) return sshPath.error();
  std::vector<std::string> sshCmd = sshWords(*sshPath, request.sshArgs, 0);
  sshCmd.emplace_back(request.host);
  sshCmd.push_back(line);

  Result<platform::PipeEnds> ends = platform::openPipe();
  if (!ends) return ends.error();
  UniqueFd readEnd = std::move(ends->readEnd);
  UniqueFd writeEnd = std::move(ends->writeEnd);
  // The child's standard output is the caller's: it becomes the pipe for
  // the start alone, and the client's own is back before anything else.
  UniqueFd saved(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
  if (!saved) return errnoError("dup standard output", errno);
  if (::dup2(writeEnd.get(), STDOUT_FILENO) < 0) return errnoError("dup2", errno);
  Result<StartedChild> ssh = startWatchedProgramAt(*sshPath, sshCmd, {.stdinFd = input, .endWithParent = true});
  const int restored = ::dup2(saved.get(), STDOUT_FILENO);
  if (restored < 0) return errnoError("dup2", errno);
  if (!ssh) return ssh.error();
  writeEnd.reset();
  ChildWatch watch(std::move(*ssh));
  AnswerReader reader(marker);
  char chunk[65536];
  bool ended = false;
  while (true) {
    if (!ended) {
      pollfd fds[1] = {{.fd = readEnd.get(), .events = POLLIN, .revents = 0}};
      Result<bool> done = watch.poll(fds);
      if (!done) return done.error();
      if (*done) {
        ended = true;
        // What ssh wrote is in the pipe: read it without waiting for others.
        if (::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK) != 0) return errnoError("fcntl", errno);
      } else if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        continue;
      }
    }
    const ssize_t n = ::read(readEnd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && ended) break;
    if (n < 0) return errnoError("read ssh's output", errno);
    if (n == 0) break;
    reader.add(std::string_view(chunk, static_cast<std::size_t>(n)));
  }
  Result<int> status = watch.wait();
  if (!status) return status.error();
  const int code = childExitCode(*status);
  return SshRun{code == -1 ? 255 : code, reader.text()};
}

std::string hostName(std::string_view host) { return isShellPlainWord(host) ? std::string(host) : quote(host); }

int refuse(const std::string& text) {
  diagnose("vorn", text);
  return 1;
}

// No answer behind the marker: ssh's own failure (it said why), or a host
// where no sh ran the script.
int noAnswer(const SshRun& run, const std::string& host) {
  if (run.status != 0) return run.status;
  return refuse(host + " gave no answer to the install (is sh on the login's PATH?); nothing was installed");
}

std::string unsafeDirectory(const std::string& host) {
  return host + ": ~/.local/lib/vorn is not safe to install into: it, ~/.local and ~/.local/lib must each be a " +
         "directory of the login's own, not a symbolic link, that no one else may write to; nothing was installed";
}

// The directory the probe named, why it is unsafe, and, where a chmod
// mends it, that chmod as a command to type here: through the host's own
// sh, as the install's own ssh options reach the host.
std::string unsafeDirectoryNamed(const std::string& host, const ProbeAnswer& answer, const InstallRequest& request) {
  if (answer.unsafePath.empty()) return unsafeDirectory(host);
  const std::string directory = "~/" + answer.unsafePath;
  const std::string none = "; nothing was installed";
  if (answer.unsafeWhy == "link") {
    return host + ": " + directory + " is a symbolic link, which could be pointed elsewhere: vornd goes only into " +
           "directories of the login's own" + none;
  }
  if (answer.unsafeWhy == "owner") return host + ": " + directory + " belongs to another user, who could replace vornd" + none;
  if (answer.unsafeWhy == "type") return host + ": " + directory + " is not a directory" + none;
  std::vector<std::string_view> words = {"vorn", "--no-vornd"};
  words.insert(words.end(), request.sshArgs.begin(), request.sshArgs.end());
  words.insert(words.end(), {"--", request.host, "chmod", "go-w", answer.unsafePath});
  const std::optional<std::string> mend = typedCommand(words);
  return host + ": " + directory + " may be written by others than its owner, who could replace vornd: " +
         (mend ? *mend : "chmod go-w " + directory + " on the host") + " mends it" + none;
}

std::string uploadFailure(std::string_view why, const std::string& host) {
  const std::string none = "; nothing was installed";
  if (why == "tool") return host + " has no sha256sum, shasum, openssl or busybox sha256sum to check the upload" + none;
  if (why == "unsafe") return unsafeDirectory(host);
  if (why == "place") return host + ": " + std::string(kPlace) + " is a directory" + none;
  if (why == "home") return host + ": HOME is not set for the login" + none;
  if (why == "write") {
    return host + ": the home cannot hold vornd: writing in ~/.local/lib/vorn failed (read-only, full or over quota?)" +
           none;
  }
  if (why == "short") {
    return host + ": the home cannot hold vornd: fewer bytes arrived in ~/.local/lib/vorn than were sent (full or " +
           "over quota?)" + none;
  }
  if (why == "sum") return host + ": the copy that arrived in ~/.local/lib/vorn has other bytes than were sent" + none;
  if (why == "exec") {
    return host + ": the home cannot hold an executable: vornd in ~/.local/lib/vorn does not run there (mounted " +
           "noexec?)" + none;
  }
  return host + " gave an answer the install does not know: " + quote(why) + none;
}

}  // namespace

Result<int> installVornd(const InstallRequest& request) {
  const std::string host = hostName(request.host);
  Result<std::string> directory = vorndDirectory(request.vorndDirectory);
  if (!directory) return directory.error();
  Result<std::string> nonce = makeNonce();
  if (!nonce) return nonce.error();
  const std::string marker = installMarker(*nonce);

  UniqueFd nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!nothing) return errnoError("open /dev/null", errno);
  Result<SshRun> probe = runSsh(request, probeLine(*nonce), nothing.get(), marker);
  if (!probe) return probe.error();
  const std::optional<ProbeAnswer> answer = parseProbeAnswer(probe->output, marker);
  if (!answer) return noAnswer(*probe, host);
  if (!answer->homeSet) return refuse(uploadFailure("home", host));

  // vornd is a Linux program; --no-vornd needs nothing on the host.
  if (const std::string system = systemWithoutVornd(answer->machine); !system.empty()) {
    return refuse(host + " runs " + system + ", where vornd does not run; call it with --no-vornd, which needs " +
                  "nothing installed; nothing was installed");
  }
  // Nothing is written on the host before the client has what fits it.
  const std::string architecture = debianArchitecture(answer->machine);
  Result<std::optional<VorndAtHand>> atHand = findVorndAtHand(*directory, architecture);
  if (!atHand) return refuse(atHand.error().text());
  if (!*atHand) {
    return refuse("no vornd for " + architecture + " at hand; looked for " + *directory + "/vornd-" + architecture +
                  " (--vornd-dir DIR names another directory)");
  }
  const VorndAtHand& vornd = **atHand;
  if (!answer->toolFound) return refuse(uploadFailure("tool", host));
  if (!answer->directorySafe) return refuse(unsafeDirectoryNamed(host, *answer, request));
  if (answer->placeIsDirectory) return refuse(uploadFailure("place", host));

  const std::string what = "vornd " + std::string(kVersion) + " (" + architecture + ")";
  const std::string shadow =
      answer->pathVornd.empty() ? "" : "; the login PATH's " + answer->pathVornd + " runs first";
  if (answer->installedSha256 == vornd.sha256) {
    return writeStandardStream(STDOUT_FILENO,
                               "vorn: " + what + " is already in " + std::string(kPlace) + " on " + host + shadow +
                                   "\n") == 0
               ? 0
               : 1;
  }

  Result<UniqueFd> upload = anonymousFile(vornd.bytes);
  if (!upload) return upload.error();
  Result<SshRun> sent = runSsh(request, uploadLine(*nonce, vornd.bytes.size(), vornd.sha256), upload->get(), marker);
  if (!sent) return sent.error();
  const std::optional<std::string> outcome = parseUploadAnswer(sent->output, marker);
  if (!outcome) return noAnswer(*sent, host);
  if (*outcome != "ok") return refuse(uploadFailure(*outcome, host));
  return writeStandardStream(STDOUT_FILENO, "vorn: installed " + what + " in " + std::string(kPlace) + " on " + host +
                                                shadow + "\n") == 0
             ? 0
             : 1;
}

}  // namespace vorn
