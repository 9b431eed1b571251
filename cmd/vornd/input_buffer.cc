#include "cmd/vornd/input_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "cmd/vornd/wait_readable.h"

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

// Room for `bytes` more, at least doubling, so that appending stays linear.
bool InputBuffer::makeRoom(std::size_t bytes) {
  if (capacity_ - size_ >= bytes) return true;
  if (bytes > SIZE_MAX - size_ || capacity_ > SIZE_MAX / 2) return false;
  return reserve(std::max(size_ + bytes, capacity_ * 2));
}

Result<std::size_t> InputBuffer::readSome(int fd, std::size_t most, std::string_view name) {
  if (!makeRoom(most)) return textError("cannot allocate memory");
  while (true) {
    const ssize_t n = ::read(fd, data_ + size_, most);
    if (n >= 0) {
      size_ += static_cast<std::size_t>(n);
      return static_cast<std::size_t>(n);
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN && waitReadable(fd)) continue;
    return errnoError("read " + std::string(name), errno);
  }
}

Result<std::size_t> InputBuffer::readToEnd(int fd, std::string_view name, const struct stat* known) {
  const std::size_t before = size_;
  // A regular file tells how much is left behind its offset, so that much is
  // made room for at once; one more byte lets the read that meets end of
  // file go on without growing.
  std::size_t room = kFirstCapacity;
  struct stat st {};
  if (known != nullptr) st = *known;
  if ((known != nullptr || ::fstat(fd, &st) == 0) && S_ISREG(st.st_mode)) {
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    if (offset >= 0 && st.st_size > offset) room = static_cast<std::size_t>(st.st_size - offset) + 1;
  }
  if (!makeRoom(room)) return textError("cannot allocate memory");

  while (true) {
    if (size_ == capacity_ && !makeRoom(capacity_)) return textError("cannot allocate memory");
    Result<std::size_t> n = readSome(fd, capacity_ - size_, name);
    if (!n) return n.error();
    if (*n == 0) return size_ - before;
  }
}

}  // namespace vorn
