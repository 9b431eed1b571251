// ssh options that a call must not carry: those that make the local ssh run
// a program of the caller's machine, and those that make it run no command.
#pragma once

#include <optional>
#include <string_view>

namespace vorn {

struct RefusedOption {
  std::string_view keyword;  // as ssh documents it
  std::string_view why;      // the rest of the refusal, behind the keyword
};

// For the text of one "-o" option, why the client refuses it:
// - ProxyCommand, LocalCommand and KnownHostsCommand but with the value
//   none, XAuthLocation, and PermitLocalCommand but with the value no or
//   false (it lets a LocalCommand of the ssh_config run): a local program;
// - ForkAfterAuthentication but no or false, SessionType but default: ssh
//   would go to the background or run no command, as with -f, -N or -s.
// Nothing for any other option.
// The keyword is read twice: as ssh's tokenizer reads it (up to a blank, "="
// or a closing quote, a double quote mark opening a quoted part anywhere in
// it), and with every quote mark dropped; either match refuses, in any case.
// A harmless value counts only when the option holds no quote mark at all,
// so that no spelling that any ssh takes can slip by; this may refuse a
// spelling that ssh would only reject itself.
std::optional<RefusedOption> refusedSshOption(std::string_view option);

}  // namespace vorn
