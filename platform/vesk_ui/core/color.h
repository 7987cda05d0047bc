#pragma once
// vesk_ui::Color: a straight (not premultiplied) RGBA colour with 32-bit floating-point channels in 0..1.
// Implements: construction from 8-bit channels, alpha changes, conversion back to 8-bit channels (rounded and
// clamped; NaN gives 0), and the premultiplied ARGB32 word the painter and Image use.
// Leaves out: colour spaces other than sRGB, and blending.
//
// Plain value; no thread affinity.

#include <array>
#include <cstdint>

namespace vesk_ui {

struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;

  static constexpr Color rgba(float r, float g, float b, float a) { return {r, g, b, a}; }
  static constexpr Color rgb(float r, float g, float b) { return {r, g, b, 1.0f}; }
  static constexpr Color from_rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  }

  // The same colour with alpha replaced.
  constexpr Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
  constexpr Color with_alpha8(std::uint8_t alpha) const { return {r, g, b, alpha / 255.0f}; }

  // Channels as r, g, b, a bytes: each channel times 255, rounded to the nearest and clamped to 0..255.
  std::array<std::uint8_t, 4> to_rgba8() const;
  // 0xAARRGGBB with the colour channels multiplied by alpha, as a native-endian 32-bit word.
  std::uint32_t to_argb32_premultiplied() const;

  bool operator==(const Color&) const = default;
};

inline constexpr Color WHITE = Color::rgb(1.0f, 1.0f, 1.0f);
inline constexpr Color BLACK = Color::rgb(0.0f, 0.0f, 0.0f);
inline constexpr Color TRANSPARENT = Color::rgba(0.0f, 0.0f, 0.0f, 0.0f);

}  // namespace vesk_ui
