#pragma once
// vesk_ui::icons (Qt side): the icon font (Material Icons, fonts-material-design-icons-iconfont) and the
// painting of one of its glyphs.
// Implements: paint_icon_glyph(), which QtCanvas uses for Canvas::draw_icon, and icon_outline(), the glyph's
// outline as a path, for targets that only take filled shapes.
// Leaves out: the table of glyph indices (paint/icons.h).
//
// Call on the drawing thread; the GUI runtime must exist (fonts::ensure_gui_runtime).

#include <optional>

#include "platform/vesk_ui/core/color.h"
#include "platform/vesk_ui/core/geometry.h"

class QPainter;

namespace vesk_ui::icons {

// Paints the code point's glyph at the pixel size min(width, height) of `rect`, centred in it, with the
// painter's current transform. Nothing for an empty or non-finite rectangle or a code point the font lacks.
void paint_icon_glyph(QPainter& painter, char32_t codepoint, const Rect& rect, Color color);

// The same glyph as a filled outline; none where paint_icon_glyph() would draw nothing.
std::optional<Path> icon_outline(char32_t codepoint, const Rect& rect);

}  // namespace vesk_ui::icons
