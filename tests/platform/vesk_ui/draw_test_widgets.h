#pragma once
// Small widgets and pixel probes for the drawing tests and the drawing benchmark: a flex container, a text
// leaf measured through the text renderer, a rounded surface with a two-stop gradient, a picture clipped to
// a rounded rectangle, an icon; and helpers that read premultiplied pixels back as straight colours and find
// where ink landed.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/vesk_ui/core/image.h"
#include "platform/vesk_ui/paint/icons.h"
#include "platform/vesk_ui/widget/widget.h"

namespace vesk_ui::draw_testing {

// ---- pixels ----

struct Rgba {
  int r = 0;
  int g = 0;
  int b = 0;
  int a = 0;
};

inline std::ostream& operator<<(std::ostream& out, const Rgba& c) {
  return out << "rgba(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// The straight colour of a premultiplied pixel.
inline Rgba pixel_at(const Image& image, int x, int y) {
  const std::uint32_t p = image.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  Rgba c;
  c.a = static_cast<int>(p >> 24);
  if (c.a == 0) return c;
  const auto unpremultiply = [&c](std::uint32_t channel) {
    return std::min(255, static_cast<int>(std::lround(channel * 255.0 / c.a)));
  };
  c.r = unpremultiply((p >> 16) & 0xFF);
  c.g = unpremultiply((p >> 8) & 0xFF);
  c.b = unpremultiply(p & 0xFF);
  return c;
}

inline Rgba rgba_of(const Color& color) {
  const auto c = color.to_rgba8();
  return {c[0], c[1], c[2], c[3]};
}

// Every channel within `tolerance` of the expected one.
inline bool near(const Rgba& actual, const Rgba& expected, int tolerance = 3) {
  return std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
         std::abs(actual.b - expected.b) <= tolerance && std::abs(actual.a - expected.a) <= tolerance;
}

inline bool near(const Rgba& actual, const Color& expected, int tolerance = 3) {
  return near(actual, rgba_of(expected), tolerance);
}

// The box of the pixels inside `area` that differ from `background` by more than `threshold` in some channel
// (premultiplied words compared); none when there are none.
inline std::optional<Rect> ink_box(const Image& image, const Rect& area, std::uint32_t background = 0,
                                   int threshold = 40) {
  const int x0 = std::max(0, static_cast<int>(std::floor(area.x0)));
  const int y0 = std::max(0, static_cast<int>(std::floor(area.y0)));
  const int x1 = std::min(static_cast<int>(image.width()), static_cast<int>(std::ceil(area.x1)));
  const int y1 = std::min(static_cast<int>(image.height()), static_cast<int>(std::ceil(area.y1)));
  std::optional<Rect> box;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::uint32_t p = image.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      bool differs = false;
      for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((p >> shift) & 0xFF);
        const int b = static_cast<int>((background >> shift) & 0xFF);
        if (std::abs(a - b) > threshold) differs = true;
      }
      if (!differs) continue;
      const Rect pixel{static_cast<double>(x), static_cast<double>(y), x + 1.0, y + 1.0};
      box = box.has_value() ? box->union_with(pixel) : pixel;
    }
  }
  return box;
}

inline std::optional<Rect> ink_box(const Image& image, std::uint32_t background = 0, int threshold = 40) {
  return ink_box(image, Rect{0.0, 0.0, static_cast<double>(image.width()), static_cast<double>(image.height())},
                 background, threshold);
}

// A picture of one colour, or of four quadrants.
inline Image solid_image(std::uint32_t width, std::uint32_t height, Color color) {
  std::vector<std::uint32_t> pixels(std::size_t{width} * height, color.to_argb32_premultiplied());
  return *Image::from_argb32_premultiplied(width, height, std::move(pixels));
}

inline Image quadrant_image(std::uint32_t width, std::uint32_t height, Color top_left, Color top_right,
                            Color bottom_left, Color bottom_right) {
  std::vector<std::uint32_t> pixels(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool right = x >= width / 2;
      const bool bottom = y >= height / 2;
      const Color c = bottom ? (right ? bottom_right : bottom_left) : (right ? top_right : top_left);
      pixels[std::size_t{y} * width + x] = c.to_argb32_premultiplied();
    }
  }
  return *Image::from_argb32_premultiplied(width, height, std::move(pixels));
}

