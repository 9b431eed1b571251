// The signal masks read from a /proc/PID/status text, against a second
// reader written plainly: line by line, the first line named SigIgn and the
// first named SigCgt, each 1 to 16 lower-case hexadecimal digits behind
// blanks, the last line ended by a newline.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/signals.h"
#include "fuzz/fuzz_check.h"

namespace {

using vorn::fuzz::check;

std::optional<std::uint64_t> plainMask(const std::string& status, const std::string& name) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = status.find('\n', start);
    if (end == std::string::npos) return std::nullopt;
    const std::string line = status.substr(start, end - start);
    start = end + 1;
    if (line.rfind(name + ":", 0) != 0) continue;
    std::string value = line.substr(name.size() + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    if (value.empty() || value.size() > 16 || value.find_first_not_of("0123456789abcdef") != std::string::npos) {
      return std::nullopt;
    }
    return std::stoull(value, nullptr, 16);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string status(reinterpret_cast<const char*>(data), size);
  const std::optional<vorn::SignalDispositions> read = vorn::dispositionsFromStatus(status);
  const std::optional<std::uint64_t> ignored = plainMask(status, "SigIgn");
  const std::optional<std::uint64_t> caught = plainMask(status, "SigCgt");
  check(read.has_value() == (ignored && caught), "the masks are read where both lines are well formed");
  if (read) {
    check(read->ignored == *ignored, "the ignored mask is SigIgn's");
    check(read->caught == (*caught & ~*ignored), "the caught mask is SigCgt's, less what is ignored");
  }
  return 0;
}
