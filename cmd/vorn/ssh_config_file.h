// The config file that "-F FILE" names, checked before ssh reads it: ssh runs
// what a config file says (ProxyCommand, Match exec, LocalCommand), and for
// -F it checks neither the owner nor the mode, as it does for ~/.ssh/config.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// Nothing for "/dev/null" (no config at all), or for a regular file owned by
// the caller or root that nobody else may write, named by a path on which
// nobody else can change or swap anything. Otherwise the text of the
// refusal, the path included. Reads the file system (lstat): run it from
// main, not from the command-line parser.
std::optional<std::string> sshConfigFileRefusal(std::string_view path);

}  // namespace vorn
