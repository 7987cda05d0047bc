#pragma once
// Helpers for the screen tests: the frame put together as the application object does (top bar, then the
// rail beside the scrolling screen), laid out at a window size, and lookups by widget id and visible text.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vesk_ui/paint/theme.h"
#include "platform/vesk_ui/widget/widget.h"
#include "platform/vesk_ui/widgets/nav_split.h"
#include "platform/vesk_ui/widgets/text_widget.h"
#include "src/screens/frame.h"
#include "tests/src/widgets/widget_testing.h"

namespace zuno::screen_testing {

using vesk_ui::widget::Widget;

inline void walk(const Widget& widget, const std::function<void(const Widget&)>& visit) {
  visit(widget);
  for (const Widget* child : widget.children()) walk(*child, visit);
}

inline const Widget* find_id(const Widget& root, std::string_view id) {
  const Widget* found = nullptr;
  walk(root, [&](const Widget& w) {
    if (found == nullptr && w.widget_id() == std::optional<std::string_view>(id)) found = &w;
  });
  return found;
}

// Widgets whose id starts with `prefix`, in tree order.
inline std::vector<const Widget*> find_id_prefix(const Widget& root, std::string_view prefix) {
  std::vector<const Widget*> out;
  walk(root, [&](const Widget& w) {
    const auto id = w.widget_id();
    if (id.has_value() && id->substr(0, prefix.size()) == prefix) out.push_back(&w);
  });
  return out;
}

// Every Text content below `root` that a person sees, in tree order: a text drawn in no colour at all only holds
// its box at a size.
inline std::vector<std::string> texts(const Widget& root) {
  std::vector<std::string> out;
  walk(root, [&](const Widget& w) {
    const auto* t = dynamic_cast<const vesk_ui::widget::text::Text*>(&w);
    if (t != nullptr && !(t->color().has_value() && t->color()->a == 0.0f)) out.push_back(t->content());
  });
  return out;
}

inline bool has_text(const Widget& root, std::string_view content) {
  for (const std::string& t : texts(root)) {
    if (t == content) return true;
  }
  return false;
}

inline const vesk_ui::widget::text::Text* find_text(const Widget& root, std::string_view content) {
  const vesk_ui::widget::text::Text* found = nullptr;
  walk(root, [&](const Widget& w) {
    const auto* t = dynamic_cast<const vesk_ui::widget::text::Text*>(&w);
    if (found == nullptr && t != nullptr && t->content() == content) found = t;
  });
  return found;
}

// The window's frame around a screen, with the application's layout rules: compact below 760 (1760 from UI
// scale 1.5), rail 86 wide below UI scale 1.5 and 264 from it, content = width less the visible rail.
struct FrameRules {
  double width;
  double ui_scale;
  bool compact() const { return width < (ui_scale >= 1.5 ? 1760.0 : 760.0); }
  double rail_width() const { return ui_scale >= 1.5 ? (width <= 480.0 ? width : 264.0) : 86.0; }
  double content_width() const { return compact() ? width : std::max(width - rail_width(), 0.0); }
  bool narrow_top_bar() const { return width <= 480.0 && ui_scale >= 1.5; }
};

inline std::unique_ptr<Widget> framed(const model::Model& model, const vesk_ui::widget::BuildContext& context,
                                      const command::UiMessageQueue& queue, std::unique_ptr<Widget> screen,
                                      const FrameRules& rules, bool has_back = false,
                                      const screens::SearchTextCell& cell = nullptr) {
  using screens::Flex;
  using widgets::flex::FlexSize;
  auto search = cell != nullptr ? cell : std::make_shared<vesk_ui::local_state::LocalStateInner>();
  Flex content = Flex::column()
                     .with_grow(1)
                     .with_width(FlexSize::fill())
                     .with_height(FlexSize::fill())
                     .with_clip(true)
                     .with_child(std::move(screen));
  vesk_ui::widget::nav_split::NavSplit split(
      std::make_unique<Flex>(screens::build_nav_rail(model.route, context, queue, rules.rail_width())),
      std::make_unique<Flex>(std::move(content)));
  const bool open = !rules.compact();
  split = std::move(split)
              .with_breakpoint(rules.ui_scale >= 1.5 ? 1760.0 : 760.0)
              .with_sidebar_width(rules.rail_width())
              .with_open(open)
              .with_open_fraction(open ? 1.0 : 0.0);
  return std::make_unique<Flex>(
      Flex::column()
          .with_id("frame")
          .with_width(FlexSize::fill())
          .with_height(FlexSize::fill())
          .with_child(screens::build_top_bar(model, context, queue, has_back, search, rules.narrow_top_bar()))
          .with_child(std::move(split)));
}

// Lays the tree out in a window of width × height at the origin, measuring text with `text`, or with the
// predictable metrics of widget_testing::FakeText when none is given.
inline void lay_out(Widget& root, double width, double height, const vesk_ui::widget::BuildContext& context,
                    vesk_ui::TextRenderer* text = nullptr) {
  static widget_testing::FakeText fake_text;
  vesk_ui::widget::WidgetLayoutTree tree;
  tree.measure_context().text = text != nullptr ? text : &fake_text;
  const auto node = root.build_layout(tree, context);
  zuno::layout::Style window;
  window.width = zuno::layout::Length::px(static_cast<float>(width));
  window.height = zuno::layout::Length::px(static_cast<float>(height));
  const auto window_node = tree.new_node(window, {node});
  ASSERT_TRUE(tree.compute_layout(window_node, zuno::layout::AvailableSpace::definite(static_cast<float>(width)),
                                  zuno::layout::AvailableSpace::definite(static_cast<float>(height)))
                  .has_value());
  root.apply_layout(tree, node, {0.0, 0.0});
}

}  // namespace zuno::screen_testing
