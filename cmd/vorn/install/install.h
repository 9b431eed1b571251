// vorn --install [ssh options] HOST: puts the vornd at hand for the host's
// architecture into ~/.local/lib/vorn/vornd there, through two ssh runs (a
// probe, then the upload on ssh's input), with no root and nothing fetched
// from anywhere but the client. A copy with the right bytes is left as it
// is and nothing is uploaded.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vorn {

struct InstallRequest {
  std::span<const std::string> sshArgs;  // ssh's own options, in order, before the host
  std::string_view host;
  std::optional<std::string_view> vorndDirectory;  // --vornd-dir, else the one beside the client
};

// Says in one line on standard output what it installed, or that the copy
// was there already, and yields 0; says in one line on standard error why
// nothing was installed and yields 1; yields ssh's status when ssh failed
// (ssh said why), 255 when a signal ended it. An Error is a failure of the
// client's own.
Result<int> installVornd(const InstallRequest& request);

}  // namespace vorn
