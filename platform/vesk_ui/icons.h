#pragma once
// vesk_ui::icons: the platform icon set: glyph indices (as the screens name their icons) mapped onto the
// Material Icons font (fonts-material-design-icons-iconfont), and the painting of one icon.
// Implements: icon_codepoint(), the table from glyph index to the font's code point, and draw_icon(), which
// paints the glyph at the size of the rectangle's shorter side, centred in it, in one colour.
// Leaves out: the icon widget (its layout and accessibility) and line weights: the font's icons are filled
// shapes, so a stroke width given with an icon has no effect.
//
// Drawing targets as for QtTextRenderer: a QtCanvas is painted directly, a Scene records the icon, any other
// Canvas receives the glyph outline as a filled path. Call on the drawing thread; the GUI runtime must exist
// (fonts::ensure_gui_runtime; a QtTextRenderer makes sure of it).

#include <cstdint>
#include <optional>

#include "platform/vesk_ui/canvas.h"
#include "platform/vesk_ui/color.h"
#include "platform/vesk_ui/geometry.h"

namespace vesk_ui::icons {

// The index that stands for "no icon".
inline constexpr std::uint8_t NO_GLYPH = 255;

// The code point in the icon font for a glyph index; none for NO_GLYPH and for indices without an icon.
std::optional<char32_t> icon_codepoint(std::uint8_t glyph);

// Paints the glyph's icon centred in `rect` at the pixel size min(width, height), under the canvas's current
// transform. Draws nothing for an index without an icon or an empty rectangle.
void draw_icon(Canvas& canvas, std::uint8_t glyph, const Rect& rect, Color color);

}  // namespace vesk_ui::icons
