/*
 * Clips one child to a vertical viewport, shifts it up by a scroll offset, and draws a thumb along
 * the right edge. The offset lives in a shared ScrollOffset so an owner can keep it across
 * rebuilds. Every read goes through clamp_offset, which limits it to the range the last layout
 * allowed. apply_layout stores the viewport and the largest offset, then places the child at the
 * viewport top minus the offset. handle_event offers pointer events to the bar, then to the child,
 * turns unhandled wheel and key input into scroll_to calls, and re-places the child when the
 * offset moved, without a new layout.
 */
#include "platform/vesk_ui/widgets/scrollable.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/vesk_ui/widget/pointer_routing.h"

namespace vesk_ui::widget::scrollable {

namespace {

// Space between the thumb and the edges of its track.
constexpr double THUMB_INSET = 2.0;
// Thumb opacity at rest; the next value applies while the bar is hovered or the thumb is dragged.
constexpr float THUMB_ALPHA = 0.45f;
constexpr float THUMB_ACTIVE_ALPHA = 0.75f;

// NaN and infinities count as zero, so offsets and scroll deltas stay finite.
double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

}  // namespace

// Each new Scrollable gets its own offset until with_persisted_offset replaces it.
Scrollable::Scrollable() : m_offset(std::make_shared<ScrollOffset>()) {}

Scrollable Scrollable::with_child(std::unique_ptr<Widget> child) && {
  m_child = std::move(child);
  return std::move(*this);
}

Scrollable Scrollable::with_persisted_offset(SharedScrollOffset offset) && {
  // A null pointer keeps the current offset object.
  if (offset) m_offset = std::move(offset);
  return std::move(*this);
}

Scrollable Scrollable::with_bar_width(double width) && {
  // Zero, negative and non-finite widths keep the previous width.
  if (std::isfinite(width) && width > 0.0) m_bar_width = width;
  return std::move(*this);
}

double Scrollable::clamp_offset(double y) const {
  // Example: before the first layout, -5 becomes 0 and 900 stays 900. After a layout with a
  // largest offset of 300, 900 becomes 300.
  y = std::max(finite_or_zero(y), 0.0);
  // Before the first layout the content's height is unknown; the value is clamped once it is.
  return m_laid_out ? std::min(y, m_max_offset) : y;
}

// The stored value may lie outside the range, for example one persisted from taller content;
// reading clamps it without writing back.
double Scrollable::offset() const { return clamp_offset(m_offset->y); }

bool Scrollable::scroll_to(double y) {
  const double before = offset();
  const double after = clamp_offset(y);
  // An unchanged offset leaves the stored value and m_dirty untouched. The false answer lets
  // callers leave the event unhandled.
  if (after == before) return false;
  m_offset->y = after;
  m_dirty = true;
  return true;
}

Rect Scrollable::bar_track() const {
  // The track is m_bar_width wide at the right edge, but never starts left of a narrower viewport.
  return {std::max(m_rect.x1 - m_bar_width, m_rect.x0), m_rect.y0, m_rect.x1, m_rect.y1};
}

std::optional<Rect> Scrollable::thumb_rect() const {
  // No thumb before the first layout, or while all the content fits.
  if (!m_laid_out || m_max_offset <= 0.0) return std::nullopt;
  const Rect track = bar_track();
  const double length = track.height();
  const double content = length + m_max_offset;
  // Example: a 200 px track with a largest offset of 600 means 800 px of content and a 200·200/800
  // = 50 px thumb. A shorter thumb is raised to MIN_THUMB_LENGTH, but never beyond the track.
  const double thumb = std::clamp(length * length / content, std::min(MIN_THUMB_LENGTH, length), length);
  // Continuing the example, offset 300 of 600 puts the thumb's top at y0 + (200 − 50)·0.5 = y0 +
  // 75.
  const double top = track.y0 + (length - thumb) * (offset() / m_max_offset);
  return Rect{track.x0, top, track.x1, top + thumb};
}

void Scrollable::sync(SyncContext& context) {
  if (m_child) m_child->sync(context);
}

NodeId Scrollable::build_layout(WidgetLayoutTree& tree, const BuildContext& context) {
  std::vector<NodeId> children;
  if (m_child) children.push_back(m_child->build_layout(tree, context));
  zuno::layout::Style style;
  // Block layout gives the content the viewport's width and lets it keep its own height.
  style.display = zuno::layout::Display::Block;
  style.overflow_x = zuno::layout::Overflow::Hidden;
  style.overflow_y = zuno::layout::Overflow::Hidden;
  style.width = zuno::layout::Length::percent(100.0f);
  style.height = zuno::layout::Length::percent(100.0f);
  style.flex_grow = 1.0f;
  style.flex_shrink = 1.0f;
  // Zero minimums let the viewport shrink inside its parent whatever the content's size.
  style.min_width = zuno::layout::Length::px(0.0f);
  style.min_height = zuno::layout::Length::px(0.0f);
  const NodeId node = tree.new_node(std::move(style), children);
  tree.register_widget(node, *this);
  return node;
}

void Scrollable::apply_layout(const WidgetLayoutTree& tree, NodeId node, Point origin) {
  const zuno::layout::Layout* layout = tree.layout(node);
  if (layout == nullptr) return;
  const Rect rect = WidgetLayoutTree::border_box(*layout, origin);
  const double before = offset();
  // Used as the largest offset; a non-finite value becomes 0, which also removes the thumb.
  const double max_offset = finite_or_zero(layout->scroll_height());
  if (rect != m_rect || max_offset != m_max_offset || !m_laid_out) m_dirty = true;
  m_rect = rect;
  m_max_offset = max_offset;
  m_laid_out = true;
  // Shorter content can lower the largest offset below the stored value. The clamped reading then
  // changes and needs a redraw, though nothing was written.
  if (offset() != before) m_dirty = true;
  reposition_content(tree, node);
}

void Scrollable::reposition_content(const WidgetLayoutTree& tree, NodeId node) {
  if (!m_child) return;
  const std::vector<NodeId>* nodes = tree.children(node);
  if (nodes == nullptr || nodes->empty()) return;
  // Example: viewport top 100 and offset 40 place the child's origin at y 60.
  m_child->apply_layout(tree, nodes->front(), {m_rect.x0, m_rect.y0 - offset()});
}

// Clean only after its own first layout, and only while its child is clean.
bool Scrollable::is_layout_dirty() const { return !m_laid_out || (m_child && m_child->is_layout_dirty()); }

// Scrolling only moves the content, so it never asks for measuring; the content's own answer decides.
bool Scrollable::layout_needs_measure() const { return !m_laid_out || (m_child && m_child->layout_needs_measure()); }

void Scrollable::draw(const DrawContext& context) const {
  if (m_child) {
    // The child's context clips to the part of the viewport that the outer clip leaves, if there
    // is one.
    const Rect visible = context.clip.has_value() ? context.clip->intersect(m_rect) : m_rect;
    // The clip layer keeps content shifted above or below the viewport from painting outside it.
    context.canvas.push_clip_layer(m_rect);
    const DrawContext inner(context.canvas, context.text, context.theme, visible);
    m_child->draw_with_presence(inner);
    context.canvas.pop_layer();
  }
  if (const std::optional<Rect> thumb = thumb_rect()) {
    // Example: a thumb 12 wide with the 2 px inset leaves an 8-wide shape, drawn as a pill of
    // radius 4.
    const Rect shape{thumb->x0 + THUMB_INSET, thumb->y0 + THUMB_INSET, thumb->x1 - THUMB_INSET,
                     thumb->y1 - THUMB_INSET};
    if (!shape.is_empty()) {
      const float alpha = (m_bar_hovered || m_drag.has_value()) ? THUMB_ACTIVE_ALPHA : THUMB_ALPHA;
      context.canvas.fill(RoundedRect{shape, shape.width() / 2.0}, context.theme.muted_text.with_alpha(alpha));
    }
  }
}

bool Scrollable::needs_redraw() const { return m_dirty || (m_child && m_child->needs_redraw()); }

void Scrollable::collect_damage(std::vector<Rect>& damage) const {
  if (m_dirty) {
    damage.push_back(m_rect);
    return;
  }
  if (!m_child) return;
  std::vector<Rect> inner;
  m_child->collect_damage(inner);
  for (const Rect& rect : inner) {
    // The child was placed in the same coordinates as the viewport, so its damage is only
    // normalized and cut to the viewport; parts scrolled out of view are dropped.
    const Rect visible = rect.normalized().intersect(m_rect);
    if (!visible.is_empty()) damage.push_back(visible);
  }
}

void Scrollable::mark_drawn() {
  m_dirty = false;
  Widget::mark_drawn();
}

bool Scrollable::wants_pointer_capture() const {
  // While the thumb is dragged the scrollable holds the pointer, so moves outside the viewport
  // still reach it.
  return m_drag.has_value() || (m_child && m_child->wants_pointer_capture());
}

bool Scrollable::handle_bar_pointer(EventContext& context) {
  const std::optional<Point> pointer = context.logical_pointer();
  const auto* button = context.event.get<PointerButtonEvent>();
  const bool primary = button != nullptr && button->button == PointerButton::Primary;

  if (m_drag.has_value()) {
    if (context.event.get<PointerMoveEvent>() != nullptr && pointer.has_value()) {
      const std::optional<Rect> thumb = thumb_rect();
      const double travel = thumb.has_value() ? bar_track().height() - thumb->height() : 0.0;
      if (travel > 0.0) {
        // Example: a 200 px track with a 50 px thumb gives 150 px of travel; with a largest offset
        // of 600 each pointer pixel scrolls 4 px. A drag starting at offset 100 that moves 30 px
        // down asks for 220.
        scroll_to(m_drag->start_offset + (pointer->y - m_drag->start_pointer_y) * (m_max_offset / travel));
      }
      context.handled = true;
      return true;
    }
    if (primary && button->state == PressState::Released) {
      m_drag.reset();
      m_dirty = true;
      context.handled = true;
      return true;
    }
    // During a drag, other button events answer true without being marked handled, which keeps
    // them from the child. Non-pointer events answer false and reach the child.
    return button != nullptr;
  }

  if (context.event.get<PointerMoveEvent>() != nullptr) {
    // Hover counts only when there is something to scroll.
    const bool hovered = pointer.has_value() && m_max_offset > 0.0 && bar_track().contains(*pointer);
    if (hovered != m_bar_hovered) {
      m_bar_hovered = hovered;
      m_dirty = true;
    }
    // Moves always answer false, so the child sees them too.
    return false;
  }
  // Only a primary press that nothing has handled yet, at a known pointer position, can start a
  // drag or page.
  if (!primary || button->state != PressState::Pressed || context.handled || !pointer.has_value()) return false;
  const std::optional<Rect> thumb = thumb_rect();
  if (!thumb.has_value() || !bar_track().contains(*pointer)) return false;
  // A press on the thumb starts a drag from the current pointer y and offset. A press on the track
  // above or below the thumb pages toward the press.
  if (thumb->contains(*pointer)) {
    m_drag = Drag{pointer->y, offset()};
    m_dirty = true;
  } else {
    // A page is the viewport height less one line step, but at least one line step.
    const double page = std::max(m_rect.height() - LINE_STEP, LINE_STEP);
    scroll_to(offset() + (pointer->y < thumb->y0 ? -page : page));
  }
  context.handled = true;
  return true;
}

bool Scrollable::handle_scroll_keys(const EventContext& context) {
  const auto* key = context.event.get<KeyEvent>();
  if (key == nullptr || key->state != PressState::Pressed) return false;
  // Shift is allowed; Ctrl, Alt and Meta leave the key to other handlers.
  if (context.modifiers.ctrl || context.modifiers.alt || context.modifiers.meta) return false;
  const double page = std::max(m_rect.height() - LINE_STEP, LINE_STEP);
  switch (key->key.named) {
    case NamedKey::ArrowDown: return scroll_to(offset() + LINE_STEP);
    case NamedKey::ArrowUp: return scroll_to(offset() - LINE_STEP);
    case NamedKey::PageDown: return scroll_to(offset() + page);
    case NamedKey::PageUp: return scroll_to(offset() - page);
    case NamedKey::Home: return scroll_to(0.0);
    case NamedKey::End: return scroll_to(m_max_offset);
    default: return false;
  }
}

void Scrollable::handle_event(EventContext& context, NodeId node) {
  const double before = offset();
  // A true answer from the bar keeps the event from the child entirely.
  if (!handle_bar_pointer(context) && m_child) {
    const std::vector<NodeId>* nodes = context.tree.children(node);
    if (nodes != nullptr && !nodes->empty()) {
      const std::optional<Point> pointer = context.logical_pointer();
      // A pointer outside the viewport reaches the child only as a moved_outside() event, unless
      // the child holds the pointer.
      const bool hidden = pointer.has_value() && !m_rect.contains(*pointer) && !m_child->wants_pointer_capture();
      const std::optional<Event> stand_in = hidden ? pointer_routing::moved_outside(context.event) : std::nullopt;
      pointer_routing::deliver(*m_child, context, nodes->front(), stand_in.has_value() ? *stand_in : context.event);
    }
  }
  if (!context.handled) {
    if (const auto* scroll = context.event.get<ScrollEvent>()) {
      // A non-positive scale factor counts as 1.
      const double scale = context.scale_factor > 0.0 ? context.scale_factor : 1.0;
      // Positive deltas move the view towards the top of the content.
      const double pixels = scroll->unit == ScrollUnit::Lines ? static_cast<double>(scroll->delta_y) * LINE_STEP
                                                              : static_cast<double>(scroll->delta_y) / scale;
      // Only a scroll that moved marks the event handled, so at either end the wheel is left for
      // outer handlers.
      if (scroll_to(offset() - finite_or_zero(pixels))) context.handled = true;
    } else if (handle_scroll_keys(context)) {
      context.handled = true;
    }
  }
  // No layout runs for a scroll, so the child is re-placed here with the new offset.
  if (offset() != before) reposition_content(context.tree, node);
}

bool Scrollable::reveal_descendant(const Widget& target) {
  // Acts only when the target is the child, or a descendant that the child itself revealed, so
  // nested scrollables scroll innermost first.
  if (!m_child || (m_child.get() != &target && !m_child->reveal_descendant(target))) return false;
  const Rect shown = target.bounds();
  // A target with no area, such as one not yet laid out, is reported found without scrolling.
  if (shown.is_empty()) return true;
  const double top = shown.y0 - REVEAL_MARGIN;
  const double bottom = shown.y1 + REVEAL_MARGIN;
  // Example: viewport 100..400 and target top 80 minus the margin: the view scrolls up by the
  // distance between that top and 100.
  if (top < m_rect.y0) {
    scroll_to(offset() - (m_rect.y0 - top));
  } else if (bottom > m_rect.y1) {
    // A widget taller than the viewport shows its top.
    scroll_to(offset() + std::min(bottom - m_rect.y1, top - m_rect.y0));
  }
  return true;
}

std::vector<const Widget*> Scrollable::children() const {
  if (!m_child) return {};
  return {m_child.get()};
}

std::vector<Widget*> Scrollable::children_mut() {
  if (!m_child) return {};
  return {m_child.get()};
}

std::optional<AccessNode> Scrollable::accessibility() const {
  // Reports the viewport's rectangle as a scroll view's bounds.
  return AccessNode{}.with_role(AccessRole::ScrollView).with_bounds(m_rect).with_focused(m_focused);
}

}  // namespace vesk_ui::widget::scrollable
