#include "cmd/vorn/call/vornd_finder.h"

#include <cstdlib>

#include "cmd/vorn/sh_line.h"

namespace vorn {

std::string_view installPlaceCheck() {
  // ls -ldn: the mode and the numeric owner, in every sh's toolbox. safe's
  // status says why a directory fails, for the install to name it, at no
  // byte's cost to the finder's line: 1 another user's (test's own
  // failure), 2 writable by group or others, 3 no directory, 5 a symbolic
  // link; here passes the first failure's on.
  //
  // fast holds only where safe would hold for all three: each a directory
  // and no link, the login's own by test -O (the owner against the
  // effective uid, as id -u gives it), and the three modes from one ls. It
  // spares the call three processes of the four that here otherwise starts
  // (id and an ls for each directory); whatever it cannot tell (a sh without
  // test -O, blanks in HOME that split ls's line otherwise than into nine
  // words each, a place missing or refused) goes to safe, which decides.
  static const std::string check =
      "safe() { if test -h \"$1\"; then return 5; fi; if test -e \"$1\"; then set -- $(ls -ldn \"$1\"); "
      "case $1 in d????w????* | d???????w?*) return 2;; d*) test \"$3\" = \"$u\";; *) return 3;; esac; fi; }; "
      "fast() { set -- \"$HOME/.local\" \"$HOME/.local/lib\" \"$HOME/" + std::string(kInstalledVorndDir) +
      "\"; for h; do if test -h \"$h\"; then return 1; fi; "
      "test -d \"$h\" && test -O \"$h\" 2>/dev/null || return 1; done; set -- $(LC_ALL=C ls -ldn \"$@\" 2>/dev/null); test $# = 27 || return 1; "
      "for h in \"$1\" \"${10}\" \"${19}\"; do case $h in d????w????* | d???????w?*) return 1;; d*) ;; *) return 1;; esac; done; }; "
      "here() { if fast; then return 0; fi; u=$(id -u); safe \"$HOME/.local\" && safe \"$HOME/.local/lib\" && safe \"$HOME/" +
      std::string(kInstalledVorndDir) + "\"; }; ";
  return check;
}

std::string_view vorndFinderScript() {
  // One test of the PATH and one of the file: the cost of a call stays that
  // of starting one more sh; the install place is looked at only where a
  // copy is there to run. "$@" goes on unchanged, with no word at all
  // when the frame comes on the input.
  static const std::string script =
      "if command -v vornd >/dev/null 2>&1; then exec vornd \"$@\"; fi; "
      "v=\"$HOME/" + std::string(kInstalledVorndDir) + "/vornd\"; "
      "if test -f \"$v\" && test -x \"$v\"; then set -f; " + std::string(installPlaceCheck()) +
      "if here; then exec \"$v\" \"$@\"; fi; "
      "echo \"vornd: ~/" + std::string(kInstalledVorndDir) + "/vornd is not run: ~/.local, ~/.local/lib and ~/" +
      std::string(kInstalledVorndDir) + " must each be a directory of the login user, not a symbolic link, that no one else may write to\" >&2; "
      "exit 127; fi; "
      "echo \"" + std::string(kVorndMissingLine) + "\" >&2; exit 127";
  return script;
}

std::vector<std::string> vorndFinderCommand(std::span<const std::string> frameWords) {
  // Frame words are base64, every one of them plain; the script is fixed.
  // Neither can fail here but by a fault in this file.
  if (!shLine(vorndFinderScript(), "vornd", frameWords)) std::abort();
  std::vector<std::string> words = {*shLine(vorndFinderScript(), "vornd", {})};
  words.insert(words.end(), frameWords.begin(), frameWords.end());
  return words;
}

}  // namespace vorn
