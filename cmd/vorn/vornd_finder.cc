#include "cmd/vorn/vornd_finder.h"

#include <cstdlib>

#include "cmd/vorn/sh_line.h"

namespace vorn {

std::string_view vorndFinderScript() {
  // One test of the PATH and one of the file: the cost of a call stays that
  // of starting one more sh. "$@" goes on unchanged, with no word at all
  // when the frame comes on the input.
  static const std::string script =
      "if command -v vornd >/dev/null 2>&1; then exec vornd \"$@\"; fi; "
      "v=\"$HOME/" + std::string(kInstalledVorndDir) + "/vornd\"; "
      "if test -f \"$v\" && test -x \"$v\"; then exec \"$v\" \"$@\"; fi; "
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
