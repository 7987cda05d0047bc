/*
 * Computes WCAG relative luminance from sRGB channels and, from it, an edge colour that moves a
 * fill part of the way towards white or black.
 */
#include "platform/vesk_ui/paint/surface.h"

#include <cmath>

namespace vesk_ui::surface {

namespace {

float clamp_unit(float value) {
  // NaN and negative values give 0, and values of 1 or more give 1.
  if (std::isnan(value) || value <= 0.0f) return 0.0f;
  return value >= 1.0f ? 1.0f : value;
}

float linear_channel(float value) {
  const float c = clamp_unit(value);
  // Converts an sRGB channel to linear light: e.g. 0.5 gives ((0.5 + 0.055) / 1.055)^2.4, about
  // 0.214.
  return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float towards(float from, float to, float amount) { return from + (to - from) * amount; }

}  // namespace

float relative_luminance(Color color) {
  return 0.2126f * linear_channel(color.r) + 0.7152f * linear_channel(color.g) + 0.0722f * linear_channel(color.b);
}

Color edge_on(Color fill) {
  const Color c{clamp_unit(fill.r), clamp_unit(fill.g), clamp_unit(fill.b), clamp_unit(fill.a)};
  // A mid grey of 0.5 per channel has luminance about 0.214, not below 0.18, so it counts as light
  // and each channel drops to 0.5 − 0.5 × 0.14 = 0.43.
  const bool dark = relative_luminance(c) < DARK_LUMINANCE_BELOW;
  const float target = dark ? 1.0f : 0.0f;
  const float amount = dark ? EDGE_LIFT_ON_DARK : EDGE_DROP_ON_LIGHT;
  return {towards(c.r, target, amount), towards(c.g, target, amount), towards(c.b, target, amount), c.a};
}

}  // namespace vesk_ui::surface
