#include "platform/vesk_ui/widgets/text_widget.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib/base/unicode.h"
#include "platform/vesk_ui/core/text_boundaries.h"

namespace vesk_ui::widget::text {

namespace {

constexpr std::string_view ELLIPSIS = "\u2026";
// Average advance of a character as a share of the font size, for measuring without a text engine.
constexpr double ESTIMATED_ADVANCE = 0.55;

bool usable_length(double value) { return std::isfinite(value) && value > 0.0; }

// A rough size when no renderer is available (layout in tests, or before the text engine exists): the
// characters of the longest paragraph at an average advance, and one line per paragraph.
Size estimate(std::string_view text, const TextStyle& style) {
  std::size_t lines = 1;
  std::size_t widest = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    widest = std::max(widest, zuno::char_count(line));
    if (end == std::string_view::npos) break;
    ++lines;
    start = end + 1;
  }
  return {static_cast<double>(widest) * style.font_size * ESTIMATED_ADVANCE,
          static_cast<double>(lines) * style.font_size * style.line_height};
}

}  // namespace

std::string ellipsize(TextRenderer& renderer, std::string_view text, const TextStyle& style, double width) {
  TextStyle single = style;
  single.wrap_width.reset();
  if (renderer.measure(text, single).width <= width) return std::string(text);
  // Cut only between user-perceived characters; cuts[0] is the empty prefix.
  const std::vector<std::size_t> cuts = text_boundaries::grapheme_boundaries(text);
  // Binary search for the longest prefix that still fits with the ellipsis after it.
  std::size_t low = 0;
  std::size_t high = cuts.size() - 1;
  while (low < high) {
    const std::size_t mid = (low + high + 1) / 2;
    std::string candidate(text.substr(0, cuts[mid]));
    candidate += ELLIPSIS;
    if (renderer.measure(candidate, single).width <= width) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  std::string result(text.substr(0, cuts[low]));
  result += ELLIPSIS;
  return result;
}

Text::Text(std::string content) : m_content(std::move(content)) {}

Text Text::with_font_size(double size) && {
  if (!usable_length(size)) return std::move(*this);
  return set(m_font_size, size);
}
Text Text::with_line_size(double size) && {
  if (!usable_length(size)) return std::move(*this);
  return set(m_line_size, std::optional<double>(size));
}
Text Text::with_color(Color color) && { return set(m_color, std::optional<Color>(color)); }
Text Text::with_weight(FontWeight weight) && { return set(m_weight, weight); }
Text Text::with_id(std::string id) && { return set(m_id, std::optional<std::string>(std::move(id))); }
Text Text::with_wrap(bool wrap) && { return set(m_wrap, wrap); }
Text Text::with_ellipsis(bool ellipsis) && { return set(m_ellipsis, ellipsis); }
Text Text::with_clip(bool clip) && { return set(m_clip, clip); }
Text Text::with_accessible(bool accessible) && { return set(m_accessible, accessible); }

Text Text::with_accessible_name(std::string name) && {
  return set(m_accessible_name, std::optional<std::string>(std::move(name)));
}

double Text::line_size() const { return m_line_size.value_or(m_font_size * DEFAULT_LINE_FACTOR); }

TextStyle Text::style(const Theme& theme, std::optional<double> wrap_width) const {
  TextStyle style;
  style.font_size = m_font_size;
  style.line_height = line_size() / m_font_size;
  style.color = m_color.value_or(theme.text);
  style.weight = m_weight;
  if (m_wrap) style.wrap_width = wrap_width;
  return style;
}

std::optional<std::string_view> Text::widget_id() const {
  if (!m_id.has_value()) return std::nullopt;
  return std::string_view(*m_id);
}

NodeId Text::build_layout(WidgetLayoutTree& tree, const BuildContext& /*context*/) {
  return tree.new_measured_leaf(zuno::layout::Style{}, *this);
}

Size Text::measure(std::optional<double> known_width, zuno::layout::AvailableSpace available_width,
                   const MeasureContext& context) {
  // Colours do not change sizes, so any theme serves for measuring.
  static const Theme measuring_theme = Theme::dark();
  std::optional<double> wrap_width;
  if (known_width.has_value()) {
    wrap_width = *known_width;
  } else if (available_width.is_definite()) {
    wrap_width = available_width.value;
  } else if (available_width.kind == zuno::layout::AvailableSpace::Kind::MinContent) {
    // The narrowest the text can be: the renderer keeps words whole where it can.
    wrap_width = 0.0;
  }
  const TextStyle style = this->style(measuring_theme, wrap_width);

  if (!m_wrap && m_ellipsis && available_width.kind == zuno::layout::AvailableSpace::Kind::MinContent) {
    // A shortened line can shrink down to the ellipsis alone.
    const Size ellipsis_size =
        context.text != nullptr ? context.text->measure(ELLIPSIS, style) : estimate(ELLIPSIS, style);
    const Size full = context.text != nullptr ? context.text->measure(m_content, style) : estimate(m_content, style);
    return {std::ceil(std::min(ellipsis_size.width, full.width)), std::ceil(full.height)};
  }
  if (context.text == nullptr) {
    Size size = estimate(m_content, style);
    if (style.wrap_width.has_value() && size.width > *style.wrap_width && *style.wrap_width > 0.0) {
      const double lines = std::ceil(size.width / *style.wrap_width);
      size = {*style.wrap_width, size.height * lines};
    }
    return size;
  }
  // Whole pixels, rounded up: the layout places boxes on whole pixels, and a text given a fraction less than it
  // measured would wrap one word early when drawn, spilling a line over whatever lies below it.
  const Size size = context.text->measure(m_content, style);
  return {std::ceil(size.width), std::ceil(size.height)};
}

void Text::apply_layout(const WidgetLayoutTree& tree, NodeId node, Point origin) {
  const zuno::layout::Layout* layout = tree.layout(node);
  if (layout == nullptr) return;
  const Rect rect = WidgetLayoutTree::border_box(*layout, origin);
  if (rect != m_rect) {
    m_rect = rect;
    m_redraw = true;
  }
  m_layout_dirty = false;
}

void Text::draw(const DrawContext& context) const {
  if (m_content.empty()) return;
  const TextStyle style = this->style(context.theme, m_rect.width());
  if (m_clip) context.canvas.push_clip_layer(m_rect);
  if (!m_wrap && m_ellipsis) {
    const std::string shown = ellipsize(context.text, m_content, style, m_rect.width());
    context.text.draw_style(context.canvas, shown, m_rect.origin(), style);
  } else {
    context.text.draw_style(context.canvas, m_content, m_rect.origin(), style);
  }
  if (m_clip) context.canvas.pop_layer();
}

std::optional<AccessNode> Text::accessibility() const {
  if (!m_accessible || m_content.empty()) return std::nullopt;
  return AccessNode{}.with_role(AccessRole::Label).with_name(m_accessible_name.value_or(m_content)).with_bounds(m_rect);
}

}  // namespace vesk_ui::widget::text
