#pragma once
// zuno::widgets::large_video_meta::LargeVideoMeta: the three-line text block of the large video card (title,
// channel, meta line), each line wrapped at the block's width. Its height comes from measuring the three
// texts at the zoom of the last build, so the block grows with long titles instead of cutting them.
//
// Built by value by the screen builders and owned by its parent. UI thread only.

#include <string>
#include <string_view>

#include "src/widgets/picture_leaf.h"

namespace zuno::widgets::large_video_meta {

class LargeVideoMeta : public RectLeaf {
 public:
  static constexpr std::string_view TYPE_NAME = "zuno::widgets::large_video_meta::LargeVideoMeta";
  static constexpr double TITLE_SIZE = 14.5;
  static constexpr double DETAIL_SIZE = 12.5;
  static constexpr double LINE_HEIGHT = 1.25;

  LargeVideoMeta(std::string title, std::string channel, std::string meta);
  LargeVideoMeta(LargeVideoMeta&&) = default;
  LargeVideoMeta& operator=(LargeVideoMeta&&) = default;

  const std::string& title() const { return m_title; }
  const std::string& channel() const { return m_channel; }
  const std::string& meta() const { return m_meta; }
  float line2_top() const { return m_line2_top; }
  float line3_top() const { return m_line3_top; }
  float measured_height() const { return m_measured_height; }
  float zoom() const { return m_zoom; }

  // Widget
  std::string_view type_name() const override { return TYPE_NAME; }
  vesk_ui::widget::NodeId build_layout(vesk_ui::widget::WidgetLayoutTree& tree,
                                       const vesk_ui::widget::BuildContext& context) override;
  vesk_ui::Size measure(std::optional<double> known_width, zuno::layout::AvailableSpace available_width,
                        const vesk_ui::widget::MeasureContext& context) override;
  void draw(const vesk_ui::widget::DrawContext& context) const override;

 private:
  std::string m_title;
  std::string m_channel;
  std::string m_meta;
  float m_line2_top = 0.0f;
  float m_line3_top = 0.0f;
  float m_measured_height = 0.0f;
  float m_zoom = 1.0f;
};

}  // namespace zuno::widgets::large_video_meta
