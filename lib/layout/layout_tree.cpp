/*
 * Keeps every layout node in one vector indexed by NodeId and keeps parent and child links
 * consistent as nodes are attached, moved or detached. Each structural, style or measure change
 * goes through mark_dirty, which clears the cached results of the changed node and of every
 * ancestor. compute_layout hands the root to a Solver, which writes unrounded boxes into the
 * nodes. It then pins the root at the origin and walks the subtree to derive pixel-snapped boxes,
 * and layout() returns one of the two sets depending on the rounding flag.
 */
#include "lib/layout/layout_tree.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>

#include "lib/layout/solver.h"

namespace zuno::layout {

namespace {

// Rounds half up, as browsers snap layout to pixels.
float round_half_up(float v) { return std::floor(v + 0.5f); }

}  // namespace

LayoutTree::LayoutTree() = default;
LayoutTree::~LayoutTree() = default;
LayoutTree::LayoutTree(LayoutTree&&) noexcept = default;
LayoutTree& LayoutTree::operator=(LayoutTree&&) noexcept = default;

LayoutTree::Node& LayoutTree::node_at(NodeId id) {
  assert(id < m_nodes.size());
  return m_nodes[id];
}

const LayoutTree::Node& LayoutTree::node_at(NodeId id) const {
  assert(id < m_nodes.size());
  return m_nodes[id];
}

NodeId LayoutTree::new_node(Style style) {
  Node n;
  n.style = std::move(style);
  m_nodes.push_back(std::move(n));
  return static_cast<NodeId>(m_nodes.size() - 1);
}

NodeId LayoutTree::new_node(Style style, const std::vector<NodeId>& children) {
  const NodeId id = new_node(std::move(style));
  set_children(id, children);
  return id;
}

NodeId LayoutTree::new_leaf(Style style, MeasureFunction measure) {
  const NodeId id = new_node(std::move(style));
  m_nodes[id].measure = std::move(measure);
  return id;
}

void LayoutTree::add_child(NodeId parent, NodeId child) {
  Node& c = node_at(child);
  // A child that is already under this same parent is removed and appended again, so it moves to
  // the end rather than appearing twice.
  if (c.parent != NO_NODE) remove_child(c.parent, child);
  node_at(parent).children.push_back(child);
  node_at(child).parent = parent;
  mark_dirty(parent);
}

void LayoutTree::set_children(NodeId parent, const std::vector<NodeId>& children) {
  // Old children are detached first, so a child listed again below is seen as parentless and is
  // not removed from this list. A child repeated in the input is removed once and appended again,
  // so [a, b, a] ends up as [b, a].
  for (NodeId old : node_at(parent).children) node_at(old).parent = NO_NODE;
  node_at(parent).children.clear();
  for (NodeId child : children) {
    Node& c = node_at(child);
    // Taking the child from another parent also marks that parent dirty.
    if (c.parent != NO_NODE) remove_child(c.parent, child);
    node_at(parent).children.push_back(child);
    node_at(child).parent = parent;
  }
  mark_dirty(parent);
}

void LayoutTree::remove_child(NodeId parent, NodeId child) {
  auto& list = node_at(parent).children;
  const auto it = std::find(list.begin(), list.end(), child);
  // A child that is not in the list is a no-op: links and caches stay as they are.
  if (it == list.end()) return;
  list.erase(it);
  node_at(child).parent = NO_NODE;
  mark_dirty(parent);
}

void LayoutTree::clear() { m_nodes.clear(); }

std::size_t LayoutTree::node_count() const { return m_nodes.size(); }

// Ids are dense indices, so any id below the vector size names a live node.
bool LayoutTree::contains(NodeId node) const { return node < m_nodes.size(); }

const std::vector<NodeId>& LayoutTree::children(NodeId node) const { return node_at(node).children; }

std::optional<NodeId> LayoutTree::parent(NodeId node) const {
  const NodeId p = node_at(node).parent;
  if (p == NO_NODE) return std::nullopt;
  return p;
}

const Style& LayoutTree::style(NodeId node) const { return node_at(node).style; }

void LayoutTree::set_style(NodeId node, Style style) {
  Node& n = node_at(node);
  // An equal style leaves the caches intact, so resetting the same style costs no relayout.
  if (n.style == style) return;
  n.style = std::move(style);
  mark_dirty(node);
}

void LayoutTree::set_measure(NodeId node, MeasureFunction measure) {
  node_at(node).measure = std::move(measure);
  mark_dirty(node);
}

void LayoutTree::mark_dirty(NodeId node) {
  // Every ancestor's results depend on this node's; percentages mean descendants can depend on ancestors
  // too, but those results are keyed by the sizes handed down, so they stay valid.
  for (NodeId id = node; id != NO_NODE; id = m_nodes[id].parent) m_nodes[id].cache.clear();
}

const Layout& LayoutTree::layout(NodeId node) const {
  const Node& n = node_at(node);
  // Every compute_layout writes both sets, so switching rounding takes effect without laying out
  // again.
  return m_rounding ? n.rounded : n.unrounded;
}

const Layout& LayoutTree::unrounded_layout(NodeId node) const { return node_at(node).unrounded; }

namespace {

// Positions are rounded relative to the parent, while sizes come from rounding both edges in page
// coordinates. For example, with the parent at 0, u.x 10.4 and width 20.4 give edges 10 and 31, so
// the width is 21. A sibling starting at 30.8 then begins at 31, with no gap.
void round_subtree(std::vector<LayoutTree::Node>& nodes, NodeId id, float parent_abs_x, float parent_abs_y) {
  LayoutTree::Node& n = nodes[id];
  const Layout& u = n.unrounded;
  Layout& r = n.rounded;
  const float abs_x = parent_abs_x + u.x;
  const float abs_y = parent_abs_y + u.y;
  // Edges are snapped in page coordinates so adjacent boxes neither overlap nor leave gaps.
  r.x = round_half_up(u.x);
  r.y = round_half_up(u.y);
  r.width = round_half_up(abs_x + u.width) - round_half_up(abs_x);
  r.height = round_half_up(abs_y + u.height) - round_half_up(abs_y);
  // Content and client sizes are rounded on their own values, not through edges.
  r.content_width = round_half_up(u.content_width);
  r.content_height = round_half_up(u.content_height);
  r.client_width = round_half_up(u.client_width);
  r.client_height = round_half_up(u.client_height);
  for (NodeId child : n.children) round_subtree(nodes, child, abs_x, abs_y);
}

}  // namespace

Result<void> LayoutTree::compute_layout(NodeId root, AvailableSpace width, AvailableSpace height) {
  // An unknown root is the only failure; other ids are trusted to be in range.
  if (!contains(root)) return fail("layout root " + std::to_string(root) + " is not a node of the tree");
  Solver solver(*this);
  SizeRequest req;
  req.avail_w = width;
  req.avail_h = height;
  // Only definite space becomes the containing block. Otherwise cb stays empty and the root's
  // percentage sizes resolve to nothing, so it sizes from content.
  if (width.is_definite()) req.cb_w = width.value;
  if (height.is_definite()) req.cb_h = height.value;
  // lay_out skips the size cache and writes a Layout for every node it reaches.
  solver.lay_out(root, req);
  // The solver positions children relative to their parent; the root has none here, so it is
  // placed at the origin before rounding starts from page coordinate 0.
  Layout& l = m_nodes[root].unrounded;
  l.x = 0.0f;
  l.y = 0.0f;
  round_subtree(m_nodes, root, 0.0f, 0.0f);
  return {};
}

}  // namespace zuno::layout
