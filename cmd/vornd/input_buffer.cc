#include "cmd/vornd/input_buffer.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "common/unique_fd.h"

namespace vorn {
namespace {

constexpr std::size_t kFirstCapacity = std::size_t{1} << 20;

}  // namespace

InputBuffer::InputBuffer(InputBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

InputBuffer::~InputBuffer() { std::free(data_); }

bool InputBuffer::reserve(std::size_t capacity) {
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr) return false;
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
  return true;
}

Result<InputBuffer> InputBuffer::readFile(const char* path) {
  const std::string readStep = std::string("read ") + path;
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return errnoError(std::string("open ") + path, errno);

  InputBuffer buffer;
  // A regular file tells its size, so it is read into a block of that size
  // at once; one more byte lets the read that meets end of file go on
  // without growing.
  std::size_t capacity = kFirstCapacity;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    capacity = static_cast<std::size_t>(st.st_size) + 1;
  }
  if (!buffer.reserve(capacity)) return textError("cannot allocate memory");

  while (true) {
    if (buffer.size_ == buffer.capacity_ &&
        (buffer.capacity_ > SIZE_MAX / 2 || !buffer.reserve(buffer.capacity_ * 2))) {
      return textError("cannot allocate memory");
    }
    const ssize_t n = ::read(fd.get(), buffer.data_ + buffer.size_, buffer.capacity_ - buffer.size_);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errnoError(readStep, errno);
    }
    buffer.size_ += static_cast<std::size_t>(n);
  }
  return buffer;
}

}  // namespace vorn
