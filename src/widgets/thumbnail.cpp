/*
 * Paints a video thumbnail. The rvalue-qualified with_* steps each set one option and move the
 * whole widget out, so a thumbnail is built in one chained expression. sync polls the picture and
 * flags a redraw when it arrives. build_layout asks for a full-width leaf of fixed height. draw
 * paints the picture or the placeholder, then the badge and progress bar, then a faint border on
 * top.
 */
#include "src/widgets/thumbnail.h"

#include <algorithm>
#include <utility>

#include "platform/vesk_ui/core/format.h"
#include "src/widgets/placeholder_art.h"

namespace zuno::widgets::thumbnail {

namespace {

using vesk_ui::Color;
using vesk_ui::Point;
using vesk_ui::Rect;

constexpr double PLAY_DISC_RADIUS = 22.0;
constexpr double BADGE_RIGHT_INSET = 8.0;
// The badge top sits 26 above the bottom edge. Its plate is 11 + 6 = 17 tall, so it ends 9 above
// the bottom, clear of the 4-px progress bar.
constexpr double BADGE_BOTTOM_OFFSET = 26.0;
constexpr double BADGE_FONT_SIZE = 11.0;
constexpr double PROGRESS_HEIGHT = 4.0;
constexpr Color LIVE_RED = Color::rgb(0.8f, 0.0f, 0.0f);
constexpr Color PROGRESS_RED = Color::rgb(1.0f, 0.0f, 0.2f);

}  // namespace

Thumbnail::Thumbnail(std::string seed, std::uint32_t duration) : m_seed(std::move(seed)), m_duration(duration) {}

// Replaces any previous picture source, including a picture it already held.
Thumbnail Thumbnail::with_image(ImageStoreHandle store, std::string url) && {
  m_picture = PictureSource(std::move(store), std::move(url));
  return std::move(*this);
}

Thumbnail Thumbnail::with_height(float height) && {
  m_height = height;
  return std::move(*this);
}

Thumbnail Thumbnail::with_live(bool live) && {
  m_live = live;
  return std::move(*this);
}

Thumbnail Thumbnail::with_progress(std::optional<float> progress) && {
  m_progress = progress;
  return std::move(*this);
}

Thumbnail Thumbnail::with_duration_badge(bool shown) && {
  m_duration_badge = shown;
  return std::move(*this);
}

void Thumbnail::sync(vesk_ui::widget::SyncContext& /*context*/) {
  // The redraw flag is raised only on the sync where the picture first arrives.
  if (m_picture.poll()) mark_dirty();
}

vesk_ui::widget::NodeId Thumbnail::build_layout(vesk_ui::widget::WidgetLayoutTree& tree,
                                                const vesk_ui::widget::BuildContext& /*context*/) {
  zuno::layout::Style style;
  style.width = zuno::layout::Length::percent(100.0f);
  style.height = zuno::layout::Length::px(m_height);
  return build_leaf(tree, std::move(style));
}

void Thumbnail::draw(const vesk_ui::widget::DrawContext& context) const {
  // Nothing is painted while the rectangle is empty or inverted, for example before the first
  // layout.
  if (rect().x1 - rect().x0 <= 0.0) return;
  const Rect r = rect().normalized();
  // Corner radius 12, limited to half the shorter side: a 20 by 20 box gets 10, so the rounded
  // shape stays valid.
  const double radius = std::min(std::min(r.width(), r.height()) / 2.0, PICTURE_RADIUS);
  if (m_picture.image().has_value()) {
    vesk_ui::image_store::paint_image_cover(context.canvas, *m_picture.image(), r, PICTURE_RADIUS);
  } else {
    draw_placeholder(context.canvas, r, radius);
  }
  // Drawn after the picture or placeholder so the badge and bar lie on top of it.
  draw_badge_and_progress(context, r);
  vesk_ui::StrokeStyle border;
  border.width = 1.0;
  // The border is drawn last so that it also outlines the badge and progress areas.
  context.canvas.stroke(vesk_ui::RoundedRect{r, radius}, border, vesk_ui::WHITE.with_alpha8(20));
}

void Thumbnail::draw_placeholder(vesk_ui::Canvas& canvas, const Rect& r, double radius) const {
  const auto [first, second] = avatar_colours(m_seed);
  const vesk_ui::RoundedRect shape{r, radius};
  // The gradient runs diagonally from the top-left corner to the bottom-right corner.
  canvas.fill(shape, vesk_ui::LinearGradient{{r.x0, r.y0}, {r.x1, r.y1}, first, second});
  // Clips the decorative circles and play mark to the rounded shape. This must be matched by the
  // pop_layer at the end.
  canvas.push_clip_layer(shape, 1.0f);
  canvas.fill(vesk_ui::Circle{{r.x1 - 30.0, r.y0 + 26.0}, 40.0}, vesk_ui::WHITE.with_alpha8(18));
  canvas.fill(vesk_ui::Circle{{r.x0 + 24.0, r.y1 - 18.0}, 52.0}, vesk_ui::BLACK.with_alpha8(24));
  const Point c = r.center();
  const double R = PLAY_DISC_RADIUS;
  canvas.fill(vesk_ui::Circle{c, R}, vesk_ui::BLACK.with_alpha8(110));
  vesk_ui::Path play;
  // With R 22 the triangle's back edge is 5.5 left of centre and 22 tall, and its tip is 11 right
  // of centre.
  play.move_to({c.x - R / 4.0, c.y - R / 2.0});
  play.line_to({c.x - R / 4.0, c.y + R / 2.0});
  play.line_to({c.x + R / 2.0, c.y});
  play.close();
  canvas.fill(play, vesk_ui::WHITE);
  canvas.pop_layer();
}

void Thumbnail::draw_badge_and_progress(const vesk_ui::widget::DrawContext& context, const Rect& r) const {
  if (m_live || m_duration_badge) {
    // Created before the badge and in the same scope, because the badge only views this text.
    const std::string duration_text = vesk_ui::format::timecode(m_duration);
    Badge badge;
    // LIVE takes priority over the duration when both apply.
    badge.text = m_live ? std::string_view("LIVE") : std::string_view(duration_text);
    badge.font_size = BADGE_FONT_SIZE;
    badge.fill = m_live ? LIVE_RED : vesk_ui::BLACK.with_alpha8(200);
    badge.text_colour = vesk_ui::WHITE;
    badge.right_aligned = true;
    draw_badge(context, badge, r.x1 - BADGE_RIGHT_INSET, r.y1 - BADGE_BOTTOM_OFFSET);
  }
  if (!m_progress.has_value()) return;
  const double top = r.y1 - PROGRESS_HEIGHT;
  context.canvas.fill(Rect{r.x0, top, r.x1, r.y1}, vesk_ui::WHITE.with_alpha8(60));
  // A width of 300 and a progress of 0.25 give a bar ending 75 past the left edge.
  const double bar_right = r.x0 + (r.x1 - r.x0) * static_cast<double>(*m_progress);
  // Nothing watched yet leaves the track alone; the fraction is otherwise drawn as given, unclamped.
  if (bar_right > r.x0) context.canvas.fill(Rect{r.x0, top, bar_right, r.y1}, PROGRESS_RED);
}

}  // namespace zuno::widgets::thumbnail
