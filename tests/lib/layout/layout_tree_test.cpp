// Behaviour the browser fixtures do not reach: measured leaves, auto-fill/auto-fit grids, margins and
// borders, line placement, restyling and the tree interface.

#include "lib/layout/layout_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace zuno::layout;

// Max-content available space, so the root's size comes only from its own style and its children
// unless a test passes definite space.
constexpr AvailableSpace MAX = AvailableSpace::max_content();

// An expected rectangle, in the same order as the x, y, width and height fields of a Layout.
struct Box {
  float x, y, width, height;
};

// Reads the layout that compute_layout left for the node. Each of the four fields is checked with
// EXPECT, so one wrong field does not hide the others.
void expect_box(const LayoutTree& tree, NodeId id, Box expected) {
  const Layout& l = tree.layout(id);
  EXPECT_FLOAT_EQ(l.x, expected.x);
  EXPECT_FLOAT_EQ(l.y, expected.y);
  EXPECT_FLOAT_EQ(l.width, expected.width);
  EXPECT_FLOAT_EQ(l.height, expected.height);
}

// Fixed pixel width and height, with every other property left at its default.
Style sized(float w, float h) {
  Style s;
  s.width = Length::px(w);
  s.height = Length::px(h);
  return s;
}

// The same pixel length on all four edges, so the order of the Edges fields does not matter here.
Edges<Length> all(float v) { return {Length::px(v), Length::px(v), Length::px(v), Length::px(v)}; }

// Text of `words` unbreakable 10 px words with 10 px lines, wrapping at the width it is given.
MeasureFunction text(int words) {
  // The width limit comes from a known width first, then a definite available width, and
  // min-content counts as 0; max-content leaves it infinite. Example with 10 words and a limit of
  // 45: fits is 4, per_line is 4 and lines is 3, giving 40 by 30, or 45 by 30 when the width is
  // known.
  return [words](std::optional<float> known_w, std::optional<float> known_h, AvailableSpace avail_w, AvailableSpace) {
    float limit = INFINITY;
    if (known_w) {
      limit = *known_w;
    } else if (avail_w.is_definite()) {
      limit = avail_w.value;
    } else if (avail_w.kind == AvailableSpace::Kind::MinContent) {
      limit = 0.0f;
    }
    const float fits = std::floor(limit / 10.0f);
    // There is always at least one word per line. So a min-content limit of 0 puts one 10 px word
    // on each line, 10 by 100 for 10 words. An infinite limit floors to infinity, which is at
    // least words, so everything goes on one line.
    const int per_line = fits >= static_cast<float>(words) ? words : std::max(1, static_cast<int>(fits));
    // Ceiling division: 10 words at 3 per line need 4 lines.
    const int lines = (words + per_line - 1) / per_line;
    // A known dimension is returned as given instead of the measured one, which is how a stretched
    // leaf keeps the container's full width.
    return Size{known_w.value_or(static_cast<float>(per_line) * 10.0f),
                known_h.value_or(static_cast<float>(lines) * 10.0f)};
  };
}

