// The one line that reaches sh through any login shell.
//
// An ssh server runs the remote command text through the login's own shell,
// which may be any of bash, dash, zsh, ksh93, mksh, yash, posh, busybox sh,
// fish, tcsh, csh, rc or rbash. All of them hand the line
//
//   sh -c 'SCRIPT' NAME WORD...
//
// to sh unchanged, as long as SCRIPT holds no "'" (which ends the quote in
// every shell), no "!" (tcsh and csh expand it even inside single quotes),
// no backslash (fish and rc read escapes inside them) and no newline (the
// csh family ends the command there), and NAME and every WORD are plain: made
// of A-Za-z0-9_.,:/+%@- and not beginning with "%" (fish expands "%self").
// The text is for the line a call sends when the host's side is sh itself
// (a vornd finder, the bootstrap of an install, a decoder of words): build it
// here and nowhere else.
//
// The line does not begin with "exec", which a restricted shell (rbash, and
// any shell that refuses exec) refuses. bash, zsh, ksh93, yash, busybox sh
// and rbash run the last command of -c in their own place anyway; dash,
// mksh, posh, fish, tcsh, csh and rc wait for sh in one more process, about
// a fork's cost (no difference beside the noise of a call through a shared
// connection), and pass its exit status on: a signal that ends sh becomes
// their own status (128 + N; rc: 1), which matters only where no vornd
// turns the signal into 255 (--no-vornd).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn {

// A character that every login shell passes on as part of a plain word.
constexpr bool isShellPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_.,:/+%@-").find(c) != std::string_view::npos;
}

// Whether every login shell passes `word` on unchanged and as one word.
bool isShellPlainWord(std::string_view word);

// Why `script` cannot stand between the single quotes of the line: the first
// byte that some login shell would change or that ends the quote. Nothing
// when it can.
std::optional<std::string> shScriptFault(std::string_view script);

// "sh -c 'SCRIPT' NAME WORD...", with single blanks between the parts:
// `name` becomes the script's $0, the words its $1 and on. Nothing when the
// script has a fault or a part is not plain; a caller that encodes its words
// for the line checks them first, for a message of its own.
std::optional<std::string> shLine(std::string_view script, std::string_view name, std::span<const std::string> words);

}  // namespace vorn
