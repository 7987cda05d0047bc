#pragma once
// zuno::widgets::thumbnail::Thumbnail: a video's picture with rounded corners, its duration (or LIVE) badge
// and an optional watched-progress bar. Until the image store delivers the picture, and for good when it
// cannot, a placeholder is drawn: a gradient of the seed's two placeholder colours with a play mark.
//
// Built by value by the screen builders and owned by its parent; it never changes its content after the
// picture arrived. UI thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/widgets/picture_leaf.h"

namespace zuno::widgets::thumbnail {

class Thumbnail : public RectLeaf {
 public:
  static constexpr std::string_view TYPE_NAME = "zuno::widgets::thumbnail::Thumbnail";
  static constexpr float DEFAULT_HEIGHT = 169.0f;
  static constexpr double PICTURE_RADIUS = 12.0;

  // No store, no URL, 169 px high, not live, no progress.
  Thumbnail(std::string seed, std::uint32_t duration);
  Thumbnail(Thumbnail&&) = default;
  Thumbnail& operator=(Thumbnail&&) = default;

  Thumbnail with_image(ImageStoreHandle store, std::string url) &&;
  Thumbnail with_height(float height) &&;
  Thumbnail with_live(bool live) &&;
  // The watched fraction; drawn as given, so a value above 1 runs past the right edge.
  Thumbnail with_progress(std::optional<float> progress) &&;
  // Whether the duration badge is drawn (it is by default). A picture that stands for no single video, such as
  // a playlist's, has no duration to show; a live badge is drawn either way.
  Thumbnail with_duration_badge(bool shown) &&;

  const std::string& seed() const { return m_seed; }
  std::uint32_t duration() const { return m_duration; }
  float height() const { return m_height; }
  bool live() const { return m_live; }
  const std::optional<float>& progress() const { return m_progress; }
  bool duration_badge() const { return m_duration_badge; }
  const PictureSource& picture() const { return m_picture; }

  // Widget
  std::string_view type_name() const override { return TYPE_NAME; }
  void sync(vesk_ui::widget::SyncContext& context) override;
  vesk_ui::widget::NodeId build_layout(vesk_ui::widget::WidgetLayoutTree& tree,
                                       const vesk_ui::widget::BuildContext& context) override;
  void draw(const vesk_ui::widget::DrawContext& context) const override;

 private:
  void draw_placeholder(vesk_ui::Canvas& canvas, const vesk_ui::Rect& r, double radius) const;
  void draw_badge_and_progress(const vesk_ui::widget::DrawContext& context, const vesk_ui::Rect& r) const;

  std::string m_seed;
  std::uint32_t m_duration = 0;
  float m_height = DEFAULT_HEIGHT;
  bool m_live = false;
  bool m_duration_badge = true;
  std::optional<float> m_progress;
  PictureSource m_picture;
};

}  // namespace zuno::widgets::thumbnail
