/*
 * Scales an image to cover a target rectangle and wraps the backend's layer and image calls with
 * guards. Empty images or rectangles draw nothing, and pops are counted against pushed layers.
 */
#include "platform/vesk_ui/paint/canvas.h"

#include <algorithm>

namespace vesk_ui {

Rect cover_rect(std::uint32_t image_width, std::uint32_t image_height, const Rect& target) {
  // Clamping each side to 1 keeps a zero-size image from dividing by zero.
  const double iw = std::max<std::uint32_t>(image_width, 1);
  const double ih = std::max<std::uint32_t>(image_height, 1);
  // The larger ratio makes both sides cover: a 200 by 100 image in a 100 by 100 target gets scale
  // 1, width 200, and x0 50 left of the target.
  const double scale = std::max(target.width() / iw, target.height() / ih);
  const double w = iw * scale;
  const double h = ih * scale;
  const double x0 = target.x0 + (target.width() - w) / 2.0;
  const double y0 = target.y0 + (target.height() - h) / 2.0;
  return {x0, y0, x0 + w, y0 + h};
}

void Canvas::push_clip_layer(const Shape& clip, float opacity) {
  do_push_clip_layer(clip, opacity);
  ++m_layer_depth;
}

void Canvas::pop_layer() {
  // A pop with no layer pushed is ignored, so the backend never gets more pops than pushes.
  if (m_layer_depth == 0) return;
  --m_layer_depth;
  do_pop_layer();
}

void Canvas::draw_image(const Image& image, const Rect& dest, float opacity) {
  if (image.is_empty() || dest.is_empty()) return;
  do_draw_image(image, dest, opacity);
}

void Canvas::draw_image_cover(const Image& image, const RoundedRect& target, float opacity) {
  if (image.is_empty() || target.rect.is_empty()) return;
  // The clip cuts the overflowing parts of the covering image to the rounded rectangle.
  push_clip_layer(target, 1.0f);
  draw_image(image, cover_rect(image.width(), image.height(), target.rect), opacity);
  pop_layer();
}

}  // namespace vesk_ui
