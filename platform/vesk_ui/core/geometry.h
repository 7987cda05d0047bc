#pragma once
// Plane geometry of the toolkit, in 64-bit logical pixels: Point, Vec2, Size, Rect, RoundedRect, Circle, Path
// (move, line, quadratic and cubic segments, close) and Affine (2-D transforms).
// Implements: the rectangle test that widgets share (left and top edges inside, right and bottom edges outside),
// intersection with zero-area detection, insets, transforms of points.
// Leaves out: curve flattening, hit tests on paths and stroking; the painter behind Canvas does that.
//
// Plain values; no thread affinity.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vesk_ui {

struct Vec2 {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Vec2&) const = default;
};

struct Point {
  double x = 0.0;
  double y = 0.0;

  Point operator+(Vec2 v) const { return {x + v.x, y + v.y}; }
  Point operator-(Vec2 v) const { return {x - v.x, y - v.y}; }
  Vec2 operator-(Point p) const { return {x - p.x, y - p.y}; }
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0.0;
  double height = 0.0;
  bool operator==(const Size&) const = default;
};

// An axis-aligned rectangle by its edges. Widgets keep their rectangles with x0 <= x1 and y0 <= y1; normalized()
// puts the smaller coordinates first for any other.
struct Rect {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;

  static Rect from_origin_size(Point origin, Size size) {
    return {origin.x, origin.y, origin.x + size.width, origin.y + size.height};
  }
  static Rect from_points(Point a, Point b) { return Rect{a.x, a.y, b.x, b.y}.normalized(); }

  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  Size size() const { return {width(), height()}; }
  Point origin() const { return {x0, y0}; }
  Point center() const { return {(x0 + x1) / 2.0, (y0 + y1) / 2.0}; }
  // Zero for an empty or inverted rectangle.
  double area() const;
  // True when the rectangle encloses no area (empty, a line, a point or inverted).
  bool is_empty() const { return !(x1 > x0 && y1 > y0); }
  // All four coordinates are zero: a widget's rectangle before its first layout.
  bool is_all_zero() const { return x0 == 0.0 && y0 == 0.0 && x1 == 0.0 && y1 == 0.0; }

  // The left and top edges belong to the rectangle, the right and bottom edges do not, so that neighbouring
  // rectangles never both claim a point.
  bool contains(Point p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
  // The common part; when there is none the result has zero area (its far edges are clamped to its near ones).
  Rect intersect(const Rect& other) const;
  // Whether the two rectangles share a part of positive area; rectangles that only touch do not.
  bool overlaps(const Rect& other) const { return !intersect(other).is_empty(); }
  // The smallest rectangle holding both.
  Rect union_with(const Rect& other) const;
  // Moves every edge inwards by d (outwards for a negative d).
  Rect inset(double d) const { return {x0 + d, y0 + d, x1 - d, y1 - d}; }
  Rect translated(Vec2 v) const { return {x0 + v.x, y0 + v.y, x1 + v.x, y1 + v.y}; }
  Rect normalized() const;

  bool operator==(const Rect&) const = default;
};

// A rectangle with the same corner radius at all four corners.
struct RoundedRect {
  Rect rect;
  double radius = 0.0;
  bool operator==(const RoundedRect&) const = default;
};

struct Circle {
  Point center;
  double radius = 0.0;
  bool operator==(const Circle&) const = default;
};

// A sequence of path elements. Every subpath starts with a move; close joins it back to its start.
class Path {
 public:
  enum class Verb : std::uint8_t { MoveTo, LineTo, QuadTo, CubicTo, Close };
  struct Element {
    Verb verb = Verb::MoveTo;
    // MoveTo and LineTo use points[0]; QuadTo the control point then the end; CubicTo two controls then the end.
    std::array<Point, 3> points{};
    bool operator==(const Element&) const = default;
  };

  Path() = default;
  // A closed polygon through the given corners.
  static Path polygon(std::initializer_list<Point> corners);

  Path& move_to(Point p);
  Path& line_to(Point p);
  Path& quad_to(Point control, Point end);
  Path& cubic_to(Point control1, Point control2, Point end);
  Path& close();

  const std::vector<Element>& elements() const { return m_elements; }
  bool is_empty() const { return m_elements.empty(); }
  bool operator==(const Path&) const = default;

 private:
  std::vector<Element> m_elements;
};

// x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Affine {
  double a = 1.0;
  double b = 0.0;
  double c = 0.0;
  double d = 1.0;
  double e = 0.0;
  double f = 0.0;

  static constexpr Affine identity() { return {}; }
  static constexpr Affine translate(Vec2 v) { return {1.0, 0.0, 0.0, 1.0, v.x, v.y}; }
  static constexpr Affine scale(double s) { return {s, 0.0, 0.0, s, 0.0, 0.0}; }
  static constexpr Affine scale_non_uniform(double sx, double sy) { return {sx, 0.0, 0.0, sy, 0.0, 0.0}; }

  // (this * other) applied to p is this applied to (other applied to p).
  Affine operator*(const Affine& other) const;
  Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  bool operator==(const Affine&) const = default;
};

// A rectangle of whole pixels, as window systems take damage and caret rectangles.
struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const PixelRect&) const = default;
};

// Pixel coordinates are kept within ±MAX_PIXEL_COORDINATE, so that a width or height always fits an int.
inline constexpr std::int32_t MAX_PIXEL_COORDINATE = 1 << 29;

// The smallest pixel rectangle that covers `rect` (edges rounded outwards), with every coordinate saturated to
// ±MAX_PIXEL_COORDINATE: NaN counts as 0 and infinities as the limits, so no value reaches an integer cast out
// of range. A reversed rectangle gives a width or height of 0.
PixelRect enclosing_pixels(const Rect& rect);

// A length in whole pixels, rounded to nearest and saturated to 0..MAX_PIXEL_COORDINATE (NaN gives 0).
std::int32_t pixel_length(double length);

}  // namespace vesk_ui
