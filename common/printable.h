#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn {

struct CodeRange {
  std::uint32_t first;
  std::uint32_t last;  // inclusive
};

// The printable code points of Unicode 15.0.0 (general categories L, M, N, P,
// S and the ASCII space) as sorted, disjoint ranges; generated.
extern const CodeRange kPrintableRanges[];
extern const std::size_t kPrintableRangeCount;

bool isPrintable(char32_t c);

}  // namespace vorn
