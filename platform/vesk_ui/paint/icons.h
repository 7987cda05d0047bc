#pragma once
// vesk_ui::icons: the platform icon set: glyph indices (as the screens name their icons) mapped onto the
// Material Icons font (fonts-material-design-icons-iconfont), and the painting of one icon.
// Implements: icon_codepoint(), the table from glyph index to the font's code point, and draw_icon(), which
// paints the glyph at the size of the rectangle's shorter side, centred in it, in one colour.
// Leaves out: the icon widget (its layout and accessibility) and line weights: the font's icons are filled
// shapes, so a stroke width given with an icon has no effect.
//
// The glyph itself is drawn by the canvas (Canvas::draw_icon): the Qt canvas paints it from the icon font
// (qt/icon_font.h), a Scene records it. Call on the drawing thread.

#include <cstdint>
#include <optional>

#include "platform/vesk_ui/core/color.h"
#include "platform/vesk_ui/core/geometry.h"
#include "platform/vesk_ui/paint/canvas.h"

namespace vesk_ui::icons {

// The index that stands for "no icon".
inline constexpr std::uint8_t NO_GLYPH = 255;

// The code point in the icon font for a glyph index; none for NO_GLYPH and for indices without an icon.
std::optional<char32_t> icon_codepoint(std::uint8_t glyph);

// Paints the glyph's icon centred in `rect` at the pixel size min(width, height), under the canvas's current
// transform. Draws nothing for an index without an icon or an empty rectangle.
void draw_icon(Canvas& canvas, std::uint8_t glyph, const Rect& rect, Color color);

}  // namespace vesk_ui::icons
