#pragma once

#include <cstddef>
#include <string_view>
#include <sys/stat.h>

#include "common/result.h"

namespace vorn {

// The daemon's input, as far as it has been read, held in one malloc'd
// block. It grows with realloc, which for large blocks glibc moves by
// remapping pages instead of copying them.
class InputBuffer {
 public:
  InputBuffer() = default;
  InputBuffer(InputBuffer&& other) noexcept;
  InputBuffer& operator=(InputBuffer&&) = delete;
  InputBuffer(const InputBuffer&) = delete;
  ~InputBuffer();

  std::string_view view() const { return {data_, size_}; }

  // One read of at most `most` bytes from fd, appended. Yields how many came;
  // 0 at end of file. A descriptor that is non-blocking (one shared with the
  // ssh server, whose flags are not ours to change) is waited on with poll.
  // `name` is what a read failure names.
  Result<std::size_t> readSome(int fd, std::size_t most, std::string_view name);

  // Reads fd to its end, appended to what the buffer holds already. Yields
  // how many bytes came. `st`, fd's fstat where the caller has it, saves
  // asking again.
  Result<std::size_t> readToEnd(int fd, std::string_view name, const struct stat* st = nullptr);

  // Room for `most` bytes behind what the buffer holds, to be filled by the
  // caller and kept with keep(); null when it cannot be had.
  char* room(std::size_t most) { return makeRoom(most) ? data_ + size_ : nullptr; }
  void keep(std::size_t bytes) { size_ += bytes; }

 private:
  bool reserve(std::size_t capacity);
  bool makeRoom(std::size_t bytes);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace vorn
