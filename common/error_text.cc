#include "common/error_text.h"

#include <cctype>
#include <string.h>

namespace vorn {

std::string errorText(int code) {
  // strerrordesc_np gives the bare description, or null for an unknown number,
  // without the locale or the thread-unsafety of strerror.
  const char* description = strerrordesc_np(code);
  if (description == nullptr || *description == '\0') return "errno " + std::to_string(code);
  std::string text = description;
  text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace vorn