TEST(MeasuredLeaf, TextWrapsAtTheWidthItGets) {
  struct Case {
    std::string name;
    FlexDirection direction;
    Align align_items;
    float container_width;
    float leaf_padding;
    Box expected;
  };
  // Traces with 10 words. At 45 px there are 4 per line and 3 lines. With 5 px padding, 35 px
  // remains: 3 per line, 4 lines, 40 plus 10 of padding gives 50. At 200 px all ten fit on one 100
  // px line. A 5 px row cannot go below one word per line, so the leaf is 10 wide and 100 tall.
  const std::vector<Case> cases = {
      {"stretched in a column", FlexDirection::Column, Align::Normal, 45, 0, {0, 0, 45, 30}},
      {"padding narrows the text", FlexDirection::Column, Align::Normal, 45, 5, {0, 0, 45, 50}},
      {"shrink-to-fit in a column", FlexDirection::Column, Align::FlexStart, 200, 0, {0, 0, 100, 10}},
      {"max-content basis in a wide row", FlexDirection::Row, Align::FlexStart, 200, 0, {0, 0, 100, 10}},
      {"shrinks in a narrow row", FlexDirection::Row, Align::FlexStart, 45, 0, {0, 0, 45, 30}},
      {"never below its longest word", FlexDirection::Row, Align::FlexStart, 5, 0, {0, 0, 10, 100}},
  };
  // Each case builds a fresh tree, so no cached measurement carries over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutTree tree;
    Style leaf_style;
    leaf_style.padding = all(c.leaf_padding);
    const NodeId leaf = tree.new_leaf(leaf_style, text(10));
    Style root_style;
    root_style.width = Length::px(c.container_width);
    root_style.flex_direction = c.direction;
    root_style.align_items = c.align_items;
    const NodeId root = tree.new_node(root_style, {leaf});
    ASSERT_TRUE(tree.compute_layout(root, MAX, MAX).has_value());
    expect_box(tree, leaf, c.expected);
    // The root has no height of its own, so in every case it takes the leaf's height.
    EXPECT_FLOAT_EQ(tree.layout(root).height, c.expected.height);
  }
}

TEST(MeasuredLeaf, RemeasuresAfterMarkDirty) {
  LayoutTree tree;
  // Captured by reference, so the measure function sees later changes to the count. Three words in
  // 20 px give 2 per line and 2 lines, 20 px tall.
  int words = 3;
  const NodeId leaf =
      tree.new_leaf(Style{}, [&words](auto w, auto h, auto aw, auto ah) { return text(words)(w, h, aw, ah); });
  Style root_style;
  root_style.width = Length::px(20);
  root_style.flex_direction = FlexDirection::Column;
  const NodeId root = tree.new_node(root_style, {leaf});
  ASSERT_TRUE(tree.compute_layout(root, MAX, MAX).has_value());
  EXPECT_FLOAT_EQ(tree.layout(leaf).height, 20.0f);
  // Changing the captured count alone does not invalidate the measurement the tree already holds.
  words = 6;
  ASSERT_TRUE(tree.compute_layout(root, MAX, MAX).has_value());
  EXPECT_FLOAT_EQ(tree.layout(leaf).height, 20.0f) << "cached until marked dirty";
  // Once the leaf is marked dirty it is measured again: 6 words at 2 per line give 3 lines, 30 px.
  tree.mark_dirty(leaf);
  ASSERT_TRUE(tree.compute_layout(root, MAX, MAX).has_value());
  EXPECT_FLOAT_EQ(tree.layout(leaf).height, 30.0f);
}

