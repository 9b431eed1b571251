// The remote command of a call that names no vornd: one sh line that runs
// the vornd the login's PATH finds (a distribution's package wins), else the
// one `vorn --install` put in the home, else says how to get one.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// Where `vorn --install` puts vornd on a host, relative to the login's home.
inline constexpr std::string_view kInstalledVorndDir = ".local/lib/vorn";

// What the line prints, to standard error, on a host with neither, and ends
// with 127, as a shell does for a command it cannot find.
inline constexpr std::string_view kVorndMissingLine =
    "vornd: not installed on this host (no vornd on the login PATH or in ~/.local/lib/vorn): vorn --install -- HOST puts one there, or call with --no-vornd";

// The one safety rule for the install place, as sh that defines the
// functions safe, fast and here (and needs "set -f"): here holds when
// ~/.local, ~/.local/lib and ~/.local/lib/vorn are each missing or a
// directory of the login's own (uid u, set by here unless fast held), no
// symbolic link, that neither group nor others may write to. fast is its
// quick path for a place that holds a copy, with one process instead of
// four. The install refuses a place where here fails, and the finder runs no
// copy from there.
std::string_view installPlaceCheck();

// The finder's sh script, for the line "sh -c 'SCRIPT' vornd WORD...":
// its arguments are vornd's.
std::string_view vorndFinderScript();

// The words ssh gets behind the host: the line's head ("sh -c '...'
// vornd"), then each frame word. ssh joins them with single blanks, so the
// text the login shell gets is shLine(vorndFinderScript(), "vornd",
// frameWords), and a call without frame words has one word, as before.
std::vector<std::string> vorndFinderCommand(std::span<const std::string> frameWords);

}  // namespace vorn
