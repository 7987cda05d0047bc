#pragma once
// vesk_ui::QtTextRenderer: the TextRenderer on Qt's text engine (QTextLayout, QFontMetricsF).
// Implements: plain-text layout (never rich text, so catalogue text cannot carry markup) in Inter with Noto and
// colour-emoji fallback; wrapping at TextStyle::wrap_width at word boundaries, or anywhere inside a word that
// is wider than the line; a line feed starts a new line; lines are font_size × line_height apart and the
// glyphs sit in the middle of their line box (half the extra leading above, half below). measure() answers
// the widest line and the height of all lines (an empty text is 0 wide and one line high); draw_style()
// paints the same lines. Single-line caret geometry for text fields: caret_x() and offset_at_x().
// Also a cache of laid-out texts, so measuring during layout and drawing the same text again are cheap.
//
// Drawing targets: a QtCanvas is painted directly; a Scene records the text for a later replay; any other
// Canvas receives the glyph outlines as filled paths (colour emoji then appear as plain outlines).
// Sizes are logical pixels and do not depend on the target's scale, so measured and drawn text always agree.
//
// Creating one makes sure the GUI runtime exists (fonts::ensure_gui_runtime). UI thread (or the thread that
// makes a screenshot) only: the renderer is not locked.

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/vesk_ui/paint/text_renderer.h"

namespace vesk_ui {

class QtTextRenderer final : public TextRenderer {
 public:
  QtTextRenderer();
  ~QtTextRenderer() override;
  QtTextRenderer(const QtTextRenderer&) = delete;
  QtTextRenderer& operator=(const QtTextRenderer&) = delete;

  Size measure(std::string_view text, const TextStyle& style) override;
  void draw_style(Canvas& canvas, std::string_view text, Point top_left, const TextStyle& style) override;

  // The horizontal distance from the start of a single line of text to the caret placed before the UTF-8 byte
  // `byte_offset` (the end of the text for an offset past it; an offset inside a character counts as the start
  // of that character). The style's wrap width is ignored.
  double caret_x(std::string_view text, const TextStyle& style, std::size_t byte_offset) override;
  // The UTF-8 byte offset of the caret position nearest to `x` on a single line of text (0 left of the text,
  // the text's length right of it); always on a character boundary.
  std::size_t offset_at_x(std::string_view text, const TextStyle& style, double x) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace vesk_ui
