#pragma once
// Private to platform/vesk_ui (includes Qt): conversions between the toolkit's drawing values and Qt's, shared
// by the QPainter canvas, the text renderer, the icons and the off-screen renderer.
// Implements: colours, transforms, shapes and paths in both directions, pictures in both directions, and
// the finiteness checks that keep non-finite coordinates away from the painter.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QTransform>

#include "lib/base/result.h"
#include "platform/vesk_ui/core/color.h"
#include "platform/vesk_ui/core/geometry.h"
#include "platform/vesk_ui/core/image.h"
#include "platform/vesk_ui/paint/canvas.h"

namespace vesk_ui::qt {

// Channels clamped to 0..1 (NaN gives 0), so Qt never receives an invalid colour.
QColor to_qcolor(const Color& color);
QTransform to_qtransform(const Affine& affine);
Affine from_qtransform(const QTransform& transform);

bool is_finite(const Point& point);
bool is_finite(const Rect& rect);
bool is_finite(const Shape& shape);
bool is_finite(const Affine& affine);

// Rounded rectangles keep their radius within 0 and half the shorter side.
double clamped_radius(const RoundedRect& shape);
QPainterPath to_qpath(const Shape& shape, FillRule rule = FillRule::NonZero);
Path from_qpath(const QPainterPath& path);

// A QImage that reads the picture's pixels in place; valid while `image` lives and is not changed.
QImage wrap_image(const Image& image);
// A copy of a QImage's pixels (converted to premultiplied ARGB32 when needed).
zuno::Result<Image> to_image(const QImage& image);

}  // namespace vesk_ui::qt
