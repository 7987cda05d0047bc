// Layout of a window-sized tree like the application's home screen: a top bar, a sidebar of rows and a
// grid of video cards with wrapped text, about 300 nodes.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "lib/layout/layout_tree.h"

namespace {

using namespace zuno::layout;

// Text of `chars` 7 px characters with 18 px lines, wrapping at the width it gets.
MeasureFunction text(int chars) {
  // The wrapping limit comes from the known width if there is one, else a definite available
  // width, else 70 px under min-content. Max-content keeps the full single-line width. The width
  // is held at no less than 70 and no more than full. For example, 40 characters give full = 280,
  // and with 200 px available that is 2 lines, so the height is 36.
  return [chars](std::optional<float> known_w, std::optional<float> known_h, AvailableSpace avail_w, AvailableSpace) {
    const float full = 7.0f * static_cast<float>(chars);
    float limit = full;
    if (known_w) {
      limit = *known_w;
    } else if (avail_w.is_definite()) {
      limit = avail_w.value;
    } else if (avail_w.kind == AvailableSpace::Kind::MinContent) {
      limit = 70.0f;
    }
    const float width = std::max(70.0f, std::min(full, limit));
    const float lines = std::ceil(full / width);
    return Size{known_w.value_or(width), known_h.value_or(18.0f * lines)};
  };
}

Style fixed(float w, float h) {
  Style s;
  s.width = Length::px(w);
  s.height = Length::px(h);
  return s;
}

// leaves collects every childless node, whether a text leaf or an empty box, for mark_dirty.
// Interior nodes are not in it. root stays 0 until build sets it.
struct Screen {
  LayoutTree tree;
  NodeId root = 0;
  std::vector<NodeId> leaves;
};

// For 30 cards this creates 297 nodes. That is 6 for the top bar and 46 for the sidebar (15 rows
// of 3 nodes plus the column). Each card adds 8 nodes: the card, thumbnail, title, meta row,
// avatar, text column and two lines. The grid, main area with its heading, body and root add 5
// more.
void build(Screen& screen, int cards) {
  LayoutTree& t = screen.tree;
  auto leaf = [&](int chars) {
    const NodeId id = t.new_leaf(Style{}, text(chars));
    screen.leaves.push_back(id);
    return id;
  };
  auto box = [&](Style s) {
    const NodeId id = t.new_node(s);
    screen.leaves.push_back(id);
    return id;
  };

  Style bar;
  bar.height = Length::px(56);
  bar.align_items = Align::Center;
  bar.padding = {Length::px(8), Length::px(8), Length::px(8), Length::px(8)};
  bar.column_gap = Length::px(8);
  Style search;
  search.flex_grow = 1;
  const NodeId search_box = t.new_leaf(search, text(20));
  screen.leaves.push_back(search_box);
  const NodeId top =
      t.new_node(bar, {box(fixed(32, 32)), search_box, box(fixed(40, 40)), box(fixed(40, 40)), box(fixed(40, 40))});

  Style side;
  side.flex_direction = FlexDirection::Column;
  side.width = Length::px(240);
  side.overflow_y = Overflow::Scroll;
  side.overflow_x = Overflow::Hidden;
  std::vector<NodeId> rows;
  for (int i = 0; i < 15; ++i) {
    Style row;
    row.align_items = Align::Center;
    row.column_gap = Length::px(12);
    row.padding = {Length::px(12), Length::px(12), Length::px(6), Length::px(6)};
    rows.push_back(t.new_node(row, {box(fixed(24, 24)), leaf(8 + i % 7)}));
  }
  const NodeId sidebar = t.new_node(side, rows);

  std::vector<NodeId> card_nodes;
  for (int i = 0; i < cards; ++i) {
    Style card;
    card.flex_direction = FlexDirection::Column;
    card.row_gap = Length::px(8);
    Style thumb;
    thumb.height = Length::px(158);
    Style meta;
    meta.column_gap = Length::px(10);
    Style lines;
    lines.flex_direction = FlexDirection::Column;
    lines.flex_grow = 1;
    const NodeId texts = t.new_node(lines, {leaf(14 + i % 9), leaf(20 + i % 5)});
    const NodeId meta_row = t.new_node(meta, {box(fixed(36, 36)), texts});
    card_nodes.push_back(t.new_node(card, {box(thumb), leaf(40 + i % 30), meta_row}));
  }
  Style grid;
  grid.display = Display::Grid;
  grid.column_gap = Length::px(16);
  grid.row_gap = Length::px(24);
  // Columns are at least 280 px and share the remaining space. If the main area gets 1008 px (1280
  // less the 240 px sidebar and 32 px of padding), 3 columns fit, since 3×280 + 2×16 = 872 but 4
  // need 1168.
  grid.grid_template_columns = {
      TrackListEntry::auto_fill({TrackSize::minmax(TrackBreadth::px(280), TrackBreadth::fr(1))})};
  const NodeId video_grid = t.new_node(grid, card_nodes);

  Style content;
  content.flex_direction = FlexDirection::Column;
  content.flex_grow = 1;
  content.overflow_x = Overflow::Hidden;
  content.overflow_y = Overflow::Scroll;
  content.padding = {Length::px(16), Length::px(16), Length::px(16), Length::px(16)};
  content.row_gap = Length::px(16);
  const NodeId main_area = t.new_node(content, {leaf(12), video_grid});

  Style body;
  body.flex_grow = 1;
  // Under the flexbox rules, an automatic minimum height is the content height. Zero lets the body
  // stay within the 860 px root, so the two scroll containers clip instead of pushing the body
  // taller.
  body.min_height = Length::px(0);
  const NodeId body_node = t.new_node(body, {sidebar, main_area});

  Style root;
  root.flex_direction = FlexDirection::Column;
  root.width = Length::percent(100);
  root.height = Length::percent(100);
  screen.root = t.new_node(root, {top, body_node});
}

// Every cached result thrown away: the cost of a first layout.
void BM_LayoutCold(benchmark::State& state) {
  Screen screen;
  build(screen, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (NodeId id : screen.leaves) screen.tree.mark_dirty(id);
    auto result =
        screen.tree.compute_layout(screen.root, AvailableSpace::definite(1280), AvailableSpace::definite(860));
    // DoNotOptimize keeps the result alive, so the layout call cannot be optimised away.
    benchmark::DoNotOptimize(result);
  }
  state.counters["nodes"] = static_cast<double>(screen.tree.node_count());
}
BENCHMARK(BM_LayoutCold)->Arg(30)->Unit(benchmark::kMicrosecond);

// Nothing changed since the last layout.
void BM_LayoutWarm(benchmark::State& state) {
  Screen screen;
  build(screen, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // No node is marked dirty between iterations, so after the first one this measures layout over
    // cached results.
    auto result =
        screen.tree.compute_layout(screen.root, AvailableSpace::definite(1280), AvailableSpace::definite(860));
    benchmark::DoNotOptimize(result);
  }
  state.counters["nodes"] = static_cast<double>(screen.tree.node_count());
}
BENCHMARK(BM_LayoutWarm)->Arg(30)->Unit(benchmark::kMicrosecond);

// The window is resized on every frame.
void BM_LayoutResize(benchmark::State& state) {
  Screen screen;
  build(screen, static_cast<int>(state.range(0)));
  float width = 1000.0f;
  for (auto _ : state) {
    // The width steps by 1 px from 1000 to 1400 and then starts again, so the root never gets the
    // same width twice in a row. Under the same arithmetic as the grid columns, the main area goes
    // from 728 to 1128 px, and the grid moves between 2 and 3 columns within this range.
    width = width >= 1400.0f ? 1000.0f : width + 1.0f;
    auto result =
        screen.tree.compute_layout(screen.root, AvailableSpace::definite(width), AvailableSpace::definite(860));
    benchmark::DoNotOptimize(result);
  }
  state.counters["nodes"] = static_cast<double>(screen.tree.node_count());
}
BENCHMARK(BM_LayoutResize)->Arg(30)->Unit(benchmark::kMicrosecond);

// Boxes nested 40 deep, rows and columns alternating, each level beside a wrapped text: guards against
// work that multiplies with depth.
void BM_LayoutDeep(benchmark::State& state) {
  LayoutTree tree;
  std::vector<NodeId> leaves;
  // Each level wraps the previous subtree in a growing wrapper beside a new label, and the last
  // level becomes the root. Depth d gives 1 + 3d nodes, so 121 at 40. Only the text leaves are
  // marked dirty.
  NodeId inner = tree.new_leaf(Style{}, text(30));
  leaves.push_back(inner);
  for (int depth = 0; depth < state.range(0); ++depth) {
    Style s;
    s.flex_direction = depth % 2 == 0 ? FlexDirection::Row : FlexDirection::Column;
    // Direction alternates every level and alignment every third level, so the pairing of the two
    // repeats every six levels.
    s.align_items = depth % 3 == 0 ? Align::FlexStart : Align::Stretch;
    s.padding = {Length::px(2), Length::px(2), Length::px(2), Length::px(2)};
    Style nested;
    nested.flex_grow = 1;
    const NodeId wrapper = tree.new_node(nested, {inner});
    const NodeId label = tree.new_leaf(Style{}, text(10 + depth));
    leaves.push_back(label);
    inner = tree.new_node(s, {label, wrapper});
  }
  for (auto _ : state) {
    for (NodeId id : leaves) tree.mark_dirty(id);
    auto result = tree.compute_layout(inner, AvailableSpace::definite(800), AvailableSpace::definite(600));
    benchmark::DoNotOptimize(result);
  }
  state.counters["nodes"] = static_cast<double>(tree.node_count());
}
// Depths 10, 20 and 40 double each time, so timings that grow faster than the node count show up
// in the comparison.
BENCHMARK(BM_LayoutDeep)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace
