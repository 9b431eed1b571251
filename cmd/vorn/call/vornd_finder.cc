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
  static const std::string check =
      "safe() { if test -h \"$1\"; then return 5; fi; if test -e \"$1\"; then set -- $(ls -ldn \"$1\"); "
      "case $1 in d????w????* | d???????w?*) return 2;; d*) test \"$3\" = \"$u\";; *) return 3;; esac; fi; }; "
      "here() { u=$(id -u); safe \"$HOME/.local\" && safe \"$HOME/.local/lib\" && safe \"$HOME/" +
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
