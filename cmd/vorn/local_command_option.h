// ssh options that make the local ssh run a program of the caller's machine.
#pragma once

#include <optional>
#include <string_view>

namespace vorn {

// For the text of one "-o" option, the keyword as ssh documents it when the
// option would make ssh run a local program: ProxyCommand, LocalCommand and
// KnownHostsCommand but with the value none, XAuthLocation, and
// PermitLocalCommand but with the value no or false (it lets a LocalCommand
// of the ssh_config run); nothing for any other option.
// The keyword is read twice: as ssh's tokenizer reads it (up to a blank, "="
// or a closing quote, a double quote mark opening a quoted part anywhere in
// it), and with every quote mark dropped; either match refuses, in any case.
// A harmless value counts only when the option holds no quote mark at all,
// so that no spelling that any ssh takes can slip by; this may refuse a
// spelling that ssh would only reject itself.
std::optional<std::string_view> localCommandOption(std::string_view option);

}  // namespace vorn
