// A command started as its frame's settings say: in their directory, with
// their variables on top of the daemon's environment, and its program found
// on the PATH of that environment, from that directory.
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
// less the variables that `entries` ("NAME=VALUE") set, then those, each
// once, the last value of a name winning. The result points into `base` and
// into `storage`, which it fills.
std::vector<char*> environmentWith(char* const* base, std::span<const std::string_view> entries, std::string& storage);

// Starts argv as startProgram does, with the settings applied in the child:
// the directory first, so that "./run" and a relative PATH entry are taken
// from it, then the environment, whose PATH the program is searched on. A
// directory that cannot be entered fails with "cd DIR: reason", and nothing
// starts.
Result<StartedChild> startWithSettings(const std::vector<std::string>& argv, const CommandSettings& settings,
                                       SpawnOptions options);

}  // namespace vorn
