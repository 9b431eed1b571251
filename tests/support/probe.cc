// A child for the process tests: reports what it was started with on its
// standard output, one item a line, byte strings in hexadecimal.
//   arg <hex>      each argument, argument 0 first
//   env <hex>      each environment entry, in order
//   fd <n>         each open descriptor
//   sigign <hex>   the ignored-signal mask of /proc/self/status
//   sigblk <hex>   the blocked-signal mask
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <string>

extern char** environ;

namespace {

std::string hex(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0xf]);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string report;
  for (int i = 0; i < argc; ++i) report += "arg " + hex(argv[i]) + "\n";
  for (char** e = environ; *e != nullptr; ++e) report += "env " + hex(*e) + "\n";
  if (DIR* fds = opendir("/proc/self/fd")) {
    const int own = dirfd(fds);
    while (dirent* entry = readdir(fds)) {
      if (entry->d_name[0] == '.' || std::stoi(entry->d_name) == own) continue;
      report += std::string("fd ") + entry->d_name + "\n";
    }
    closedir(fds);
  }
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigIgn:", 0) == 0) report += "sigign " + line.substr(line.find_first_not_of(" \t", 7)) + "\n";
    if (line.rfind("SigBlk:", 0) == 0) report += "sigblk " + line.substr(line.find_first_not_of(" \t", 7)) + "\n";
  }
  std::cout << report << std::flush;
  return 0;
}
