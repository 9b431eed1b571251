// Bytes copied into a heap block of exactly their size, for readers under
// test: a read one byte past the view's end then lies outside every
// allocation, which AddressSanitizer reports. A view into a std::string or
// into a longer buffer hides such a read (the byte behind it is the string's
// own, or its terminating zero).
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>

namespace vorn::testing {

class ExactCopy {
 public:
  explicit ExactCopy(std::string_view bytes) : size_(bytes.size()), data_(new char[bytes.size()]) {
    std::copy(bytes.begin(), bytes.end(), data_.get());
  }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

}  // namespace vorn::testing
