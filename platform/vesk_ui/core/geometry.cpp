/*
 * Implements rectangle area, intersection, union and normalization, path building and transform
 * composition. It also converts logical rectangles and lengths to whole pixels clamped to
 * ±MAX_PIXEL_COORDINATE.
 */
#include "platform/vesk_ui/core/geometry.h"

#include <algorithm>
#include <cmath>

#include "lib/base/numeric.h"

namespace vesk_ui {

// Going through is_empty() also zeroes inverted rectangles, whose width times height would be
// positive when both sides are negative.
double Rect::area() const { return is_empty() ? 0.0 : width() * height(); }

Rect Rect::intersect(const Rect& other) const {
  const double nx0 = std::max(x0, other.x0);
  const double ny0 = std::max(y0, other.y0);
  const double nx1 = std::min(x1, other.x1);
  const double ny1 = std::min(y1, other.y1);
  // Clamping the far edges keeps a disjoint result at zero area instead of inverted: {0,0,10,10}
  // with {20,0,30,10} gives {20,0,20,10}.
  return {nx0, ny0, std::max(nx1, nx0), std::max(ny1, ny0)};
}

Rect Rect::union_with(const Rect& other) const {
  // Empty rectangles are not skipped, so a union with an all-zero Rect stretches the result out to
  // the origin.
  return {std::min(x0, other.x0), std::min(y0, other.y0), std::max(x1, other.x1), std::max(y1, other.y1)};
}

Rect Rect::normalized() const { return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)}; }

Path Path::polygon(std::initializer_list<Point> corners) {
  Path path;
  bool first = true;
  for (const Point& p : corners) {
    if (first) {
      path.move_to(p);
      first = false;
    } else {
      path.line_to(p);
    }
  }
  // No corners give an empty path without a close, as there is no subpath to close.
  if (!first) path.close();
  return path;
}

Path& Path::move_to(Point p) {
  // Unused point slots are zero points, so that == on elements, which compares all three points,
  // finds equal paths equal.
  m_elements.push_back({Verb::MoveTo, {p, Point{}, Point{}}});
  return *this;
}

Path& Path::line_to(Point p) {
  m_elements.push_back({Verb::LineTo, {p, Point{}, Point{}}});
  return *this;
}

Path& Path::quad_to(Point control, Point end) {
  m_elements.push_back({Verb::QuadTo, {control, end, Point{}}});
  return *this;
}

Path& Path::cubic_to(Point control1, Point control2, Point end) {
  m_elements.push_back({Verb::CubicTo, {control1, control2, end}});
  return *this;
}

Path& Path::close() {
  m_elements.push_back({Verb::Close, {}});
  return *this;
}

Affine Affine::operator*(const Affine& o) const {
  // The linear parts multiply as 2×2 matrices, and other's offset (e, f) goes through this
  // transform before this offset is added, so other acts first.
  return {
      a * o.a + c * o.b, b * o.a + d * o.b,     a * o.c + c * o.d,
      b * o.c + d * o.d, a * o.e + c * o.f + e, b * o.e + d * o.f + f,
  };
}

namespace {

std::int32_t pixel_coordinate(double value) {
  return std::clamp(zuno::saturating_cast<std::int32_t>(value), -MAX_PIXEL_COORDINATE, MAX_PIXEL_COORDINATE);
}

}  // namespace

PixelRect enclosing_pixels(const Rect& rect) {
  const std::int32_t x0 = pixel_coordinate(std::floor(rect.x0));
  const std::int32_t y0 = pixel_coordinate(std::floor(rect.y0));
  const std::int32_t x1 = pixel_coordinate(std::ceil(rect.x1));
  const std::int32_t y1 = pixel_coordinate(std::ceil(rect.y1));
  // Each coordinate lies within ±2^29, so x1 - x0 fits an int32; the rectangle {0.5, 1.2, 3.1,
  // 4.0} gives x 0, y 1, width 4, height 3.
  return PixelRect{x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

std::int32_t pixel_length(double length) {
  // std::round rounds halves away from zero, so 2.5 gives 3; negative lengths clamp to 0.
  return std::clamp(zuno::saturating_cast<std::int32_t>(std::round(length)), 0, MAX_PIXEL_COORDINATE);
}

}  // namespace vesk_ui
