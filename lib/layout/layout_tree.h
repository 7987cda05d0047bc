#pragma once
// The layout engine: a tree of styled nodes laid out with CSS flexbox, grid and block rules.
//
// Implements: flex rows/columns (reversed too), wrapping (wrap-reverse too), gaps, padding, borders, margins
// (auto margins in flex and block layout), grow/shrink/basis, min/max sizes, percentages, alignment
// (start, end, center, stretch; space-between/around/evenly for content distribution), block layout of
// stacked children with adjacent sibling margin collapsing, grid with fixed, percentage, fr, auto,
// min-/max-content and minmax() tracks, repeat() with a count, auto-fill or auto-fit, line placement and
// spans with row or column auto-flow, absolutely positioned boxes with insets, overflow with scroll bar
// gutters and the scrollable content size, box-sizing, display none, and measure functions for leaves
// (text, images). Results are rounded to whole pixels the way browsers snap boxes: edges are rounded in
// page coordinates, so sizes of neighbours add up.
// Leaves out: baseline alignment (treated as start), aspect-ratio, floats, inline layout, writing modes and
// right-to-left, relative offsets, dense grid packing, named grid lines, fit-content() tracks, grid lines on
// absolutely positioned boxes (their containing block is always the padding box), margin collapsing through
// parents, scroll bars that appear only when content overflows (overflow: auto).
//
// Ownership: the tree owns every node in one vector; a NodeId is an index into it and stays valid until
// clear(). Not thread-safe: one thread (the UI thread) builds, lays out and reads the tree.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "lib/base/result.h"
#include "lib/layout/style.h"

namespace zuno::layout {

using NodeId = std::uint32_t;

// Sizes a leaf's content (text, image) without its padding and border. A known dimension is the size the
// content box must take in that axis; the available space says how much room there is (a definite width
// is where text wraps). Answers the content size.
using MeasureFunction = std::function<Size(std::optional<float> known_width, std::optional<float> known_height,
                                           AvailableSpace available_width, AvailableSpace available_height)>;

struct Layout {
  // Border box; x and y are relative to the parent's border box.
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  // Scrollable overflow measured from the padding box's top-left corner: children's boxes and the
  // padding after them.
  float content_width = 0.0f;
  float content_height = 0.0f;
  // Padding box without the scroll bar gutters: the visible part of the content.
  float client_width = 0.0f;
  float client_height = 0.0f;

  // How far the content scrolls in each axis.
  float scroll_width() const { return content_width > client_width ? content_width - client_width : 0.0f; }
  float scroll_height() const { return content_height > client_height ? content_height - client_height : 0.0f; }
};

class LayoutTree {
 public:
  LayoutTree();
  ~LayoutTree();
  LayoutTree(LayoutTree&&) noexcept;
  LayoutTree& operator=(LayoutTree&&) noexcept;
  LayoutTree(const LayoutTree&) = delete;
  LayoutTree& operator=(const LayoutTree&) = delete;

  NodeId new_node(Style style);
  NodeId new_node(Style style, const std::vector<NodeId>& children);
  // A node sized by its measure function; children given to it are not laid out.
  NodeId new_leaf(Style style, MeasureFunction measure);

  // Appends child to parent; a child that had another parent is taken out of it first.
  void add_child(NodeId parent, NodeId child);
  void set_children(NodeId parent, const std::vector<NodeId>& children);
  void remove_child(NodeId parent, NodeId child);
  // Drops every node; ids handed out before are invalid afterwards.
  void clear();

  std::size_t node_count() const;
  bool contains(NodeId node) const;
  const std::vector<NodeId>& children(NodeId node) const;
  std::optional<NodeId> parent(NodeId node) const;

  const Style& style(NodeId node) const;
  // Replaces the style; does nothing (and keeps cached results) when it is unchanged.
  void set_style(NodeId node, Style style);
  void set_measure(NodeId node, MeasureFunction measure);
  // Forgets cached results of node and its ancestors, e.g. after a measured leaf's text changed.
  void mark_dirty(NodeId node);

  // Lays out the subtree of root in the given space. Definite available space also serves as the
  // containing block for the root's own percentages; a root without a width of its own shrinks to fit its
  // content within the available width. Fails only for an unknown root.
  Result<void> compute_layout(NodeId root, AvailableSpace width, AvailableSpace height);

  // Results of the last compute_layout: rounded to whole pixels unless rounding is off.
  const Layout& layout(NodeId node) const;
  const Layout& unrounded_layout(NodeId node) const;
  void set_rounding(bool enabled) { m_rounding = enabled; }

  // Engine internals; not part of the interface.
  struct Node;

 private:
  friend class Solver;
  Node& node_at(NodeId id);
  const Node& node_at(NodeId id) const;

  std::vector<Node> m_nodes;
  bool m_rounding = true;
};

}  // namespace zuno::layout
