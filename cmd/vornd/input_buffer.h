#pragma once

#include <cstddef>
#include <string_view>

#include "common/result.h"

namespace vorn {

// The daemon's whole input, held in one malloc'd block. It grows with
// realloc, which for large blocks glibc moves by remapping pages instead of
// copying them.
class InputBuffer {
 public:
  InputBuffer() = default;
  InputBuffer(InputBuffer&& other) noexcept;
  InputBuffer& operator=(InputBuffer&&) = delete;
  InputBuffer(const InputBuffer&) = delete;
  ~InputBuffer();

  std::string_view view() const { return {data_, size_}; }

  // Reads fd to its end. A descriptor that is non-blocking (one shared with
  // the ssh server, whose flags are not ours to change) is waited on with
  // poll. `name` is what a read failure names.
  static Result<InputBuffer> readAll(int fd, std::string_view name);

 private:
  bool reserve(std::size_t capacity);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace vorn
