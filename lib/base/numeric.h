#pragma once
// Saturating arithmetic: a conversion of a float to an integer type (NaN gives 0, values beyond the type's range
// clamp to its minimum or maximum, everything else truncates toward zero), and unsigned 64-bit sums, differences
// and products that stop at the type's bounds instead of wrapping.

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace zuno {

template <typename Int>
constexpr Int saturating_cast(double value) {
  static_assert(std::is_integral_v<Int>);
  if (std::isnan(value)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  // 2^bits of the type, exactly representable; any value at or above it clamps.
  constexpr double hi_exclusive = static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1) * 2.0;
  if (value <= lo) return std::numeric_limits<Int>::min();
  if (value >= hi_exclusive) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

constexpr std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a < b ? 0 : a - b; }

constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

}  // namespace zuno
