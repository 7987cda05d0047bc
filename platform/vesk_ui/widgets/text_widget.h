#pragma once
// vesk_ui::widget::text::Text: a leaf showing plain text (never markup) in one style.
// Implements: measuring through the layout tree's TextRenderer (wrapping at the width the layout offers while
// wrapping is on, one line per paragraph otherwise; an estimate from the font size when no renderer is
// there), drawing at the laid-out rectangle in the theme's text colour unless a colour is set, the four
// display options (wrap, ellipsis, clip, accessible), a label node for assistive technology, and the redraw
// and layout flags (a Text is dirty until its first layout and needs a redraw until it is drawn).
// Leaves out: selection, links, rich text, and changing the text after construction (trees are rebuilt).
//
// Built by value with chained setters; owned by its parent; UI thread only.

#include <optional>
#include <string>
#include <string_view>

#include "platform/vesk_ui/widget/widget.h"

namespace vesk_ui::widget::text {

class Text : public Widget {
 public:
  static constexpr std::string_view TYPE_NAME = "vesk_ui::widget::text::Text";
  static constexpr double DEFAULT_FONT_SIZE = 14.0;
  static constexpr double DEFAULT_LINE_FACTOR = 1.25;

  // Defaults: 14 px, lines 1.25 × the font size apart, regular weight, the theme's text colour, wrapping on,
  // ellipsis and clip off, exposed to assistive technology.
  explicit Text(std::string content = {});
  Text(Text&&) = default;
  Text& operator=(Text&&) = default;

  // Font size in logical pixels; a size that is not a positive finite number is ignored.
  Text with_font_size(double size) &&;
  // Distance between baselines in logical pixels (a multiple of the font size until set); ignored unless
  // positive and finite.
  Text with_line_size(double size) &&;
  Text with_color(Color color) &&;
  Text with_weight(FontWeight weight) &&;
  Text with_id(std::string id) &&;
  // Wrap at the width the layout gives; off keeps one line per paragraph.
  Text with_wrap(bool wrap) &&;
  // While wrapping is off: a line wider than the rectangle ends in "…" instead of running over.
  Text with_ellipsis(bool ellipsis) &&;
  // Clip the drawing to the rectangle.
  Text with_clip(bool clip) &&;
  // Expose the text as a label node to assistive technology.
  Text with_accessible(bool accessible) &&;
  // The label node's name, when the text alone does not say what it is (a bare count); the text otherwise.
  Text with_accessible_name(std::string name) &&;

  const std::string& content() const { return m_content; }
  double font_size() const { return m_font_size; }
  double line_size() const;
  const std::optional<Color>& color() const { return m_color; }
  bool wraps() const { return m_wrap; }
  bool ellipsizes() const { return m_ellipsis; }
  bool clips() const { return m_clip; }
  bool is_accessible() const { return m_accessible; }
  // The style the text is drawn with, in `theme`, wrapping at `wrap_width` when given.
  TextStyle style(const Theme& theme, std::optional<double> wrap_width = std::nullopt) const;

  // Widget
  std::string_view type_name() const override { return TYPE_NAME; }
  std::optional<std::string_view> widget_id() const override;
  NodeId build_layout(WidgetLayoutTree& tree, const BuildContext& context) override;
  Size measure(std::optional<double> known_width, zuno::layout::AvailableSpace available_width,
               const MeasureContext& context) override;
  void apply_layout(const WidgetLayoutTree& tree, NodeId node, Point origin) override;
  Rect bounds() const override { return m_rect; }
  void draw(const DrawContext& context) const override;
  bool needs_redraw() const override { return m_redraw; }
  void mark_drawn() override { m_redraw = false; }
  bool is_layout_dirty() const override { return m_layout_dirty; }
  std::optional<AccessNode> accessibility() const override;

 private:
  template <typename Field, typename Value>
  Text set(Field& field, Value&& value) {
    field = std::forward<Value>(value);
    return std::move(*this);
  }

  std::string m_content;
  std::optional<std::string> m_id;
  double m_font_size = DEFAULT_FONT_SIZE;
  std::optional<double> m_line_size;
  std::optional<Color> m_color;
  FontWeight m_weight = FontWeight::Regular;
  bool m_wrap = true;
  bool m_ellipsis = false;
  bool m_clip = false;
  bool m_accessible = true;
  std::optional<std::string> m_accessible_name;
  Rect m_rect;
  bool m_redraw = true;
  bool m_layout_dirty = true;
};

// The longest prefix of `text` (cut at a character boundary) that, followed by "…", fits in `width` with
// `style`; the whole text when it fits as it is. Shared by the widgets that shorten single lines.
std::string ellipsize(TextRenderer& renderer, std::string_view text, const TextStyle& style, double width);

}  // namespace vesk_ui::widget::text
