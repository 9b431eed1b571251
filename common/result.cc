/*
 * Builds an Error's message, adding the system's wording only for a nonzero errno.
 */
#include "common/result.h"

#include "common/error_text.h"

namespace vorn {

std::string Error::text() const {
  if (code == 0) return what;
  return what + ": " + errorText(code);
}

}  // namespace vorn
