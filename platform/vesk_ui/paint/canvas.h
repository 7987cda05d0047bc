#pragma once
// vesk_ui::Canvas: the painter interface every widget draws through.
// Implements: the drawing vocabulary (fills and strokes of rectangles, rounded rectangles, circles and paths
// with a solid colour or a two-stop linear gradient; clip layers with an opacity; pictures scaled into a
// rectangle; the current transform) as public calls over protected virtual operations, the bookkeeping of open
// layers (a pop without a matching push does nothing, so one faulty widget cannot unbalance the painter), and
// draw_image_cover(), which fills a rounded rectangle with a picture, cropping what overflows.
// Leaves out: rasterising. A back end (QPainter on a QImage, or a recorder in tests) overrides the do_*
// operations; text is drawn by a TextRenderer onto the canvas, icons by the canvas itself (draw_icon).
//
// Coordinates are logical pixels; the current transform maps them to the target (device scale, scrolling).
// A canvas belongs to the thread that draws the frame (the UI thread, or the one making a screenshot).

#include <cstddef>
#include <cstdint>
#include <variant>

#include "platform/vesk_ui/core/color.h"
#include "platform/vesk_ui/core/geometry.h"
#include "platform/vesk_ui/core/image.h"

namespace vesk_ui {

enum class FillRule : std::uint8_t { NonZero, EvenOdd };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };
enum class LineCap : std::uint8_t { Butt, Round, Square };

struct StrokeStyle {
  double width = 1.0;
  LineJoin join = LineJoin::Round;
  LineCap cap = LineCap::Round;
  double miter_limit = 4.0;
  bool operator==(const StrokeStyle&) const = default;
};

// A gradient along the line from start to end: start_color at start, end_color at end, padded beyond them.
struct LinearGradient {
  Point start;
  Point end;
  Color start_color;
  Color end_color;
  bool operator==(const LinearGradient&) const = default;
};

using Brush = std::variant<Color, LinearGradient>;
using Shape = std::variant<Rect, RoundedRect, Circle, Path>;

// The rectangle that a picture of the given size takes when it is scaled uniformly to cover `target`
// completely and centred on it; the parts outside `target` are the ones a cover crop cuts away. Sides of 0
// count as 1.
Rect cover_rect(std::uint32_t image_width, std::uint32_t image_height, const Rect& target);

class Canvas {
 public:
  virtual ~Canvas() = default;

  Affine transform() const { return do_transform(); }
  void set_transform(const Affine& transform) { do_set_transform(transform); }

  // Both are left out while a cover is open (begin_cover).
  void fill(const Shape& shape, const Brush& brush, FillRule rule = FillRule::NonZero) {
    if (!m_cover_active) do_fill(shape, brush, rule);
  }
  void stroke(const Shape& shape, const StrokeStyle& style, const Brush& brush) {
    if (!m_cover_active) do_stroke(shape, style, brush);
  }

  // Everything drawn until the matching pop_layer() is clipped to `clip` (under the current transform) and then
  // composited with `opacity`.
  void push_clip_layer(const Shape& clip, float opacity = 1.0f);
  // Closes the innermost open layer; does nothing when none is open.
  void pop_layer();
  std::size_t layer_depth() const { return m_layer_depth; }

  // Nothing drawn from now until end_cover() can be seen: a widget drawn later paints every pixel of the area
  // being drawn opaquely (a video picture that fills the damaged part of a window). Until then fills and strokes
  // are left out. The widget that covers ends the cover when it starts drawing, so that its own drawing and
  // everything after it are done.
  void begin_cover() { m_cover_active = true; }
  void end_cover() { m_cover_active = false; }

  // The whole picture scaled into `dest` (which may be larger than any clip: the overflow is simply clipped).
  // An empty picture or an empty destination draws nothing.
  void draw_image(const Image& image, const Rect& dest, float opacity = 1.0f);
  // The picture covering `target` (cover_rect), cropped to the rounded rectangle.
  void draw_image_cover(const Image& image, const RoundedRect& target, float opacity = 1.0f);
  // One glyph of the icon font (`codepoint`, known to widgets by its index `glyph`), centred in `rect` at the
  // pixel size of its shorter side, in one colour. The caller checks that the rectangle is finite and not
  // empty (icons::draw_icon does).
  void draw_icon(std::uint8_t glyph, char32_t codepoint, const Rect& rect, Color color) {
    do_draw_icon(glyph, codepoint, rect, color);
  }

 protected:
  Canvas() = default;

  virtual Affine do_transform() const = 0;
  virtual void do_set_transform(const Affine& transform) = 0;
  virtual void do_fill(const Shape& shape, const Brush& brush, FillRule rule) = 0;
  virtual void do_stroke(const Shape& shape, const StrokeStyle& style, const Brush& brush) = 0;
  virtual void do_push_clip_layer(const Shape& clip, float opacity) = 0;
  virtual void do_pop_layer() = 0;
  virtual void do_draw_image(const Image& image, const Rect& dest, float opacity) = 0;
  // A canvas without access to the icon font draws no icons.
  virtual void do_draw_icon(std::uint8_t /*glyph*/, char32_t /*codepoint*/, const Rect& /*rect*/, Color /*color*/) {}

  Canvas(const Canvas&) = default;
  Canvas& operator=(const Canvas&) = default;

 private:
  std::size_t m_layer_depth = 0;
  bool m_cover_active = false;
};

}  // namespace vesk_ui
