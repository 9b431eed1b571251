#include "cmd/vornd/input_buffer.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vorn {
namespace {

constexpr std::size_t kFirstCapacity = std::size_t{1} << 20;

// Waits until a non-blocking fd has something to read (or its end). False,
// with errno, when it cannot be waited for.
bool waitReadable(int fd) {
  pollfd watched{fd, POLLIN, 0};
  while (::poll(&watched, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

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

Result<InputBuffer> InputBuffer::readAll(int fd, std::string_view name) {
  InputBuffer buffer;
  // A regular file tells its size, so it is read into a block of that size
  // at once; one more byte lets the read that meets end of file go on
  // without growing.
  std::size_t capacity = kFirstCapacity;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    capacity = static_cast<std::size_t>(st.st_size) + 1;
  }
  if (!buffer.reserve(capacity)) return textError("cannot allocate memory");

  while (true) {
    if (buffer.size_ == buffer.capacity_ &&
        (buffer.capacity_ > SIZE_MAX / 2 || !buffer.reserve(buffer.capacity_ * 2))) {
      return textError("cannot allocate memory");
    }
    const ssize_t n = ::read(fd, buffer.data_ + buffer.size_, buffer.capacity_ - buffer.size_);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && waitReadable(fd)) continue;
      return errnoError("read " + std::string(name), errno);
    }
    buffer.size_ += static_cast<std::size_t>(n);
  }
  return buffer;
}

}  // namespace vorn