TEST(GridRepeat, AutoFillAndAutoFitCountTracksFromTheWidth) {
  struct Case {
    std::string name;
    TrackListEntry::Repeat repeat;
    float width;
    int children;
    std::vector<Box> expected;
  };
  const auto fill = TrackListEntry::Repeat::AutoFill;
  const auto fit = TrackListEntry::Repeat::AutoFit;
  // The track count is the largest n with n×150 + (n−1)×10 within the width. 500 px fits 3 tracks
  // (470), leaving 480 after the gaps, 160 each at 0, 170 and 340. 320 px fits 2 (310), 155 each.
  // 100 px still gets one track at its 150 px minimum. With one item, auto-fit drops the empty
  // tracks and their gaps, so the single 1fr track takes all 500 px, while auto-fill keeps it at
  // 160.
  const std::vector<Case> cases = {
      {"three columns share 500 px",
       fill,
       500,
       4,
       {{0, 0, 160, 20}, {170, 0, 160, 20}, {340, 0, 160, 20}, {0, 20, 160, 20}}},
      {"two columns in 320 px", fill, 320, 3, {{0, 0, 155, 20}, {165, 0, 155, 20}, {0, 20, 155, 20}}},
      {"one column at least its minimum", fill, 100, 2, {{0, 0, 150, 20}, {0, 20, 150, 20}}},
      {"auto-fill keeps empty tracks", fill, 500, 1, {{0, 0, 160, 20}}},
      {"auto-fit collapses empty tracks", fit, 500, 1, {{0, 0, 500, 20}}},
      {"auto-fit with every track used", fit, 500, 3, {{0, 0, 160, 20}, {170, 0, 160, 20}, {340, 0, 160, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutTree tree;
    std::vector<NodeId> items;
    // Items set only a height; their width comes entirely from the column they land in.
    for (int i = 0; i < c.children; ++i) {
      Style item;
      item.height = Length::px(20);
      items.push_back(tree.new_node(item));
    }
    Style grid;
    grid.display = Display::Grid;
    grid.width = Length::px(c.width);
    grid.column_gap = Length::px(10);
    // The 150 px minimum decides how many tracks fit; the 1fr maximum shares out what is left.
    const TrackSize track = TrackSize::minmax(TrackBreadth::px(150), TrackBreadth::fr(1));
    grid.grid_template_columns = {c.repeat == fit ? TrackListEntry::auto_fit({track})
                                                  : TrackListEntry::auto_fill({track})};
    const NodeId root = tree.new_node(grid, items);
    ASSERT_TRUE(tree.compute_layout(root, MAX, MAX).has_value());
    for (std::size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE("item " + std::to_string(i));
      expect_box(tree, items[i], c.expected[i]);
    }
  }
}

TEST(GridPlacement, LinesSpansAndAutoPlacementAroundThem) {
  LayoutTree tree;
  Style a;  // column 2 / span 2, row 3
  a.grid_column_start = GridLine::line(2);
  a.grid_column_end = GridLine::span(2);
  a.grid_row_start = GridLine::line(3);
  Style b;  // starts at the second line from the end, auto row
  b.grid_column_start = GridLine::line(-2);
  Style c;  // fully automatic
  Style d;  // locked to rows 1-2
  d.grid_row_start = GridLine::line(1);
  d.grid_row_end = GridLine::span(2);
  const NodeId ia = tree.new_node(a);
  const NodeId ib = tree.new_node(b);
  const NodeId ic = tree.new_node(c);
  const NodeId id = tree.new_node(d);
  Style grid;
  grid.display = Display::Grid;
  const auto px40 = TrackListEntry::repeat_count(3, {TrackSize::single(TrackBreadth::px(40))});
  grid.grid_template_columns = {px40};
  grid.grid_template_rows = {px40};
  const NodeId root = tree.new_node(grid, {ia, ib, ic, id});
  ASSERT_TRUE(tree.compute_layout(root, MAX, MAX).has_value());
  expect_box(tree, root, {0, 0, 120, 120});
  expect_box(tree, ia, {40, 80, 80, 40});
  expect_box(tree, ib, {80, 0, 40, 40});
  expect_box(tree, ic, {40, 40, 40, 40});
  expect_box(tree, id, {0, 0, 40, 80});
}

TEST(GridPlacement, ItemsBeyondTheExplicitGridCreateImplicitTracks) {
  LayoutTree tree;
  Style late;
  late.grid_column_start = GridLine::line(4);
  Style early;
  early.grid_column_end = GridLine::line(1);  // the implicit column before line 1
  const NodeId il = tree.new_node(late);
  const NodeId ie = tree.new_node(early);
  Style grid;
  grid.display = Display::Grid;
  grid.grid_template_columns = {TrackListEntry::repeat_count(2, {TrackSize::single(TrackBreadth::px(40))})};
  // Implicit columns are 10 px wide. With no explicit rows, every row is implicit and 30 px tall.
  grid.grid_auto_columns = {TrackSize::single(TrackBreadth::px(10))};
  grid.grid_auto_rows = {TrackSize::single(TrackBreadth::px(30))};
  const NodeId root = tree.new_node(grid, {il, ie});
  ASSERT_TRUE(tree.compute_layout(root, MAX, MAX).has_value());
  // Columns: 10 (implicit) 40 40 10 (implicit) 10 (implicit, line 4 to 5). The second item's column lies
  // before the cursor, so it moves on to the next row.
  expect_box(tree, root, {0, 0, 110, 60});
  expect_box(tree, il, {100, 0, 10, 30});
  expect_box(tree, ie, {0, 30, 10, 30});
}

TEST(FlexMargins, AutoMarginsTakeFreeSpaceInsideBorderAndPadding) {
  struct Case {
    std::string name;
    Edges<Length> first_margin;
    Edges<Length> second_margin;
    Box first;
    Box second;
  };
  const Length a = Length::auto_();
  const Length z = Length::px(0);
  // Edges lists left, right, top and bottom; the fixed case shows this, where 5 left and 3 top
  // move the first box from 15,15 to 20,18. A border of 5 and padding of 10 put the content box at
  // 15,15, 270 by 70, and two 50 px items leave 170 px free. One auto left margin takes all of it:
  // 15+50+170 = 235. Two auto right margins get 85 each: 15+50+85 = 150. Auto top and bottom
  // margins centre 20 in 70: 15+25 = 40.
  const std::vector<Case> cases = {
      {"none", {z, z, z, z}, {z, z, z, z}, {15, 15, 50, 20}, {65, 15, 50, 20}},
      {"push the second to the end", {z, z, z, z}, {a, z, z, z}, {15, 15, 50, 20}, {235, 15, 50, 20}},
      {"share between two", {z, a, z, z}, {z, a, z, z}, {15, 15, 50, 20}, {150, 15, 50, 20}},
      {"centre in the cross axis", {z, z, a, a}, {z, z, z, a}, {15, 40, 50, 20}, {65, 15, 50, 20}},
      {"fixed margins",
       {Length::px(5), Length::px(7), Length::px(3), z},
       {z, z, z, z},
       {20, 18, 50, 20},
       {77, 15, 50, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutTree tree;
    Style first = sized(50, 20);
    first.margin = c.first_margin;
    Style second = sized(50, 20);
    second.margin = c.second_margin;
    const NodeId i1 = tree.new_node(first);
    const NodeId i2 = tree.new_node(second);
    Style root = sized(300, 100);
    root.border = all(5);
    root.padding = all(10);
    const NodeId r = tree.new_node(root, {i1, i2});
    ASSERT_TRUE(tree.compute_layout(r, MAX, MAX).has_value());
    expect_box(tree, i1, c.first);
    expect_box(tree, i2, c.second);
  }
}

TEST(BlockLayout, SiblingMarginsCollapseAndAutoMarginsCentre) {
  struct Case {
    std::string name;
    float bottom_of_first;
    float top_of_second;
    float second_y;
    float height;
  };
  // The collapsed gap is the larger of two positives, the sum of mixed signs, or the most negative
  // of two negatives. 20 gives y 30; 10 and −5 give 5, so y 15; −8 gives y 2. The root is that y
  // plus 10 tall.
  const std::vector<Case> cases = {
      {"larger margin wins", 10, 20, 30, 40},
      {"positive and negative add up", 10, -5, 15, 25},
      {"two negatives take the most negative", -4, -8, 2, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutTree tree;
    Style first;
    first.height = Length::px(10);
    first.margin.bottom = Length::px(c.bottom_of_first);
    Style second;
    second.height = Length::px(10);
    second.width = Length::px(50);
    second.margin.top = Length::px(c.top_of_second);
    // Auto left and right margins split the 50 px left over in the 100 px root, so x is 25.
    second.margin.left = Length::auto_();
    second.margin.right = Length::auto_();
    const NodeId i1 = tree.new_node(first);
    const NodeId i2 = tree.new_node(second);
    Style root;
    root.display = Display::Block;
    root.width = Length::px(100);
    const NodeId r = tree.new_node(root, {i1, i2});
    ASSERT_TRUE(tree.compute_layout(r, MAX, MAX).has_value());
    // The first block has no width set, so it fills the 100 px root.
    expect_box(tree, i1, {0, 0, 100, 10});
    expect_box(tree, i2, {25, c.second_y, 50, 10});
    EXPECT_FLOAT_EQ(tree.layout(r).height, c.height);
  }
}

TEST(AbsoluteLayout, InsetsMeasureFromThePaddingBox) {
  LayoutTree tree;
  Style child = sized(20, 10);
  child.position = Position::Absolute;
  child.inset.right = Length::px(5);
  child.inset.bottom = Length::px(5);
  Style stretched;
  stretched.position = Position::Absolute;
  stretched.inset = all(10);
  const NodeId c1 = tree.new_node(child);
  const NodeId c2 = tree.new_node(stretched);
  Style root = sized(200, 100);
  root.border = all(2);
  root.padding = all(30);  // padding does not move absolute boxes with insets
  const NodeId r = tree.new_node(root, {c1, c2});
  ASSERT_TRUE(tree.compute_layout(r, MAX, MAX).has_value());
  // The padding box starts inside the 2 px border, at 2,2, and is 196 by 96. c1 sits at x =
  // 2+196−5−20 = 173 and y = 2+96−5−10 = 83. c2 has no size of its own, so insets of 10 on every
  // side give 12,12 and a size of 176 by 76.
  expect_box(tree, c1, {173, 83, 20, 10});
  expect_box(tree, c2, {12, 12, 176, 76});
}

TEST(BoxModel, ContentBoxSizingAddsPaddingAndBorder) {
  LayoutTree tree;
  Style s = sized(100, 50);
  s.box_sizing = BoxSizing::ContentBox;
  s.padding = all(10);
  s.border = all(1);
  const NodeId r = tree.new_node(s);
  ASSERT_TRUE(tree.compute_layout(r, MAX, MAX).has_value());
  // 100 plus 2×10 padding plus 2×1 border gives 122; 50 the same way gives 72.
  expect_box(tree, r, {0, 0, 122, 72});
}

TEST(Overflow, ScrollContainerReportsHowFarItsContentScrolls) {
  LayoutTree tree;
  Style wide = sized(200, 50);
  // Without shrinking, the child keeps its 200 px in the 100 px root, so the content overflows.
  wide.flex_shrink = 0;
  const NodeId child = tree.new_node(wide);
  Style root = sized(100, 100);
  root.overflow_x = Overflow::Scroll;
  root.overflow_y = Overflow::Scroll;
  root.padding.right = Length::px(5);
  const NodeId r = tree.new_node(root, {child});
  ASSERT_TRUE(tree.compute_layout(r, MAX, MAX).has_value());
  const Layout& l = tree.layout(r);
  // The client size is 85 on both axes, although only the right side has padding. scroll_width
  // here equals content_width minus client_width: 205 − 85 = 120. The 50 px of content height fits
  // in 85, so scroll_height is 0.
  EXPECT_FLOAT_EQ(l.client_width, 85.0f);
  EXPECT_FLOAT_EQ(l.client_height, 85.0f);
  EXPECT_FLOAT_EQ(l.content_width, 205.0f);  // the child, then the padding after it
  EXPECT_FLOAT_EQ(l.scroll_width(), 120.0f);
  EXPECT_FLOAT_EQ(l.scroll_height(), 0.0f);
}

TEST(LayoutTree, RestylingLaysOutAgain) {
  LayoutTree tree;
  // The first sibling is 10 px wide in the row and pushes child to x 10.
  const NodeId hidden = tree.new_node(sized(10, 10));
  const NodeId child = tree.new_node(sized(30, 10));
  Style root;
  root.width = Length::px(100);
  const NodeId r = tree.new_node(root, {hidden, child});
  ASSERT_TRUE(tree.compute_layout(r, MAX, MAX).has_value());
  expect_box(tree, child, {10, 0, 30, 10});

  Style wider = sized(60, 10);
  // set_style alone is enough for the next compute_layout to use the new style; no mark_dirty call
  // is needed.
  tree.set_style(child, wider);
  Style gone = tree.style(hidden);
  // With display None the node takes no space, so child moves to x 0 and the hidden node's box
  // becomes all zeros.
  gone.display = Display::None;
  tree.set_style(hidden, gone);
  ASSERT_TRUE(tree.compute_layout(r, MAX, MAX).has_value());
  expect_box(tree, child, {0, 0, 60, 10});
  expect_box(tree, hidden, {0, 0, 0, 0});

  // Removing the node detaches it both ways: the root keeps one child and the removed node has no
  // parent. With flex_grow 1, child then fills all 100 px.
  tree.remove_child(r, hidden);
  Style grow = wider;
  grow.flex_grow = 1;
  tree.set_style(child, grow);
  ASSERT_TRUE(tree.compute_layout(r, MAX, MAX).has_value());
  expect_box(tree, child, {0, 0, 100, 10});
  EXPECT_EQ(tree.children(r).size(), 1u);
  EXPECT_FALSE(tree.parent(hidden).has_value());
}

TEST(LayoutTree, RoundsEdgesSoNeighboursTile) {
  LayoutTree tree;
  std::vector<NodeId> items;
  for (int i = 0; i < 3; ++i) {
    Style s;
    s.flex_grow = 1;
    items.push_back(tree.new_node(s));
  }
  Style root = sized(100, 10);
  const NodeId r = tree.new_node(root, items);
  ASSERT_TRUE(tree.compute_layout(r, MAX, MAX).has_value());
  // Each item is 100/3 wide. The edges are rounded rather than the widths: 0, 33.33 to 33, 66.67
  // to 67, and 100. That gives widths of 33, 34 and 33, with no gap or overlap between neighbours.
  expect_box(tree, items[0], {0, 0, 33, 10});
  expect_box(tree, items[1], {33, 0, 34, 10});
  expect_box(tree, items[2], {67, 0, 33, 10});
  // unrounded_layout keeps the exact position, whatever layout reports.
  EXPECT_NEAR(tree.unrounded_layout(items[1]).x, 100.0f / 3.0f, 1e-4);
  // With rounding off, layout() reports the exact width here without another compute_layout call.
  tree.set_rounding(false);
  EXPECT_NEAR(tree.layout(items[1]).width, 100.0f / 3.0f, 1e-4);
}

TEST(LayoutTree, DefiniteAvailableSpaceSizesTheRootAndItsPercentages) {
  LayoutTree tree;
  Style half;
  half.width = Length::percent(50);
  half.height = Length::percent(25);
  const NodeId child = tree.new_node(half);
  Style root;
  root.width = Length::percent(100);
  root.height = Length::percent(100);
  const NodeId r = tree.new_node(root, {child});
  // Percentages resolve against the definite available space. The root at 100% becomes 1280 by
  // 860; the child's 50% of 1280 is 640 and 25% of 860 is 215.
  ASSERT_TRUE(tree.compute_layout(r, AvailableSpace::definite(1280), AvailableSpace::definite(860)).has_value());
  expect_box(tree, r, {0, 0, 1280, 860});
  expect_box(tree, child, {0, 0, 640, 215});
}

TEST(LayoutTree, UnknownRootIsAnError) {
  LayoutTree tree;
  // No node was ever created in this tree. compute_layout returns an error naming the id instead
  // of laying anything out.
  const auto result = tree.compute_layout(7, MAX, MAX);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "layout root 7 is not a node of the tree");
}

}  // namespace
