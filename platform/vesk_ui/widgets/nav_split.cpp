/*
 * Lays out, draws and routes input for a sidebar and content pair, choosing side by side or
 * overlaid from the split's laid-out width. build_layout emits a fixed spacer, then a content
 * slot, then an absolutely placed sidebar slot when the sidebar shows. apply_layout and
 * handle_event find the slots again by these positions, so that order must stay in step with
 * CONTENT_SLOT and SIDEBAR_SLOT. apply_layout learns whether the content wrapped below the spacer
 * and keeps it in m_overlaid. draw and handle_event use m_overlaid to order painting and to keep
 * the pointer from content under the sidebar.
 */
#include "platform/vesk_ui/widgets/nav_split.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/vesk_ui/widget/pointer_routing.h"

namespace vesk_ui::widget::nav_split {

namespace {

using zuno::layout::Length;

// Positions of the split's child nodes: the spacer comes first, then these.
constexpr std::size_t CONTENT_SLOT = 1;
// This slot exists only when the sidebar was shown at build time, so a split with two slots has no
// sidebar node.
constexpr std::size_t SIDEBAR_SLOT = 2;

// NaN, infinities and negative values fail, so the setters keep their previous value for them.
// Zero passes.
bool usable(double value) { return std::isfinite(value) && value >= 0.0; }

// The node a slot holds, if any.
std::optional<NodeId> slot_child(const WidgetLayoutTree& tree, NodeId slot) {
  // Each slot holds at most the one child node build_layout put in it; an unknown or empty slot
  // gives nothing.
  const std::vector<NodeId>* nodes = tree.children(slot);
  if (nodes == nullptr || nodes->empty()) return std::nullopt;
  return nodes->front();
}

}  // namespace

NavSplit::NavSplit(std::unique_ptr<Widget> sidebar, std::unique_ptr<Widget> content)
    : m_sidebar(std::move(sidebar)), m_content(std::move(content)) {}

NavSplit NavSplit::with_breakpoint(double breakpoint) && {
  if (usable(breakpoint)) m_breakpoint = breakpoint;
  return std::move(*this);
}

NavSplit NavSplit::with_sidebar_width(double width) && {
  if (usable(width)) m_sidebar_width = width;
  return std::move(*this);
}

NavSplit NavSplit::with_open(bool open) && {
  m_open = open;
  return std::move(*this);
}

NavSplit NavSplit::with_open_fraction(double fraction) && {
  // Stored unclamped; open_fraction() clamps on every read, so a NaN stays meaningful and follows
  // any later with_open call.
  m_fraction = fraction;
  return std::move(*this);
}

double NavSplit::open_fraction() const {
  // For example, NaN while closed gives 0, which hides the sidebar entirely; 1.7 gives 1 and -0.2
  // gives 0.
  if (std::isnan(m_fraction)) return m_open ? 1.0 : 0.0;
  return std::clamp(m_fraction, 0.0, 1.0);
}

Rect NavSplit::sidebar_rect() const {
  // While hidden, a zero-size rectangle at the split's top-left corner.
  if (!sidebar_shown()) return {m_rect.x0, m_rect.y0, m_rect.x0, m_rect.y0};
  // For example, a 240-wide sidebar at fraction 0.5 in a split starting at x 0 ends at 120. The
  // min keeps the rectangle inside a split narrower than that.
  return {m_rect.x0, m_rect.y0, std::min(m_rect.x0 + visible_sidebar_width(), m_rect.x1), m_rect.y1};
}

void NavSplit::sync(SyncContext& context) {
  // A hidden sidebar is not synced, matching its absence from children().
  if (sidebar_shown()) m_sidebar->sync(context);
  if (m_content) m_content->sync(context);
}

NodeId NavSplit::build_layout(WidgetLayoutTree& tree, const BuildContext& context) {
  const float visible = static_cast<float>(visible_sidebar_width());

  zuno::layout::Style spacer;
  spacer.width = Length::px(visible);
  // Zero height: the spacer only reserves width and adds nothing to the first line's height.
  spacer.height = Length::px(0.0f);
  // Not shrinking keeps the full visible sidebar width reserved whenever the content shares its
  // line.
  spacer.flex_shrink = 0.0f;
  const NodeId spacer_node = tree.new_node(std::move(spacer));

  zuno::layout::Style content_slot;
  content_slot.flex_direction = zuno::layout::FlexDirection::Column;
  content_slot.align_items = zuno::layout::Align::Stretch;
  content_slot.flex_grow = 1.0f;
  content_slot.flex_shrink = 1.0f;
  // Example: breakpoint 760 and visible width 240 give a basis of 520. A split 800 wide fits 240 +
  // 520 on one line and the slot grows to 560. At 700 wide the slot wraps to x 0 and grows to 700.
  // The max keeps the basis at 0 when the sidebar is wider than the breakpoint.
  content_slot.flex_basis = Length::px(std::max(static_cast<float>(m_breakpoint) - visible, 0.0f));
  // Zero minimums let the slot shrink to its line even when the content's own minimum is larger.
  content_slot.min_width = Length::px(0.0f);
  content_slot.min_height = Length::px(0.0f);
  content_slot.height = Length::percent(100.0f);
  content_slot.overflow_x = zuno::layout::Overflow::Hidden;
  content_slot.overflow_y = zuno::layout::Overflow::Hidden;
  std::vector<NodeId> content_nodes;
  if (m_content) content_nodes.push_back(m_content->build_layout(tree, context));
  const NodeId content_node = tree.new_node(std::move(content_slot), content_nodes);

  std::vector<NodeId> nodes{spacer_node, content_node};
  if (sidebar_shown()) {
    zuno::layout::Style sidebar_slot;
    // Absolute positioning takes the slot out of the wrapping row and pins it to the split's left,
    // top and bottom edges. It is always the full sidebar width; apply_layout shifts a partly open
    // sidebar to the left.
    sidebar_slot.position = zuno::layout::Position::Absolute;
    sidebar_slot.inset.left = Length::px(0.0f);
    sidebar_slot.inset.top = Length::px(0.0f);
    sidebar_slot.inset.bottom = Length::px(0.0f);
    sidebar_slot.width = Length::px(static_cast<float>(m_sidebar_width));
    sidebar_slot.flex_direction = zuno::layout::FlexDirection::Column;
    sidebar_slot.align_items = zuno::layout::Align::Stretch;
    const NodeId sidebar_node = m_sidebar->build_layout(tree, context);
    nodes.push_back(tree.new_node(std::move(sidebar_slot), {sidebar_node}));
  }

  zuno::layout::Style style;
  style.flex_direction = zuno::layout::FlexDirection::Row;
  style.flex_wrap = zuno::layout::FlexWrap::Wrap;
  // Lines pack from the top, and the spacer's first line has no height, so a wrapped content slot
  // still starts at the split's top edge.
  style.align_content = zuno::layout::Align::FlexStart;
  style.align_items = zuno::layout::Align::FlexStart;
  style.width = Length::percent(100.0f);
  style.height = Length::percent(100.0f);
  style.flex_grow = 1.0f;
  style.flex_shrink = 1.0f;
  style.min_width = Length::px(0.0f);
  style.min_height = Length::px(0.0f);
  style.overflow_x = zuno::layout::Overflow::Hidden;
  style.overflow_y = zuno::layout::Overflow::Hidden;
  const NodeId node = tree.new_node(std::move(style), nodes);
  tree.register_widget(node, *this);
  return node;
}

void NavSplit::apply_layout(const WidgetLayoutTree& tree, NodeId node, Point origin) {
  const zuno::layout::Layout* layout = tree.layout(node);
  const std::vector<NodeId>* slots = tree.children(node);
  // With fewer than two slots the node is not one this split built; nothing is applied and m_rect
  // keeps its previous value.
  if (layout == nullptr || slots == nullptr || slots->size() <= CONTENT_SLOT) return;
  const Rect rect = WidgetLayoutTree::border_box(*layout, origin);
  // The first layout always counts as a change, even when the rectangle equals its default value.
  if (rect != m_rect || !m_laid_out) m_dirty = true;
  m_rect = rect;
  m_laid_out = true;

  const NodeId content_slot = (*slots)[CONTENT_SLOT];
  const zuno::layout::Layout* slot = tree.layout(content_slot);
  // The content slot starts at the left edge exactly when it wrapped below the spacer: the split is narrower
  // than its breakpoint.
  const bool overlaid = sidebar_shown() && slot != nullptr && slot->x < static_cast<float>(visible_sidebar_width());
  if (overlaid != m_overlaid) m_dirty = true;
  m_overlaid = overlaid;
  if (m_content && slot != nullptr) {
    if (const std::optional<NodeId> child = slot_child(tree, content_slot)) {
      // Slot positions are relative to the split, so the split's top-left corner is added.
      m_content->apply_layout(tree, *child, {m_rect.x0 + slot->x, m_rect.y0 + slot->y});
    }
  }

  if (sidebar_shown() && slots->size() > SIDEBAR_SLOT) {
    const NodeId sidebar_slot = (*slots)[SIDEBAR_SLOT];
    const zuno::layout::Layout* side = tree.layout(sidebar_slot);
    const std::optional<NodeId> child = slot_child(tree, sidebar_slot);
    if (side != nullptr && child.has_value()) {
      // A partly open sidebar slides in from the left edge.
      const double hidden = m_sidebar_width - visible_sidebar_width();
      m_sidebar->apply_layout(tree, *child, {m_rect.x0 + side->x - hidden, m_rect.y0 + side->y});
    }
  }
}

// The split's own first layout is needed even when its children report clean.
bool NavSplit::is_layout_dirty() const { return !m_laid_out || Widget::is_layout_dirty(); }

bool NavSplit::layout_needs_measure() const { return !m_laid_out || Widget::layout_needs_measure(); }

void NavSplit::draw(const DrawContext& context) const {
  const auto draw_sidebar = [&] {
    if (!sidebar_shown()) return;
    const Rect visible = sidebar_rect();
    // Only a partly open sidebar is clipped; a fully open one draws unclipped.
    const bool partial = open_fraction() < 1.0;
    if (partial) context.canvas.push_clip_layer(visible);
    m_sidebar->draw_with_presence(context);
    if (partial) context.canvas.pop_layer();
  };
  // An overlaid sidebar lies over the content, so it is drawn last.
  if (!m_overlaid) draw_sidebar();
  if (m_content) m_content->draw_with_presence(context);
  if (m_overlaid) draw_sidebar();
}

bool NavSplit::needs_redraw() const { return m_dirty || Widget::needs_redraw(); }

void NavSplit::collect_damage(std::vector<Rect>& damage) const {
  if (m_dirty) {
    // One rectangle for the whole split already covers its children, so they are not asked.
    damage.push_back(m_rect);
    return;
  }
  // children() leaves out a hidden sidebar, so a hidden sidebar adds no damage.
  for (const Widget* child : children()) child->collect_damage(damage);
}

void NavSplit::mark_drawn() {
  m_dirty = false;
  Widget::mark_drawn();
}

bool NavSplit::wants_pointer_capture() const {
  // Only a sidebar that takes input counts. A sidebar that is visible but not open (open false,
  // fraction above 0) is drawn but never captures the pointer.
  return (sidebar_takes_input() && m_sidebar->wants_pointer_capture()) ||
         (m_content && m_content->wants_pointer_capture());
}

void NavSplit::handle_event(EventContext& context, NodeId node) {
  const std::vector<NodeId>* slots = context.tree.children(node);
  if (slots == nullptr || slots->size() <= CONTENT_SLOT) return;
  std::optional<NodeId> sidebar_node;
  // Without input, the sidebar node stays unset: the sidebar gets no event and never counts as
  // covering the content.
  if (sidebar_takes_input() && slots->size() > SIDEBAR_SLOT) {
    sidebar_node = slot_child(context.tree, (*slots)[SIDEBAR_SLOT]);
  }
  const std::optional<NodeId> content_node = slot_child(context.tree, (*slots)[CONTENT_SLOT]);

  // A child holding the pointer gets the event alone.
  if (sidebar_node.has_value() && m_sidebar->wants_pointer_capture()) {
    m_sidebar->handle_event(context, *sidebar_node);
    return;
  }
  if (m_content && content_node.has_value() && m_content->wants_pointer_capture()) {
    m_content->handle_event(context, *content_node);
    return;
  }

  // The sidebar is offered the event first: beside the content it comes first, over the content it lies on top.
  if (sidebar_node.has_value()) {
    m_sidebar->handle_event(context, *sidebar_node);
    if (context.handled) return;
  }
  if (!m_content || !content_node.has_value()) return;
  const std::optional<Point> pointer = context.logical_pointer();
  // Covering needs the overlaid layout, a sidebar taking input, and a pointer inside the visible
  // part of the sidebar.
  const bool covered =
      m_overlaid && sidebar_node.has_value() && pointer.has_value() && sidebar_rect().contains(*pointer);
  const std::optional<Event> stand_in = covered ? pointer_routing::moved_outside(context.event) : std::nullopt;
  // While covered, the content receives the event as rewritten by
  // pointer_routing::moved_outside(), so it does not react to a point hidden under the sidebar.
  pointer_routing::deliver(*m_content, context, *content_node, stand_in.has_value() ? *stand_in : context.event);
}

std::vector<const Widget*> NavSplit::children() const {
  std::vector<const Widget*> list;
  // Sidebar first, then content, with the same presence rules that sync and draw use.
  if (sidebar_shown()) list.push_back(m_sidebar.get());
  if (m_content) list.push_back(m_content.get());
  return list;
}

std::vector<Widget*> NavSplit::children_mut() {
  std::vector<Widget*> list;
  if (sidebar_shown()) list.push_back(m_sidebar.get());
  if (m_content) list.push_back(m_content.get());
  // Must list the same widgets in the same order as children().
  return list;
}

}  // namespace vesk_ui::widget::nav_split
