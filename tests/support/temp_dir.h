#pragma once

#include <string>
#include <string_view>

namespace vorn::testing {

// A directory made for one test and removed, with all it holds, at its end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Writes a file below the directory and returns its path.
  std::string write(std::string_view name, std::string_view contents, unsigned mode = 0644) const;

 private:
  std::string path_;
};

std::string readFile(const std::string& path);

}  // namespace vorn::testing