// Where a test leaves pictures for people to look at: beside the test binary, in the build tree.
inline std::filesystem::path build_tree_output(const std::string& name) {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::temp_directory_path() : exe.parent_path()) / name;
}

// ---- widgets ----

// A leaf with a rectangle stored by apply_layout; the drawing is the subclass's.
class Leaf : public widget::Widget {
 public:
  std::string_view type_name() const override { return "vesk_ui::draw_testing::Leaf"; }
  void apply_layout(const widget::WidgetLayoutTree& tree, widget::NodeId node, Point origin) override {
    if (const zuno::layout::Layout* layout = tree.layout(node)) {
      m_rect = widget::WidgetLayoutTree::border_box(*layout, origin);
    }
  }
  Rect bounds() const override { return m_rect; }
  bool needs_redraw() const override { return false; }
  bool is_layout_dirty() const override { return false; }

 protected:
  Rect m_rect;
};

// Text measured through the renderer of the measuring context and drawn with the context's renderer;
// wraps when given a wrap width.
class TextLeaf : public Leaf {
 public:
  TextLeaf(std::string text, double size, Color color, std::optional<double> wrap = std::nullopt)
      : m_text(std::move(text)) {
    m_style.font_size = size;
    m_style.color = color;
    m_style.line_height = 1.3;
    m_wrap = wrap;
  }
  widget::NodeId build_layout(widget::WidgetLayoutTree& tree, const widget::BuildContext& /*context*/) override {
    zuno::layout::Style style;
    style.flex_shrink = 0.0f;
    if (m_wrap.has_value()) style.width = zuno::layout::Length::px(static_cast<float>(*m_wrap));
    return tree.new_measured_leaf(style, *this);
  }
  Size measure(std::optional<double> known_width, zuno::layout::AvailableSpace available_width,
               const widget::MeasureContext& context) override {
    if (context.text == nullptr) return {};
    TextStyle style = m_style;
    if (m_wrap.has_value()) {
      style.wrap_width = known_width.has_value()         ? *known_width
                         : available_width.is_definite() ? static_cast<double>(available_width.value)
                                                         : *m_wrap;
    }
    return context.text->measure(m_text, style);
  }
  void draw(const widget::DrawContext& context) const override {
    TextStyle style = m_style;
    if (m_wrap.has_value()) style.wrap_width = m_rect.width();
    context.text.draw_style(context.canvas, m_text, m_rect.origin(), style);
  }
  const TextStyle& style() const { return m_style; }

 private:
  std::string m_text;
  TextStyle m_style;
  std::optional<double> m_wrap;
};

// A leaf of a fixed size.
class FixedLeaf : public Leaf {
 public:
  explicit FixedLeaf(Size size) : m_size(size) {}
  widget::NodeId build_layout(widget::WidgetLayoutTree& tree, const widget::BuildContext& /*context*/) override {
    zuno::layout::Style style;
    style.width = zuno::layout::Length::px(static_cast<float>(m_size.width));
    style.height = zuno::layout::Length::px(static_cast<float>(m_size.height));
    style.flex_shrink = 0.0f;
    const widget::NodeId node = tree.new_node(style);
    tree.register_widget(node, *this);
    return node;
  }

 private:
  Size m_size;
};

// A rounded surface filled with a gradient from its top-left to its bottom-right corner.
class GradientLeaf : public FixedLeaf {
 public:
  GradientLeaf(Size size, double radius, Color from, Color to)
      : FixedLeaf(size), m_radius(radius), m_from(from), m_to(to) {}
  void draw(const widget::DrawContext& context) const override {
    context.canvas.fill(RoundedRect{m_rect, m_radius},
                        LinearGradient{{m_rect.x0, m_rect.y0}, {m_rect.x1, m_rect.y1}, m_from, m_to});
  }

