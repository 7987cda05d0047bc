#pragma once
// Helpers for the tests of the program's widgets: a text renderer with predictable metrics that records what
// it draws into a Scene, a store whose pictures are made up from the URL, and a layout of one widget inside a
// root of a given width.

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/unicode.h"
#include "platform/vesk_ui/paint/scene.h"
#include "platform/vesk_ui/paint/theme.h"
#include "platform/vesk_ui/store/image_store.h"
#include "platform/vesk_ui/widget/widget.h"

namespace zuno::widget_testing {

// Every character is half the font size wide; a wrapped text takes as many lines as its width needs.
class FakeText : public vesk_ui::TextRenderer {
 public:
  vesk_ui::Size measure(std::string_view text, const vesk_ui::TextStyle& style) override {
    const double width = static_cast<double>(char_count(text)) * style.font_size * 0.5;
    double lines = 1.0;
    if (style.wrap_width.has_value() && *style.wrap_width > 0.0 && width > *style.wrap_width) {
      lines = std::ceil(width / *style.wrap_width);
    }
    const double shown = style.wrap_width.has_value() ? std::min(width, std::max(*style.wrap_width, 0.0)) : width;
    return {shown, lines * style.font_size * style.line_height};
  }
  void draw_style(vesk_ui::Canvas& canvas, std::string_view text, vesk_ui::Point top_left,
                  const vesk_ui::TextStyle& style) override {
    if (auto* scene = dynamic_cast<vesk_ui::Scene*>(&canvas)) scene->record_text(text, top_left, style);
  }
};

// A store whose fetch answers a few bytes for URLs starting "ok:" and nothing for the rest, and whose decoder
// makes a 4 x 2 opaque red picture of any bytes.
struct FakeStore {
  std::shared_ptr<std::atomic<int>> fetches = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<vesk_ui::image_store::ImageStore> store;

  FakeStore() {
    auto counter = fetches;
    vesk_ui::image_store::ImageStoreOptions options;
    options.decode = [](std::span<const std::uint8_t>, std::stop_token) {
      return vesk_ui::Image::from_argb32_premultiplied(4, 2, std::vector<std::uint32_t>(8, 0xFFFF0000u));
    };
    store = std::make_shared<vesk_ui::image_store::ImageStore>(
        [counter](const std::string& url) -> std::optional<vesk_ui::image_store::ImageBytes> {
          ++*counter;
          if (url.rfind("ok:", 0) != 0) return std::nullopt;
          return vesk_ui::image_store::ImageBytes{1, 2, 3};
        },
        std::move(options));
  }
  void settle() const { store->block_until_idle(std::chrono::seconds(10)); }
};

// Lays `widget` out as the only child of a root `width` wide (column, items at the start) and applies the
// layout at the origin.
inline void lay_out(vesk_ui::widget::Widget& widget, double width, double ui_scale = 1.0,
                    vesk_ui::TextRenderer* text = nullptr) {
  static const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  vesk_ui::widget::WidgetLayoutTree tree;
  tree.measure_context().text = text;
  const vesk_ui::widget::BuildContext context(theme, ui_scale);
  const auto child = widget.build_layout(tree, context);
  zuno::layout::Style root_style;
  root_style.width = zuno::layout::Length::px(static_cast<float>(width));
  root_style.flex_direction = zuno::layout::FlexDirection::Column;
  root_style.align_items = zuno::layout::Align::Start;
  const auto root = tree.new_node(root_style, {child});
  (void)tree.compute_layout(root, zuno::layout::AvailableSpace::definite(static_cast<float>(width)),
                            zuno::layout::AvailableSpace::max_content());
  widget.apply_layout(tree, child, {0.0, 0.0});
}

// Draws the widget onto a fresh scene.
inline vesk_ui::Scene draw(const vesk_ui::widget::Widget& widget) {
  static const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  FakeText text;
  vesk_ui::Scene scene;
  widget.draw(vesk_ui::widget::DrawContext(scene, text, theme));
  return scene;
}

template <typename Op>
std::vector<Op> ops_of(const vesk_ui::Scene& scene) {
  std::vector<Op> out;
  for (const auto& command : scene.commands()) {
    if (const auto* op = std::get_if<Op>(&command.operation)) out.push_back(*op);
  }
  return out;
}

}  // namespace zuno::widget_testing
