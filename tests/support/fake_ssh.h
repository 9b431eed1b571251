// What the client tests run vorn against: a fake ssh, and commands whose
// frame is far larger than a pipe holds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vorn::testing {

// Writes <dir>/<where>/ssh, a script that records its arguments in
// $out/args (each ended by a zero byte) and then runs `body`, with $out
// naming dir; returns the directory the script lies in.
inline std::string fakeSsh(const TempDir& dir, const std::string& body, const std::string& where = "bin") {
  dir.write(where + "/ssh",
            "#!/bin/sh\nPATH=/usr/bin:/bin\nout='" + dir.path() + "'\nprintf '%s\\0' \"$@\" > \"$out/args\"\n" + body +
                "\n",
            0755);
  return dir.file(where);
}

// "cat" and `words` words of 128 KiB less one byte each (the kernel's limit
// for one argument, less its zero), of the letters a, b, c, ... in turn.
inline std::vector<std::string> bigCommand(std::size_t words) {
  std::vector<std::string> command = {"cat"};
  for (std::size_t i = 0; i < words; ++i) command.emplace_back(128 * 1024 - 1, static_cast<char>('a' + i % 26));
  return command;
}

}  // namespace vorn::testing
