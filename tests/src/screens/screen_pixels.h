/*
 * Turns a picture's premultiplied pixels into plain 0–255 RGB triples, so tests can compare them
 * with theme colours under a per-channel tolerance.
 */
#pragma once
// Pixel probes for the screens' off-screen pictures: a picture's colour at a point, un-premultiplied, compared
// with a tolerance.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>

#include "platform/vesk_ui/core/color.h"
#include "platform/vesk_ui/core/image.h"

namespace zuno::screen_testing {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

inline Rgb pixel(const vesk_ui::Image& image, double x, double y) {
  const std::uint32_t p = image.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  const int a = static_cast<int>(p >> 24);
  // A fully transparent pixel reads as black.
  if (a == 0) return {};
  // Each channel is un-premultiplied by alpha. For example, a stored 64 at alpha 128 becomes
  // round(64 · 255 / 128) = 128.
  const auto channel = [a](std::uint32_t v) { return static_cast<int>(std::lround((v & 0xFF) * 255.0 / a)); };
  return {channel(p >> 16), channel(p >> 8), channel(p)};
}

inline Rgb rgb(vesk_ui::Color c) {
  const auto bytes = c.to_rgba8();
  return {bytes[0], bytes[1], bytes[2]};
}

// Each channel separately must lie within the tolerance.
inline bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

}  // namespace zuno::screen_testing
