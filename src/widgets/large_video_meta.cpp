/*
 * Measures and draws the three stacked texts of the large video card. build_layout stores the
 * current zoom and makes a full-width measured leaf, so the layout tree calls measure with the
 * width it settled on. measure works out each text's wrapped height and stores the tops of the
 * second and third lines and the total height. draw then places the texts at those stored tops.
 * The order build_layout, measure, draw matters: measure reads the zoom saved by the last build,
 * and draw reads the offsets saved by the last measure.
 */
#include "src/widgets/large_video_meta.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zuno::widgets::large_video_meta {

namespace {

constexpr double MIN_CONTENT_WIDTH = 1.0;
constexpr double MAX_CONTENT_WIDTH = 900.0;
constexpr double GAP_AFTER_TITLE = 12.0;
constexpr double GAP_AFTER_CHANNEL = 8.0;
constexpr double BOTTOM_SPACE = 18.0;

// Builds the text style that measuring and drawing share, so wrapping and line height are the same
// in both.
vesk_ui::TextStyle style_of(double font_size, vesk_ui::Color colour, std::optional<double> wrap_width) {
  vesk_ui::TextStyle style;
  style.font_size = font_size;
  style.line_height = LargeVideoMeta::LINE_HEIGHT;
  style.color = colour;
  style.wrap_width = wrap_width;
  return style;
}

// Height of one text wrapped at `width`. The colour is irrelevant here because only the size is
// asked for.
double text_height(const vesk_ui::widget::MeasureContext& context, std::string_view text, double font_size,
                   double width) {
  const vesk_ui::TextStyle style = style_of(font_size, vesk_ui::WHITE, width);
  if (context.text != nullptr) return context.text->measure(text, style).height;
  // Without a renderer (layout-only tests) one line per text is the best estimate.
  return font_size * LargeVideoMeta::LINE_HEIGHT;
}

}  // namespace

LargeVideoMeta::LargeVideoMeta(std::string title, std::string channel, std::string meta)
    : m_title(std::move(title)), m_channel(std::move(channel)), m_meta(std::move(meta)) {}

vesk_ui::widget::NodeId LargeVideoMeta::build_layout(vesk_ui::widget::WidgetLayoutTree& tree,
                                                     const vesk_ui::widget::BuildContext& context) {
  // Saved so that the following measure calls scale font sizes and gaps by the zoom of this build.
  m_zoom = static_cast<float>(context.zoom());
  zuno::layout::Style style;
  style.width = zuno::layout::Length::percent(100.0f);
  style.flex_grow = 0.0f;
  style.flex_shrink = 0.0f;
  return tree.new_measured_leaf(std::move(style), *this);
}

// The width comes from the first of these that applies: the known width, a definite available
// width, 1 for min-content, or else 900. It is never below 1. With no renderer, zoom 1 and scale
// 1, the heights are title 18.125 and each detail 15.625. That gives line2_top 30.125, line3_top
// 53.75 and a total of 87.375.
vesk_ui::Size LargeVideoMeta::measure(std::optional<double> known_width, zuno::layout::AvailableSpace available_width,
                                      const vesk_ui::widget::MeasureContext& context) {
  double width = MAX_CONTENT_WIDTH;
  if (known_width.has_value()) {
    width = *known_width;
  } else if (available_width.is_definite()) {
    width = available_width.value;
  } else if (available_width.kind == zuno::layout::AvailableSpace::Kind::MinContent) {
    width = MIN_CONTENT_WIDTH;
  }
  const double w = std::max(width, MIN_CONTENT_WIDTH);
  // A scale factor that is zero, negative, NaN or infinite falls back to 1, so f below stays
  // finite.
  const double scale = context.scale_factor > 0.0 && std::isfinite(context.scale_factor) ? context.scale_factor : 1.0;
  // Font sizes are scaled by zoom over scale factor, while the gaps below are scaled by zoom
  // alone.
  const double f = m_zoom / scale;
  const double h1 = text_height(context, m_title, TITLE_SIZE * f, w);
  const double h2 = text_height(context, m_channel, DETAIL_SIZE * f, w);
  const double h3 = text_height(context, m_meta, DETAIL_SIZE * f, w);
  m_line2_top = static_cast<float>(h1 + GAP_AFTER_TITLE * m_zoom);
  m_line3_top = static_cast<float>(m_line2_top + h2 + GAP_AFTER_CHANNEL * m_zoom);
  m_measured_height = static_cast<float>(m_line3_top + h3 + BOTTOM_SPACE * m_zoom);
  return {w, m_measured_height};
}

void LargeVideoMeta::draw(const vesk_ui::widget::DrawContext& context) const {
  const vesk_ui::Rect& r = rect();
  // Each text wraps at the rectangle's width, which the layout took from measure's answer.
  const double wrap = r.x1 - r.x0;
  auto& text = context.text;
  text.draw_style(context.canvas, m_title, {r.x0, r.y0}, style_of(TITLE_SIZE, context.theme.text, wrap));
  const vesk_ui::TextStyle detail = style_of(DETAIL_SIZE, context.theme.muted_text, wrap);
  text.draw_style(context.canvas, m_channel, {r.x0, r.y0 + m_line2_top}, detail);
  text.draw_style(context.canvas, m_meta, {r.x0, r.y0 + m_line3_top}, detail);
}

}  // namespace zuno::widgets::large_video_meta
