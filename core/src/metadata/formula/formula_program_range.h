#pragma once
// The ranges that the ints of a formula program keep: those of the time
// variables, which compiling assumes and running checks, and what each int
// operation makes of its operands' ranges.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>

#include "metadata/formula/expression/operators.h"
#include "metadata/formula/face_variables.h"

namespace quillmere::core::metadata::formula::program {

constexpr std::int64_t kSmallest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();

// The values an int can take, both ends included.
struct Range {
  std::int64_t least = kSmallest;
  std::int64_t greatest = kLargest;

  bool holds(std::int64_t value) const { return value >= least && value <= greatest; }
  bool fits_32_bits() const {
    return least > std::numeric_limits<std::int32_t>::min() && greatest <= std::numeric_limits<std::int32_t>::max();
  }
};

// The range of a time variable; a time outside them (never one of the
// clock's own) is walked.
inline Range time_range(std::size_t place) { return Range{kTimeRanges[place].least, kTimeRanges[place].greatest}; }

// Bounds worked out in 128 bits, where no sum or product of two ints overflows.
using Wide = __int128;

inline Wide magnitude(std::int64_t x) { return x < 0 ? -static_cast<Wide>(x) : static_cast<Wide>(x); }

// A range from wide bounds, cut to 64 bits; `overflows` tells whether it had to be.
inline Range cut(Wide least, Wide greatest, bool* overflows = nullptr) {
  if (overflows) *overflows = least < kSmallest || greatest > kLargest;
  return Range{static_cast<std::int64_t>(std::clamp<Wide>(least, kSmallest, kLargest)),
               static_cast<std::int64_t>(std::clamp<Wide>(greatest, kSmallest, kLargest))};
}

// The range of a result that takes its extremes at the corners of the operands' ranges.
template <class Apply>
Range corners(Range a, Range b, Apply apply, bool* overflows = nullptr) {
  const Wide values[] = {apply(a.least, b.least), apply(a.least, b.greatest), apply(a.greatest, b.least),
                         apply(a.greatest, b.greatest)};
  return cut(*std::min_element(std::begin(values), std::end(values)),
             *std::max_element(std::begin(values), std::end(values)), overflows);
}

// The range of the results of an int operation, and whether it may fail.
inline Range int_range(expression::Op op, Range a, Range b, bool& checked) {
  using expression::Op;
  switch (op) {
    case Op::Add: return cut(Wide{a.least} + b.least, Wide{a.greatest} + b.greatest, &checked);
    case Op::Sub: return cut(Wide{a.least} - b.greatest, Wide{a.greatest} - b.least, &checked);
    case Op::Mul:
      return corners(
          a, b, [](Wide x, Wide y) { return x * y; }, &checked);
    case Op::Div:
      checked = b.holds(0) || (a.least == kSmallest && b.holds(-1));
      // Without 0 among the divisors, the quotient is monotonic in each operand.
      if (!b.holds(0)) return corners(a, b, [](Wide x, Wide y) { return x / y; });
      {
        const Wide most = std::max(magnitude(a.least), magnitude(a.greatest));
        return cut(-most, most);
      }
    default: {  // Mod: smaller than the largest divisor, with the sign of the dividend
      checked = b.holds(0) || (a.least == kSmallest && b.holds(-1));
      const Wide most = std::max<Wide>(std::max(magnitude(b.least), magnitude(b.greatest)) - 1, 0);
      return cut(a.least >= 0 ? 0 : std::max<Wide>(a.least, -most),
                 a.greatest <= 0 ? 0 : std::min<Wide>(a.greatest, most));
    }
  }
}

}  // namespace quillmere::core::metadata::formula::program
