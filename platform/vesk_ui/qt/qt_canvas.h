#pragma once
// vesk_ui::QtCanvas: the Canvas on Qt's QPainter.
// Implements: every Canvas operation with antialiasing: fills and strokes (joins, caps, miter limit with the
// SVG meaning: the ratio of miter length to stroke width) of rectangles, rounded rectangles, circles and paths
// with colours or two-stop linear gradients; clip layers (a layer with an opacity below 1 is painted apart and
// composited when it is popped); pictures scaled with smooth filtering; transforms. Shapes or strokes with
// coordinates that are not finite, and strokes whose width is not positive, draw nothing.
// Leaves out: text (a TextRenderer draws onto the canvas) and damage tracking.
//
// Two ways to paint: onto a picture the canvas owns (for_image(), read back with finish()), or with a QPainter
// the caller owns and keeps active while the canvas lives (the window's backing store). The header names
// QPainter only by declaration, so it stays free of Qt includes.
// One canvas belongs to the thread that paints with it.

#include <cstdint>
#include <memory>

#include "lib/base/result.h"
#include "platform/vesk_ui/core/image.h"
#include "platform/vesk_ui/paint/canvas.h"

class QPainter;

namespace vesk_ui {

class QtCanvas final : public Canvas {
 public:
  // A canvas over a new transparent picture of width × height device pixels. `scale` is the number of device
  // pixels per logical pixel and becomes the initial transform. Refused for a side of 0 or above
  // Image::MAX_SIDE, a scale that is not finite and positive, or when the picture cannot be allocated.
  static zuno::Result<QtCanvas> for_image(std::uint32_t width, std::uint32_t height, double scale = 1.0);

  // A canvas over a painter that the caller keeps active for the canvas's whole life. Antialiasing and
  // smooth picture filtering are switched on; the painter's transform at this point is the initial transform.
  explicit QtCanvas(QPainter& painter);

  QtCanvas(QtCanvas&& other) noexcept;
  QtCanvas& operator=(QtCanvas&& other) noexcept;
  ~QtCanvas() override;

  // Closes the layers still open and, for a canvas from for_image(), ends painting and answers the picture
  // (premultiplied ARGB32, width × height device pixels); empty for a canvas over an outside painter. The
  // canvas draws nothing afterwards.
  Image finish();

  // The painter of the innermost open layer (what text and icon drawing paint with); null after finish().
  QPainter* painter() const;

 protected:
  Affine do_transform() const override;
  void do_set_transform(const Affine& transform) override;
  void do_fill(const Shape& shape, const Brush& brush, FillRule rule) override;
  void do_stroke(const Shape& shape, const StrokeStyle& style, const Brush& brush) override;
  void do_push_clip_layer(const Shape& clip, float opacity) override;
  void do_pop_layer() override;
  void do_draw_image(const Image& image, const Rect& dest, float opacity) override;
  void do_draw_icon(std::uint8_t glyph, char32_t codepoint, const Rect& rect, Color color) override;

 private:
  struct Impl;
  explicit QtCanvas(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace vesk_ui