 private:
  double m_radius;
  Color m_from;
  Color m_to;
};

// A picture covering its rectangle, clipped to a rounded rectangle (a circle when the radius is half the side).
class ImageLeaf : public FixedLeaf {
 public:
  ImageLeaf(Size size, double radius, Image image) : FixedLeaf(size), m_radius(radius), m_image(std::move(image)) {}
  void draw(const widget::DrawContext& context) const override {
    context.canvas.draw_image_cover(m_image, RoundedRect{m_rect, m_radius});
  }

 private:
  double m_radius;
  Image m_image;
};

// One icon of the platform set in a square.
class IconLeaf : public FixedLeaf {
 public:
  IconLeaf(std::uint8_t glyph, double side, Color color) : FixedLeaf({side, side}), m_glyph(glyph), m_color(color) {}
  void draw(const widget::DrawContext& context) const override {
    icons::draw_icon(context.canvas, m_glyph, m_rect, m_color);
  }

 private:
  std::uint8_t m_glyph;
  Color m_color;
};

// A flex row or column with a gap and padding, optionally filled, drawing its children in order.
class Box : public Leaf {
 public:
  static std::unique_ptr<Box> column(float gap = 0.0f, float padding = 0.0f) {
    return std::make_unique<Box>(zuno::layout::FlexDirection::Column, gap, padding);
  }
  static std::unique_ptr<Box> row(float gap = 0.0f, float padding = 0.0f) {
    return std::make_unique<Box>(zuno::layout::FlexDirection::Row, gap, padding);
  }
  Box(zuno::layout::FlexDirection direction, float gap, float padding) {
    m_style.flex_direction = direction;
    m_style.row_gap = zuno::layout::Length::px(gap);
    m_style.column_gap = zuno::layout::Length::px(gap);
    const auto p = zuno::layout::Length::px(padding);
    m_style.padding = {p, p, p, p};
    m_style.align_items = zuno::layout::Align::Start;
  }
  template <typename W>
  W* add(std::unique_ptr<W> child) {
    W* raw = child.get();
    m_children.push_back(std::move(child));
    return raw;
  }
  Box* with_fill(Color color) {
    m_fill = color;
    return this;
  }
  Box* with_wrap() {
    m_style.flex_wrap = zuno::layout::FlexWrap::Wrap;
    return this;
  }
  Box* with_size(float width, float height) {
    m_style.width = zuno::layout::Length::px(width);
    m_style.height = zuno::layout::Length::px(height);
    return this;
  }

  widget::NodeId build_layout(widget::WidgetLayoutTree& tree, const widget::BuildContext& context) override {
    std::vector<widget::NodeId> nodes;
    for (const auto& child : m_children) nodes.push_back(child->build_layout(tree, context));
    m_nodes = nodes;
    const widget::NodeId node = tree.new_node(m_style, nodes);
    tree.register_widget(node, *this);
    return node;
  }
  void apply_layout(const widget::WidgetLayoutTree& tree, widget::NodeId node, Point origin) override {
    Leaf::apply_layout(tree, node, origin);
    for (std::size_t i = 0; i < m_children.size() && i < m_nodes.size(); ++i) {
      m_children[i]->apply_layout(tree, m_nodes[i], m_rect.origin());
    }
  }
  void draw(const widget::DrawContext& context) const override {
    if (m_fill.has_value()) context.canvas.fill(m_rect, *m_fill);
    for (const auto& child : m_children) child->draw_with_presence(context);
  }
  std::vector<const widget::Widget*> children() const override {
    std::vector<const widget::Widget*> list;
    for (const auto& child : m_children) list.push_back(child.get());
    return list;
  }
  std::vector<widget::Widget*> children_mut() override {
    std::vector<widget::Widget*> list;
    for (const auto& child : m_children) list.push_back(child.get());
    return list;
  }

 private:
  zuno::layout::Style m_style;
  std::optional<Color> m_fill;
  std::vector<std::unique_ptr<widget::Widget>> m_children;
  std::vector<widget::NodeId> m_nodes;
};

}  // namespace vesk_ui::draw_testing
