#pragma once
// vesk_ui::widget::avatar::Avatar: the painter of initials discs (a channel without a picture).
// Implements: color_for_initials(), a disc colour chosen by a stable hash of the initials from a palette on
// which white text keeps a contrast of at least 4.5:1, and draw_at(), which fills the disc inscribed in a
// rectangle and centres the initials on it in white, semi-bold, at 40 % of the disc's diameter.
// Leaves out: the picture itself (the avatar widget paints a loaded picture) and computing initials from a
// name.
//
// Stateless; call on the drawing thread.

#include <string_view>

#include "platform/vesk_ui/core/color.h"
#include "platform/vesk_ui/core/geometry.h"
#include "platform/vesk_ui/paint/draw_context.h"

namespace vesk_ui::widget::avatar {

class Avatar {
 public:
  // The same initials always give the same colour.
  static Color color_for_initials(std::string_view initials);
  // The disc inscribed in `rect` (centred, diameter = the shorter side) in `color`, with the initials on it.
  // Draws nothing for an empty rectangle; an empty text draws the disc alone.
  static void draw_at(const DrawContext& context, const Rect& rect, std::string_view initials, Color color);
};

}  // namespace vesk_ui::widget::avatar
