#pragma once
// vesk_ui::widget::toggle: the painter and the accessibility node of on/off switches.
// Implements: Toggle::paint(), which draws a switch (a rounded track with a round knob at its left end when
// off, at its right end when on) in a rectangle, normally 46 × 26, in the theme's colours, showing four
// states: checked, hovered, focused (a ring outside the track) and disabled (faded); and
// toggle_accessibility(), the node of such a switch.
// Leaves out: input handling and the switch's own state; the widget that owns the switch does that.
//
// Stateless; call on the drawing thread.

#include <optional>
#include <string>

#include "platform/vesk_ui/access/access.h"
#include "platform/vesk_ui/core/geometry.h"
#include "platform/vesk_ui/paint/draw_context.h"

namespace vesk_ui::widget::toggle {

class Toggle {
 public:
  // Draws nothing for an empty rectangle. The track fills the rectangle with fully rounded ends.
  static void paint(const DrawContext& context, const Rect& rect, bool checked, bool hovered, bool focused,
                    bool disabled);
};

// A node of role Switch with the checked state, the focus, disabled = !enabled and the label as its name
// (an absent or empty label leaves it unnamed).
AccessNode toggle_accessibility(bool checked, bool focused, bool enabled, std::optional<std::string> label);

}  // namespace vesk_ui::widget::toggle
