#pragma once
// vesk_ui::TextRenderer: measures and draws text for widgets.
// Implements: the interface (measure, draw_style, single-line caret geometry) and draw_text(), a one-line
// shorthand over draw_style. The caret geometry has bodies that measure prefixes, for renderers without a
// better answer.
// Leaves out: shaping, wrapping, fonts and fallback; the implementation on the platform's text engine provides
// them and draws onto the canvas it is handed (under that canvas's current transform).
//
// Used on the thread that lays out and draws (the UI thread, or the one making a screenshot).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/vesk_ui/core/color.h"
#include "platform/vesk_ui/core/geometry.h"
#include "platform/vesk_ui/paint/canvas.h"

namespace vesk_ui {

enum class FontWeight : std::uint16_t { Regular = 400, Medium = 500, SemiBold = 600, Bold = 700 };

struct TextStyle {
  // Font size in logical pixels.
  double font_size = 14.0;
  // Distance between baselines as a multiple of the font size.
  double line_height = 1.25;
  Color color = WHITE;
  FontWeight weight = FontWeight::Regular;
  // Width at which lines wrap; none keeps the text on one line per paragraph.
  std::optional<double> wrap_width;
  bool operator==(const TextStyle&) const = default;
};

class TextRenderer {
 public:
  virtual ~TextRenderer() = default;

  // The size the text takes when drawn with `style`: the widest line and the height of all lines.
  virtual Size measure(std::string_view text, const TextStyle& style) = 0;
  // Draws the text with its first line's top-left corner at `top_left`.
  virtual void draw_style(Canvas& canvas, std::string_view text, Point top_left, const TextStyle& style) = 0;

  // The horizontal distance from the start of a single line of text to the caret placed before the UTF-8 byte
  // `byte_offset` (the end of the text for an offset past it). The inherited body measures the text before
  // the offset.
  virtual double caret_x(std::string_view text, const TextStyle& style, std::size_t byte_offset);
  // The UTF-8 byte offset of the caret position nearest to `x` on a single line of text (0 left of the text,
  // the text's length right of it); always on a character boundary.
  virtual std::size_t offset_at_x(std::string_view text, const TextStyle& style, double x);

  // One unwrapped run of text in a colour.
  void draw_text(Canvas& canvas, std::string_view text, Point top_left, double font_size, Color color) {
    TextStyle style;
    style.font_size = font_size;
    style.color = color;
    draw_style(canvas, text, top_left, style);
  }

 protected:
  TextRenderer() = default;
  TextRenderer(const TextRenderer&) = default;
  TextRenderer& operator=(const TextRenderer&) = default;
};

}  // namespace vesk_ui
