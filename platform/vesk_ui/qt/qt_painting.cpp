/*
 * Converts drawing values between the toolkit and Qt: colours, affine transforms, shapes and paths
 * both ways, and pictures both ways. Every function is stateless and independent of the others.
 * to_qpath hands coordinates to Qt unchecked; the is_finite overloads are what tell whether a
 * value holds only finite numbers. Pictures go out to Qt by wrapping their pixels in place and
 * come back by copying.
 */
#include "platform/vesk_ui/qt/qt_painting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vesk_ui::qt {

namespace {

float unit_channel(float value) {
  // The negated comparison is also true for NaN, so NaN, zero and negatives all give 0; 1.7 gives
  // 1.
  if (!(value > 0.0f)) return 0.0f;  // NaN too
  return std::min(value, 1.0f);
}

}  // namespace

QColor to_qcolor(const Color& color) {
  return QColor::fromRgbF(unit_channel(color.r), unit_channel(color.g), unit_channel(color.b), unit_channel(color.a));
}

// Fields map by position to m11, m12, m21, m22, dx, dy. from_qtransform reads the same six back
// and drops any projective terms.
QTransform to_qtransform(const Affine& a) { return QTransform(a.a, a.b, a.c, a.d, a.e, a.f); }

Affine from_qtransform(const QTransform& t) { return {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()}; }

bool is_finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool is_finite(const Rect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

bool is_finite(const Affine& a) {
  return std::isfinite(a.a) && std::isfinite(a.b) && std::isfinite(a.c) && std::isfinite(a.d) && std::isfinite(a.e) &&
         std::isfinite(a.f);
}

// A path is finite when every point of every element is; an empty path counts as finite, since
// all_of over nothing is true.
bool is_finite(const Shape& shape) {
  struct Visitor {
    bool operator()(const Rect& r) const { return is_finite(r); }
    bool operator()(const RoundedRect& r) const { return is_finite(r.rect) && std::isfinite(r.radius); }
    bool operator()(const Circle& c) const { return is_finite(c.center) && std::isfinite(c.radius); }
    bool operator()(const Path& p) const {
      return std::all_of(p.elements().begin(), p.elements().end(), [](const Path::Element& e) {
        return std::all_of(e.points.begin(), e.points.end(), [](const Point& q) { return is_finite(q); });
      });
    }
  };
  return std::visit(Visitor{}, shape);
}

// Normalizing first gives an inverted rectangle its true size. A 10×4 rectangle with radius 5 has
// a limit of 2, so the radius becomes 2; a negative radius becomes 0.
double clamped_radius(const RoundedRect& shape) {
  const Rect r = shape.rect.normalized();
  const double limit = std::min(r.width(), r.height()) / 2.0;
  return std::clamp(shape.radius, 0.0, std::max(limit, 0.0));
}

QPainterPath to_qpath(const Shape& shape, FillRule rule) {
  QPainterPath path;
  path.setFillRule(rule == FillRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
  struct Visitor {
    QPainterPath& path;
    void operator()(const Rect& r) const {
      const Rect n = r.normalized();
      path.addRect(QRectF(n.x0, n.y0, n.width(), n.height()));
    }
    void operator()(const RoundedRect& r) const {
      const Rect n = r.rect.normalized();
      const double radius = clamped_radius(r);
      path.addRoundedRect(QRectF(n.x0, n.y0, n.width(), n.height()), radius, radius);
    }
    void operator()(const Circle& c) const {
      // A zero, negative or NaN radius adds nothing, leaving the path empty.
      if (c.radius > 0.0) path.addEllipse(QPointF(c.center.x, c.center.y), c.radius, c.radius);
    }
    void operator()(const Path& p) const {
      // Tracks whether a subpath has begun. A LineTo without one first moves to its own point, and
      // Close is skipped while nothing is open.
      bool open = false;
      for (const Path::Element& e : p.elements()) {
        const auto q = [&e](std::size_t i) { return QPointF(e.points[i].x, e.points[i].y); };
        switch (e.verb) {
          case Path::Verb::MoveTo:
            path.moveTo(q(0));
            open = true;
            break;
          case Path::Verb::LineTo:
            if (!open) path.moveTo(q(0));
            path.lineTo(q(0));
            open = true;
            break;
          case Path::Verb::QuadTo:
            path.quadTo(q(0), q(1));
            open = true;
            break;
          case Path::Verb::CubicTo:
            path.cubicTo(q(0), q(1), q(2));
            open = true;
            break;
          case Path::Verb::Close:
            if (open) path.closeSubpath();
            break;
        }
      }
    }
  };
  std::visit(Visitor{path}, shape);
  return path;
}

// A round trip does not keep every verb: Qt stores quadratic segments as cubics, and records
// closing as a line back to the start.
Path from_qpath(const QPainterPath& path) {
  Path out;
  const int count = path.elementCount();
  for (int i = 0; i < count; ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    const Point p{e.x, e.y};
    switch (e.type) {
      case QPainterPath::MoveToElement: out.move_to(p); break;
      case QPainterPath::LineToElement: out.line_to(p); break;
      case QPainterPath::CurveToElement:
        // A cubic segment is three elements: the first control point, then the second and the end point.
        if (i + 2 < count) {
          const QPainterPath::Element c2 = path.elementAt(i + 1);
          const QPainterPath::Element end = path.elementAt(i + 2);
          out.cubic_to(p, {c2.x, c2.y}, {end.x, end.y});
          i += 2;
        }
        break;
      // Data elements are consumed together with their curve by advancing i; a curve cut short at
      // the end of the path is dropped.
      case QPainterPath::CurveToDataElement: break;
    }
  }
  return out;
}

QImage wrap_image(const Image& image) {
  if (image.is_empty()) return {};
  const auto pixels = image.pixels();
  // The picture's stride is passed on, so padded rows are read correctly; the QImage shares the
  // pixels and does not own them.
  return QImage(reinterpret_cast<const uchar*>(pixels.data()), static_cast<int>(image.width()),
                static_cast<int>(image.height()), static_cast<qsizetype>(image.stride_bytes()),
                // The same words; for an opaque picture Qt then copies rows instead of blending pixels.
                image.is_opaque() ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
}

zuno::Result<Image> to_image(const QImage& source) {
  if (source.isNull()) return zuno::fail("the picture is empty");
  // Converts only when the format differs; a premultiplied ARGB32 source is used as it is.
  const QImage image = source.format() == QImage::Format_ARGB32_Premultiplied
                           ? source
                           : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const auto width = static_cast<std::uint32_t>(image.width());
  const auto height = static_cast<std::uint32_t>(image.height());
  std::vector<std::uint32_t> pixels(std::size_t{width} * height);
  // Copied row by row because scanlines may be padded, and packed into rows exactly width words
  // wide. For a 3×2 picture, row 1 starts at word 3.
  for (std::uint32_t y = 0; y < height; ++y) {
    std::memcpy(pixels.data() + std::size_t{y} * width, image.constScanLine(static_cast<int>(y)),
                std::size_t{width} * 4);
  }
  return Image::from_argb32_premultiplied(width, height, std::move(pixels));
}

}  // namespace vesk_ui::qt
