#pragma once
// Distribution of free space by content alignment (justify-content, align-content), shared by flex lines and
// grid tracks. Internal to lib/layout.

#include <cstddef>

#include "lib/layout/style.h"

namespace zuno::layout::detail {

// Offset of the first box and extra space between boxes when distributing free space over count boxes in
// flex-relative terms (0 is the start). Start and End are resolved by the caller; FlexEnd puts the free space
// first.
inline void distribute_free_space(Align a, float free_space, std::size_t count, float& offset, float& between) {
  offset = 0.0f;
  between = 0.0f;
  const float n = static_cast<float>(count);
  switch (a) {
    case Align::FlexEnd: offset = free_space; break;
    case Align::Center: offset = free_space / 2.0f; break;
    case Align::SpaceBetween:
      if (free_space > 0.0f && count > 1) between = free_space / (n - 1.0f);
      break;
    case Align::SpaceAround:
      if (free_space > 0.0f && count > 0) {
        between = free_space / n;
        offset = between / 2.0f;
      } else {
        offset = free_space / 2.0f;
      }
      break;
    case Align::SpaceEvenly:
      if (free_space > 0.0f && count > 0) {
        between = free_space / (n + 1.0f);
        offset = between;
      } else {
        offset = free_space / 2.0f;
      }
      break;
    default: break;
  }
}

}  // namespace zuno::layout::detail
