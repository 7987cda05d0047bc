/*
 * Colour helpers and the badge painter. hsl_colour turns HSL into 8-bit colours and is used by
 * avatar_colours to derive two hues from a seed's hash. wcag_luminance and contrast_ratio rank
 * white and black against a fill. draw_badge measures its text, sizes a rounded plate from it, and
 * paints plate and text.
 */
#include "src/widgets/placeholder_art.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lib/base/fnv.h"

namespace zuno::widgets {

namespace {

// Rounds to the nearest 8-bit step and clamps to 0..255. A NaN fails the `> 0` test and becomes 0.
// For example, 0.5 scales to 127.5 and rounds to 128.
std::uint8_t channel_byte(double value) {
  const double scaled = std::round(value * 255.0);
  if (!(scaled > 0.0)) return 0;
  if (scaled >= 255.0) return 255;
  return static_cast<std::uint8_t>(scaled);
}

// Converts a gamma-encoded sRGB channel to linear light, using the WCAG threshold 0.03928.
double linear_channel(std::uint8_t byte) {
  const double c = byte / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The ratio comes out the same whichever argument is the lighter one.
double contrast_ratio(double a, double b) {
  const double lighter = std::max(a, b);
  const double darker = std::min(a, b);
  return (lighter + 0.05) / (darker + 0.05);
}

}  // namespace

// Example: hue 0, saturation 0.55, lightness 0.42. This gives chroma 0.462, x 0 and m 0.189, so
// the channels are 0.651, 0.189 and 0.189. Those become the bytes 166, 48 and 48.
vesk_ui::Color hsl_colour(double hue, double saturation, double lightness) {
  if (hue < 0.0) hue += 360.0;
  const double chroma = (1.0 - std::abs(2.0 * lightness - 1.0)) * saturation;
  const double h = hue / 60.0;
  const double x = chroma * (1.0 - std::abs(std::fmod(h, 2.0) - 1.0));
  const double m = lightness - chroma / 2.0;
  double r = 0.0, g = 0.0, b = 0.0;
  // floor(h) selects the 60-degree sector of the hue circle. Sector 5 and anything past it use the
  // last case.
  switch (static_cast<int>(std::floor(h))) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    default: r = chroma, b = x; break;
  }
  return vesk_ui::Color::from_rgba8(channel_byte(r + m), channel_byte(g + m), channel_byte(b + m));
}

std::pair<vesk_ui::Color, vesk_ui::Color> avatar_colours(std::string_view seed) {
  // The second hue wraps around the circle, so a first hue of 340 gives 16.
  const std::uint32_t hue = fnv1a32(seed) % 360u;
  return {hsl_colour(hue, 0.55, 0.42), hsl_colour((hue + 36u) % 360u, 0.5, 0.28)};
}

double wcag_luminance(vesk_ui::Color colour) {
  const auto bytes = colour.to_rgba8();
  return 0.2126 * linear_channel(bytes[0]) + 0.7152 * linear_channel(bytes[1]) + 0.0722 * linear_channel(bytes[2]);
}

// A pure white background has luminance 1. Against white the ratio is 1 and against black it is
// 21, so black is picked.
vesk_ui::Color pick_contrast_text_color(vesk_ui::Color background) {
  const double luminance = wcag_luminance(background);
  const double against_white = contrast_ratio(1.0, luminance);
  const double against_black = contrast_ratio(0.0, luminance);
  return against_white >= against_black ? vesk_ui::WHITE : vesk_ui::BLACK;
}

ContrastPair with_contrast_text(vesk_ui::Color background) {
  return {background, pick_contrast_text_color(background)};
}

vesk_ui::Rect draw_badge(const vesk_ui::widget::DrawContext& context, const Badge& badge, double x, double y) {
  vesk_ui::TextStyle style;
  style.font_size = badge.font_size;
  style.color = badge.text_colour;
  // The plate is 12 wider than the text, 6 on each side, and the text starts 6 in and 3 down.
  const double width = context.text.measure(badge.text, style).width + 12.0;
  const double height = badge.font_size + 6.0;
  const double left = badge.right_aligned ? x - width : x;
  const vesk_ui::Rect plate{left, y, left + width, y + height};
  context.canvas.fill(vesk_ui::RoundedRect{plate, 4.0}, badge.fill);
  context.text.draw_text(context.canvas, badge.text, {left + 6.0, y + 3.0}, badge.font_size, badge.text_colour);
  return plate;
}

}  // namespace zuno::widgets
