#pragma once
// vesk_ui::widget::icon::IconWidget: a leaf showing one glyph of the platform icon set (vesk_ui::icons) in a
// square of the given size.
// Implements: a fixed-size layout node (size × size logical pixels), drawing through the icon painter in the
// given colour, and the redraw and layout flags (layout is dirty while the rectangle is all zero, as before the
// first layout).
// Leaves out: line weights and style variants (the icon font draws one filled shape per glyph), accessibility
// (icons sit beside a label or inside a labelled control), hit testing.
//
// Built by value with chained setters; owned by its parent; UI thread only.

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/vesk_ui/widget/widget.h"

namespace vesk_ui::widget::icon {

// Paints an icon glyph into a rectangle. The default painter is vesk_ui::icons::draw_icon; tests install their
// own to see what would be painted.
using IconPainter = std::function<void(Canvas& canvas, std::uint8_t glyph, const Rect& rect, Color color)>;
// Replaces the painter every IconWidget uses; an empty function restores the default. UI thread only.
void set_icon_painter(IconPainter painter);

class IconWidget : public Widget {
 public:
  static constexpr std::string_view TYPE_NAME = "vesk_ui::widget::icon::IconWidget";

  // A glyph index of the icon set, its side in logical pixels (not a positive finite number: 0) and colour.
  IconWidget(std::uint8_t glyph, double size, Color color);
  IconWidget(IconWidget&&) = default;
  IconWidget& operator=(IconWidget&&) = default;

  std::uint8_t glyph() const { return m_glyph; }
  double size() const { return m_size; }
  Color color() const { return m_color; }

  // Widget
  std::string_view type_name() const override { return TYPE_NAME; }
  NodeId build_layout(WidgetLayoutTree& tree, const BuildContext& context) override;
  void apply_layout(const WidgetLayoutTree& tree, NodeId node, Point origin) override;
  Rect bounds() const override { return m_rect; }
  void draw(const DrawContext& context) const override;
  bool needs_redraw() const override { return m_redraw; }
  void mark_drawn() override { m_redraw = false; }
  bool is_layout_dirty() const override { return m_rect.is_all_zero(); }

 private:
  std::uint8_t m_glyph = 0;
  double m_size = 0.0;
  Color m_color;
  Rect m_rect;
  bool m_redraw = true;
};

}  // namespace vesk_ui::widget::icon
