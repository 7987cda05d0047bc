// The widget side of the layout engine: node registration, measured leaves calling back into their widget,
// and a container placing its children through build_layout and apply_layout.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "platform/vesk_ui/widget/widget.h"
#include "tests/platform/vesk_ui/widget_test_fakes.h"

namespace vesk_ui::widget {
namespace {

using testing::BareWidget;
using testing::FakeWidget;
using testing::NullTextRenderer;
using testing::Script;
using zuno::layout::AvailableSpace;
using zuno::layout::Length;
using zuno::layout::Style;

// A paragraph that wraps at the width it is given: 10 px per character, 20 px per line.
class Paragraph : public BareWidget {
 public:
  explicit Paragraph(int characters) : BareWidget("test::Paragraph"), m_characters(characters) {}

  // Width is 100% of the parent, so the container decides the paragraph's width and measure
  // decides its height. This method never calls register_widget, so the widget_for check in the
  // first test relies on new_measured_leaf tying the node to this widget.
  NodeId build_layout(WidgetLayoutTree& tree, const BuildContext& /*context*/) override {
    Style style;
    style.width = Length::percent(100);
    return tree.new_measured_leaf(style, *this);
  }
  Size measure(std::optional<double> known_width, AvailableSpace available_width,
               const MeasureContext& context) override {
    // Every call is logged because the engine may measure a leaf more than once. The first test
    // checks each logged call, not just one.
    calls.push_back({known_width, available_width, context.text, context.scale_factor});
    // A known width wins, then a definite available width. Otherwise 1e9 stands in for unbounded
    // width, which puts every character on one line.
    double width = known_width.value_or(available_width.is_definite() ? available_width.value : 1e9);
    // The floor keeps whole characters per line, and the max keeps at least one, so a width under
    // 10 px gives one character per line instead of a division by zero. Example: width 100 gives
    // 10 per line, so 25 characters need ceil(2.5) = 3 lines, which is 60 px high and min(100,
    // 250) = 100 px wide.
    const double per_line = std::max(1.0, std::floor(width / 10.0));
    const double lines = std::ceil(m_characters / per_line);
    return {std::min(width, m_characters * 10.0), lines * 20.0};
  }
  // The rectangle is written only when the tree holds a layout for the node; otherwise the
  // previous rectangle stays.
  void apply_layout(const WidgetLayoutTree& tree, NodeId node, Point origin) override {
    if (const zuno::layout::Layout* layout = tree.layout(node)) {
      rect = WidgetLayoutTree::border_box(*layout, origin);
    }
  }
  Rect bounds() const override { return rect; }

  // One recorded measure request, with the context pointer and scale factor the tree passed along.
  struct Call {
    std::optional<double> known_width;
    AvailableSpace available_width;
    TextRenderer* text;
    double scale_factor;
  };
  std::vector<Call> calls;
  Rect rect;

 private:
  int m_characters;
};

TEST(WidgetLayoutTree, MeasuredLeafAsksItsWidgetWithTheTreesContext) {
  NullTextRenderer text;
  WidgetLayoutTree tree;
  // This is set before compute_layout because measure callbacks run during that call and read the
  // tree's context.
  tree.measure_context() = MeasureContext{&text, 2.0};
  const Theme theme = Theme::dark();
  Paragraph paragraph(25);
  const NodeId leaf = paragraph.build_layout(tree, BuildContext{theme});
  Style root_style;
  root_style.width = Length::px(100);
  root_style.flex_direction = zuno::layout::FlexDirection::Column;
  // The root is a 100 px column, so the paragraph's 100% width resolves to 100 px before it is
  // measured.
  const NodeId root = tree.new_node(root_style, {leaf});

  ASSERT_TRUE(tree.compute_layout(root, AvailableSpace::definite(100), AvailableSpace::definite(500)).has_value());
  // This guards the loop below, which would otherwise pass with no checks if measure were never
  // called.
  ASSERT_FALSE(paragraph.calls.empty());
  for (const Paragraph::Call& call : paragraph.calls) {
    EXPECT_EQ(call.text, &text);
    EXPECT_EQ(call.scale_factor, 2.0);
  }
  paragraph.apply_layout(tree, leaf, {0, 0});
  // 25 characters at 10 per line: three lines.
  EXPECT_EQ(paragraph.rect, (Rect{0, 0, 100, 60}));
  EXPECT_EQ(tree.widget_for(leaf), &paragraph);
}

TEST(WidgetLayoutTree, ContainerPlacesItsChildrenAndRegistersEveryNode) {
  const Theme theme = Theme::dark();
  WidgetLayoutTree tree;
  FakeWidget column;
  FakeWidget* first = column.add(Script{});
  FakeWidget* second = column.add(Script{});
  // FakeWidget builds its children first, so their node ids become the column's children in the
  // order the children were added.
  const NodeId node = column.build_layout(tree, BuildContext{theme});
  const std::vector<NodeId>* nodes = tree.children(node);
  ASSERT_NE(nodes, nullptr);
  ASSERT_EQ(nodes->size(), 2u);
  EXPECT_EQ(tree.widget_for(node), &column);
  EXPECT_EQ(tree.widget_for((*nodes)[0]), first);
  EXPECT_EQ(tree.widget_for((*nodes)[1]), second);

  ASSERT_TRUE(tree.compute_layout(node, AvailableSpace::definite(300), AvailableSpace::definite(200)).has_value());
  // Only the column's own rectangle is checked, because FakeWidget::apply_layout sets its own rect
  // and does not visit its children.
  column.apply_layout(tree, node, {10, 20});
  EXPECT_EQ(column.bounds().origin(), (Point{10, 20}));
}

TEST(WidgetLayoutTree, UnknownNodesAnswerNothingAndClearForgetsRegistrations) {
  WidgetLayoutTree tree;
  BareWidget widget;
  const NodeId node = tree.new_node(Style{});
  tree.register_widget(node, widget);
  EXPECT_EQ(tree.widget_for(node), &widget);
  // This tree holds only one node, so node + 1 names no node and each lookup answers null.
  EXPECT_EQ(tree.widget_for(node + 1), nullptr);
  EXPECT_EQ(tree.children(node + 1), nullptr);
  EXPECT_EQ(tree.layout(node + 1), nullptr);
  EXPECT_NE(tree.layout(node), nullptr);

  // clear drops the nodes and the widget registrations together, so the old id is unknown
  // afterwards.
  tree.clear();
  EXPECT_FALSE(tree.contains(node));
  EXPECT_EQ(tree.widget_for(node), nullptr);
  EXPECT_EQ(tree.children(node), nullptr);
}

}  // namespace
}  // namespace vesk_ui::widget
