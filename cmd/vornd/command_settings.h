// A command started as its frame's settings say, which every command is,
// with settings or without: in their directory, with their variables on top
// of the daemon's environment, and its program found on the PATH of that
// environment, from that directory.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "common/result.h"
#include "common/spawn.h"
#include "netstring/settings.h"

namespace vorn {

// The environment the command gets: `base` as childEnvironment leaves it,
// less the variables that `entries` name, then those that they set
// ("NAME=VALUE"), each once, the last entry of a name winning; an entry
// without "=" (which no frame can send) takes NAME away. The result points
// into `base` and into `storage`, which it fills.
std::vector<char*> environmentWith(char* const* base, std::span<const std::string_view> entries, std::string& storage);

// Starts argv with the settings applied in the child: the directory first,
// so that "./run" and a relative PATH entry are taken from it, then the
// environment, whose PATH the program is searched on. With a directory the
// command gets PWD as commandPwd names it (a variable of the settings by that
// name wins), or none where no path leads there. A directory that cannot be
// entered fails with "cd DIR: reason", and nothing starts.
Result<StartedChild> startCommand(const std::vector<std::string>& argv, const CommandSettings& settings,
                                  SpawnOptions options);

}  // namespace vorn
