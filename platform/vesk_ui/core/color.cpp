/*
 * Converts Color's float channels to bytes, straight or premultiplied, through one clamping
 * rounder.
 */
#include "platform/vesk_ui/core/color.h"

#include <cmath>

namespace vesk_ui {

namespace {

std::uint8_t channel_byte(float value) {
  if (std::isnan(value) || value <= 0.0f) return 0;
  if (value >= 1.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(value * 255.0f));
}

}  // namespace

std::array<std::uint8_t, 4> Color::to_rgba8() const {
  return {channel_byte(r), channel_byte(g), channel_byte(b), channel_byte(a)};
}

std::uint32_t Color::to_argb32_premultiplied() const {
  const std::uint8_t alpha = channel_byte(a);
  // Alpha is rounded to a byte before scaling, so colour and alpha agree: a = 0.5 gives 128, and r
  // = 1 becomes 128 too.
  const float scale = alpha / 255.0f;
  const std::uint32_t red = channel_byte(r * scale);
  const std::uint32_t green = channel_byte(g * scale);
  const std::uint32_t blue = channel_byte(b * scale);
  return (std::uint32_t{alpha} << 24) | (red << 16) | (green << 8) | blue;
}

}  // namespace vesk_ui
