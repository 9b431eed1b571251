/*
 * Checks errorText against fixed texts of the C library, and the errors made by errnoError and
 * textError against their whole text.
 */
#include "common/error_text.h"

#include <cerrno>
#include <gtest/gtest.h>

#include "common/result.h"

namespace vorn {
namespace {

TEST(ErrorText, IsTheLibraryDescriptionInLowerCase) {
  EXPECT_EQ(errorText(ENOENT), "no such file or directory");
  EXPECT_EQ(errorText(EACCES), "permission denied");
  EXPECT_EQ(errorText(ENOEXEC), "exec format error");
  EXPECT_EQ(errorText(EINVAL), "invalid argument");
  EXPECT_EQ(errorText(EPIPE), "broken pipe");
  EXPECT_EQ(errorText(ENOMEM), "cannot allocate memory");
  EXPECT_EQ(errorText(E2BIG), "argument list too long");
}

TEST(ErrorText, NamesANumberWithoutDescription) {
  // The C library describes neither number, so the number itself is printed, sign included.
  EXPECT_EQ(errorText(4000), "errno 4000");
  EXPECT_EQ(errorText(-3), "errno -3");
}

TEST(ErrorText, JoinsTheStepAndTheText) {
  // errnoError puts ": " between the step and the errno's text, while textError's text comes back
  // unchanged.
  EXPECT_EQ(errnoError("open /dev/stdin", ENOENT).text(), "open /dev/stdin: no such file or directory");
  EXPECT_EQ(errnoError("write |1", EBADF).text(), "write |1: bad file descriptor");
  EXPECT_EQ(textError("exec: \"x\": executable file not found in $PATH").text(),
            "exec: \"x\": executable file not found in $PATH");
}

}  // namespace
}  // namespace vorn
