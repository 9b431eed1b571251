#include "cmd/vorn/install/install_script.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "cmd/vorn/sh_line.h"
#include "cmd/vorn/call/vornd_finder.h"

namespace vorn {
namespace {

// What both scripts share: the names, the checksum tool (the first whose
// sum of nothing is right, so that a tool that runs but prints something
// else is passed over) and the test of the install directory, the one the
// finder makes too (vornd_finder.h). set -f: the words of ls and of the
// tools are split, never globbed. Each script prints an empty line before
// its marker, so that a dotfile's last line without a newline cannot
// swallow it.
std::string prelude() {
  return "n=$1; m=vorn-install-$n; d=$HOME/" + std::string(kInstalledVorndDir) +
         "; f=$d/vornd; set -f; "
         "if test -z \"$HOME\"; then echo; echo \"$m\"; echo home none; exit 0; fi; "
         "e=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855; s=; "
         "for t in sha256sum \"shasum -a 256\" \"openssl dgst -sha256\" \"busybox sha256sum\"; do "
         "case \" $($t </dev/null 2>/dev/null) \" in *\" $e \"*) s=$t; break;; esac; done; "
         + std::string(installPlaceCheck());
}

std::string lineOf(const std::string& script, std::vector<std::string> words) {
  // The scripts are fixed and their words plain (hexadecimal, decimal):
  // only a fault in this file makes the line fail.
  std::optional<std::string> line = shLine(script, "vorn-install", words);
  if (!line) std::abort();
  return *line;
}

}  // namespace

std::string installMarker(std::string_view nonce) { return "vorn-install-" + std::string(nonce); }

std::string probeLine(std::string_view nonce) {
  static const std::string script =
      prelude() +
      "echo; echo \"$m\"; echo \"arch $(uname -m 2>/dev/null)\"; echo \"system $(uname -s 2>/dev/null)\"; "
      "echo \"elf $(od -An -tx1 -j4 -N2 /bin/sh 2>/dev/null)\"; "
      "echo \"tool ${s:-none}\"; if here; then echo dir ok; else for b in .local .local/lib .local/lib/vorn; do "
      "safe \"$HOME/$b\"; k=$?; if test $k -ne 0; then echo \"dir unsafe $b $k\"; break; fi; done; fi; "
      "if test -d \"$f\"; then echo place dir; "
      "elif test -f \"$f\" && test -x \"$f\" && test -n \"$s\"; then echo \"have $($s <\"$f\" 2>/dev/null)\"; "
      "else echo have none; fi; "
      "echo \"path $(command -v vornd 2>/dev/null)\"; echo end";
  return lineOf(script, {std::string(nonce)});
}

std::string uploadLine(std::string_view nonce, std::size_t size, std::string_view sha256) {
  // The copy is written under a name of its own (the nonce and the shell's
  // pid), checked, made executable, run once and renamed into place: a
  // rename is atomic, so a call or another install sees the old copy or the
  // new one, never a part. The trial run gets its frame on its input, where
  // a vornd that a forced command would start looks only without
  // SSH_ORIGINAL_COMMAND; sh mode runs "exit 7", so that only a vornd that
  // ran the frame ends with 7.
  static const std::string script =
      prelude() +
      "echo; echo \"$m\"; t=; fail() { if test -n \"$t\"; then rm -f \"$t\"; fi; echo \"fail $1\"; exit 0; }; "
      "test -n \"$s\" || fail tool; here || fail unsafe; if test -d \"$f\"; then fail place; fi; "
      "mkdir -p \"$HOME/.local/lib\" 2>/dev/null; mkdir -m 700 \"$d\" 2>/dev/null; test -d \"$d\" || fail write; "
      "here || fail unsafe; t=$d/.vornd-$n-$$; "
      "cat >\"$t\" 2>/dev/null || fail write; z=$(wc -c <\"$t\"); test $z -eq \"$2\" 2>/dev/null || fail short; "
      "case \" $($s <\"$t\" 2>/dev/null) \" in *\" $3 \"*) ;; *) fail sum;; esac; "
      "chmod 700 \"$t\" 2>/dev/null || fail write; "
      "(unset SSH_ORIGINAL_COMMAND; printf \"2:sh,6:exit 7,0:,\" | \"$t\" >/dev/null 2>&1); test $? = 7 || fail exec; "
      "mv -f \"$t\" \"$f\" 2>/dev/null || fail write; echo ok";
  return lineOf(script, {std::string(nonce), std::to_string(size), std::string(sha256)});
}

}  // namespace vorn
