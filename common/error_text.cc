#include "common/error_text.h"

#include <cctype>

#include "common/platform/host.h"

namespace vorn {

std::string errorText(int code) {
  std::string text = platform::errorDescription(code);
  if (text.empty()) return "errno " + std::to_string(code);
  text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace vorn
