// What every ssh that vorn starts is given first, ahead of the user's own
// options and config: ssh keeps the first value it obtains for an option, so
// nothing the user's ssh config says can then send ssh to the background, run
// no command or another one, give it no input, run the config's LocalCommand
// or open its forwardings. scp pins its own ssh the same way.
#pragma once

#include <array>
#include <string_view>

namespace vorn {

inline constexpr std::array<std::string_view, 6> kPinnedSshOptions = {
    "-oForkAfterAuthentication=no", "-oSessionType=default",    "-oStdinNull=no",
    "-oRemoteCommand=none",         "-oPermitLocalCommand=no", "-oClearAllForwardings=yes",
};

}  // namespace vorn
