#pragma once
// vesk_ui::widget::DrawContext: what a widget's drawing receives: the canvas, the text renderer, the theme and
// the visible part of the target.
// Implements: the context only; the painters of paint/ take it as well as the widgets, so it lives here.
// Leaves out: the widgets themselves (widget/widget.h).
//
// Valid for one drawing pass on the drawing thread.

#include <optional>

#include "platform/vesk_ui/core/geometry.h"
#include "platform/vesk_ui/paint/canvas.h"
#include "platform/vesk_ui/paint/text_renderer.h"
#include "platform/vesk_ui/paint/theme.h"

namespace vesk_ui::widget {

// What draw(), draw_with_presence() and draw_overlay() receive.
struct DrawContext {
  DrawContext(Canvas& canvas, TextRenderer& text, const Theme& theme, std::optional<Rect> clip = std::nullopt)
      : canvas(canvas), text(text), theme(theme), clip(clip) {}

  Canvas& canvas;
  TextRenderer& text;
  const Theme& theme;
  // The visible part of the target in the widgets' coordinates; none draws everything.
  std::optional<Rect> clip;
};

}  // namespace vesk_ui::widget
