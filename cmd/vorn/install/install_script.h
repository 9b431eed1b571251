// The two sh scripts of `vorn --install`, each sent as one shLine() through
// the host's login shell, whatever that shell is:
//
//   probe   sh -c 'PROBE' vorn-install NONCE
//   upload  sh -c 'UPLOAD' vorn-install NONCE SIZE SHA256   (the vornd on its input)
//
// Each prints the line "vorn-install-NONCE" before its answer, so that what
// the login's dotfiles print in front of it is never read as an answer, and
// ends with 0 whatever the answer: the answer says what happened. Every
// check is made on the host, by the host's own tools: uname and od for the
// architecture, id and ls for the owner and mode of the install directory,
// one of sha256sum, shasum, openssl or busybox for the checksum.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// The line in front of the answer.
std::string installMarker(std::string_view nonce);

// The probe answers, one line each behind the marker:
//   arch MACHINE           uname -m
//   elf CLASS DATA         bytes 4 and 5 of /bin/sh, in hexadecimal
//   tool NAME | tool none  the first checksum tool that works
//   dir ok | dir unsafe PATH WHY   ~/.local, ~/.local/lib and ~/.local/lib/vorn
//                          are each missing or a directory of the user's own,
//                          no symbolic link, not writable by group or others;
//                          else the first that is not (.local, .local/lib or
//                          .local/lib/vorn) and why, installPlaceCheck's
//                          status: 1 another user's, 2 writable by group or
//                          others, 3 no directory, 5 a symbolic link
//   place dir | have SUM... | have none   the install place: a directory, an
//                          executable file and the tool's words for it, or nothing
//   path [PATH]            the vornd the login's PATH finds, if any
//   end
//   home none              (alone, instead of all of it) HOME is not set
std::string probeLine(std::string_view nonce);

// The upload answers one line behind the marker: "ok" once the copy is in
// place, or "fail WHY" with nothing left behind: tool, unsafe, place, home,
// write (a directory or the file could not be written), short (fewer bytes
// arrived than sent), sum (other bytes arrived), exec (the copy does not
// run there).
std::string uploadLine(std::string_view nonce, std::size_t size, std::string_view sha256);

}  // namespace vorn
