// Finding a program by name, as both programs start their children.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vorn {

struct ProgramLookup {
  enum Outcome { found, notFound, foundRelative } outcome;
  std::string path;  // the file to execute when found
};

// A name holding a "/" is taken as it is. Any other name is looked up in the
// ":"-separated directories of pathList, an empty element meaning the current
// directory; a null or empty list holds no directory. The first candidate that
// `qualifies` wins; if it was found through a relative directory it is not
// used. "." and ".." are never found.
ProgramLookup findProgram(std::string_view name, const char* pathList,
                          const std::function<bool(const std::string&)>& qualifies);

// The real test for a candidate: it exists (links followed), is not a
// directory, and the effective user may execute it.
bool isExecutableFile(const std::string& path);

// findProgram over the PATH of this process's environment, with the launch
// failure's text when nothing may be started.
Result<std::string> lookUpProgram(std::string_view name);

}  // namespace vorn
