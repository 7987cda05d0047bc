/*
 * Implements the container widget declared in the header. Chained rvalue setters fill in fields,
 * and layout_style turns them into a node style. build_layout builds the children's nodes before
 * its own, so apply_layout and route_to_children can pair each child with the tree's child node of
 * the same index. Drawing paints the surface, then normal children, then overlays, while events go
 * the other way: a capturing child alone, else overlays first, then the box itself when clickable.
 * Hover, press and focus changes set m_dirty, which mark_drawn clears; activation goes through the
 * emitter, else the message queue.
 */
#include "src/widgets/flex.h"

#include <algorithm>
#include <cmath>

namespace zuno::widgets::flex {

namespace {

using vesk_ui::AccessAction;
using vesk_ui::AccessNode;
using vesk_ui::AccessRole;
using vesk_ui::CursorShape;
using vesk_ui::Event;
using vesk_ui::NamedKey;
using vesk_ui::Point;
using vesk_ui::PointerButton;
using vesk_ui::PressState;
using vesk_ui::Rect;
using vesk_ui::widget::NodeId;
using vesk_ui::widget::Widget;
using zuno::layout::Align;
using zuno::layout::Length;

// Fill and Fraction become percentages of the parent: fraction(0.25) gives 25 percent, fill()
// gives 100. Auto stays auto.
Length size_length(FlexSize size) {
  switch (size.kind) {
    case FlexSize::Kind::Auto: return Length::auto_();
    case FlexSize::Kind::Fill: return Length::percent(100.0f);
    case FlexSize::Kind::Px: return Length::px(size.value);
    case FlexSize::Kind::Fraction: return Length::percent(size.value * 100.0f);
  }
  // Reached only when kind holds a value outside the four listed.
  return Length::auto_();
}

// An unset bound becomes an auto length; a set one is taken as logical pixels.
Length optional_length(const std::optional<float>& value) {
  return value.has_value() ? Length::px(*value) : Length::auto_();
}

Align cross_alignment(FlexAlign align) {
  switch (align) {
    case FlexAlign::Start: return Align::FlexStart;
    case FlexAlign::Center: return Align::Center;
    case FlexAlign::End: return Align::FlexEnd;
    case FlexAlign::Stretch: return Align::Stretch;
  }
  return Align::FlexStart;
}

// Stretch has no meaning along the main axis, so it spreads the free space (SpaceBetween); the
// other values use the cross-axis mapping.
Align main_alignment(FlexAlign align) {
  return align == FlexAlign::Stretch ? Align::SpaceBetween : cross_alignment(align);
}

// The UI zoom a grid track scales with: never below 1, and 1 when the scale is not a finite number.
float track_zoom(double ui_scale) {
  if (!std::isfinite(ui_scale)) return 1.0f;
  // A scale of 0.5 still gives 1; a scale of 2.0 gives 2, so a 160 px track becomes 320 px.
  return static_cast<float>(std::fmax(ui_scale, 1.0));
}

// The layout tree's child nodes of `node`; empty when the tree does not know it.
const std::vector<NodeId>& child_nodes(const vesk_ui::widget::WidgetLayoutTree& tree, NodeId node) {
  // A static empty vector lets the function hand back a reference that outlives the call when the
  // tree has no entry.
  static const std::vector<NodeId> NONE;
  const std::vector<NodeId>* nodes = tree.children(node);
  return nodes == nullptr ? NONE : *nodes;
}

// Only the press of Enter or Space counts; their release is ignored.
bool is_activation_key(const vesk_ui::KeyEvent& key) {
  return key.state == PressState::Pressed && (key.key.is(NamedKey::Enter) || key.key.is(NamedKey::Space));
}

}  // namespace

// By default a row centres its children across its height, and a column puts them at its start.
Flex::Flex(bool column) : m_column(column), m_cross_align(column ? FlexAlign::Start : FlexAlign::Center) {}

// A null child is dropped, so m_children never holds null; every later loop dereferences each
// child without checking.
Flex Flex::with_child(std::unique_ptr<Widget> child) && {
  if (child != nullptr) m_children.push_back(std::move(child));
  return std::move(*this);
}

// A tooltip set earlier is kept and one set later overwrites, so an explicit tooltip wins in
// either call order.
Flex Flex::with_label(std::string label) && {
  if (!m_tooltip.has_value()) m_tooltip = label;
  m_label = std::move(label);
  return std::move(*this);
}

Flex Flex::with_tooltip(std::string tooltip) && {
  m_tooltip = std::move(tooltip);
  return std::move(*this);
}

Flex Flex::with_id(std::string id) && {
  m_id = std::move(id);
  return std::move(*this);
}

// Label and tooltip are overwritten unconditionally, so a different label or tooltip must be set
// after this call.
Flex Flex::with_message(command::UiMessageQueue queue, command::UiMessage message) && {
  // The title is copied out while `message` is still intact, before it is moved into m_message.
  const std::string title(message.title());
  m_label = title;
  m_tooltip = title;
  m_message_queue = std::move(queue);
  m_message = std::move(message);
  return std::move(*this);
}

// The emitter starts available until refresh_control_action_availability says otherwise. A later
// with_message does not clear it, and activate() tries the emitter first.
Flex Flex::with_binding(vesk_actions::ActionBinding binding) && {
  m_message.reset();
  m_message_queue.reset();
  m_emitter.emplace(std::move(binding));
  m_emitter->set_available(true);
  return std::move(*this);
}

Flex Flex::with_toggled(bool on) && {
  m_toggled = on;
  return std::move(*this);
}

Flex Flex::with_wrap(bool wrap) && {
  m_wrap = wrap;
  return std::move(*this);
}

Flex Flex::with_block(bool block) && {
  m_block = block;
  return std::move(*this);
}

// Grid mode wins over block mode in layout_style.
Flex Flex::with_grid(float min_track_width) && {
  m_grid = true;
  m_min_track_width = min_track_width;
  return std::move(*this);
}

Flex Flex::with_width(FlexSize width) && {
  m_width = width;
  return std::move(*this);
}

Flex Flex::with_height(FlexSize height) && {
  m_height = height;
  return std::move(*this);
}

Flex Flex::with_min_width(float width) && {
  m_min_width = width;
  return std::move(*this);
}

Flex Flex::with_min_height(float height) && {
  m_min_height = height;
  return std::move(*this);
}

Flex Flex::with_max_width(float width) && {
  m_max_width = width;
  return std::move(*this);
}

Flex Flex::with_padding(float padding) && {
  m_padding = {padding, padding, padding, padding};
  return std::move(*this);
}

Flex Flex::with_padding_edges(FlexPadding padding) && {
  m_padding = padding;
  return std::move(*this);
}

Flex Flex::with_gap(float gap) && {
  m_gap = gap;
  return std::move(*this);
}

Flex Flex::with_grow(float grow) && {
  m_grow = grow;
  return std::move(*this);
}

Flex Flex::with_shrink(float shrink) && {
  m_shrink = shrink;
  return std::move(*this);
}

Flex Flex::with_cross_align(FlexAlign align) && {
  m_cross_align = align;
  return std::move(*this);
}

Flex Flex::with_main_align(FlexAlign align) && {
  m_main_align = align;
  return std::move(*this);
}

Flex Flex::with_clip(bool clip) && {
  m_clip = clip;
  return std::move(*this);
}

Flex Flex::with_captures_pointer(bool captures) && {
  m_captures_pointer = captures;
  return std::move(*this);
}

Flex Flex::with_focus_group(vesk_ui::widget::FocusGroup group) && {
  m_focus_group = group;
  return std::move(*this);
}

Flex Flex::with_focus_trap(bool trap) && {
  m_focus_trap = trap;
  return std::move(*this);
}

Flex Flex::with_overlay(bool overlay) && {
  m_overlay = overlay;
  return std::move(*this);
}

Flex Flex::with_surface(FlexSurface surface) && {
  m_surface = std::move(surface);
  return std::move(*this);
}

Flex Flex::with_hover_surface(FlexSurface surface) && {
  m_hover_surface = std::move(surface);
  return std::move(*this);
}

std::optional<std::string_view> Flex::widget_id() const {
  if (!m_id.has_value()) return std::nullopt;
  return std::string_view(*m_id);
}

void Flex::sync(vesk_ui::widget::SyncContext& context) {
  for (const auto& child : m_children) child->sync(context);
}

// --- layout ---

zuno::layout::Style Flex::layout_style(double ui_scale) const {
  zuno::layout::Style style;
  // Grid takes precedence over block, and block over flex.
  style.display =
      m_grid ? zuno::layout::Display::Grid : (m_block ? zuno::layout::Display::Block : zuno::layout::Display::Flex);
  style.flex_direction = m_column ? zuno::layout::FlexDirection::Column : zuno::layout::FlexDirection::Row;
  style.flex_wrap = m_wrap ? zuno::layout::FlexWrap::Wrap : zuno::layout::FlexWrap::NoWrap;
  const auto overflow = m_clip ? zuno::layout::Overflow::Hidden : zuno::layout::Overflow::Visible;
  style.overflow_x = overflow;
  style.overflow_y = overflow;
  // A capturing or overlay box leaves the flow and is pinned to all four edges of its containing
  // block by zero insets.
  if (m_captures_pointer || m_overlay) {
    style.position = zuno::layout::Position::Absolute;
    style.inset = {Length::px(0.0f), Length::px(0.0f), Length::px(0.0f), Length::px(0.0f)};
  }
  style.width = size_length(m_width);
  style.height = size_length(m_height);
  style.min_width = optional_length(m_min_width);
  style.min_height = optional_length(m_min_height);
  style.max_width = optional_length(m_max_width);
  style.padding = {Length::px(m_padding.left), Length::px(m_padding.right), Length::px(m_padding.top),
                   Length::px(m_padding.bottom)};
  style.row_gap = Length::px(m_gap);
  style.column_gap = Length::px(m_gap);
  style.flex_grow = m_grow;
  style.flex_shrink = m_shrink;
  // A growing box starts from a zero basis, so free space is split by grow alone: siblings with
  // grow 1 and 2 get one third and two thirds whatever their content. A non-growing box keeps an
  // auto basis.
  style.flex_basis = m_grow > 0.0f ? Length::px(0.0f) : Length::auto_();
  style.align_items = cross_alignment(m_cross_align);
  style.justify_content = main_alignment(m_main_align);
  if (m_grid) {
    // A minimum of 120 at ui_scale 1.5 gives 180 px tracks; auto-fill repeats columns of between
    // that width and 1fr as often as they fit.
    const float track = m_min_track_width * track_zoom(ui_scale);
    style.grid_template_columns = {zuno::layout::TrackListEntry::auto_fill({zuno::layout::TrackSize::minmax(
        zuno::layout::TrackBreadth::px(track), zuno::layout::TrackBreadth::fr(1.0f))})};
  }
  return style;
}

// Children are built first because new_node takes their ids. The node list keeps m_children's
// order, which later index pairing relies on. register_widget links the new node back to this box.
NodeId Flex::build_layout(vesk_ui::widget::WidgetLayoutTree& tree, const vesk_ui::widget::BuildContext& context) {
  std::vector<NodeId> nodes;
  nodes.reserve(m_children.size());
  for (const auto& child : m_children) nodes.push_back(child->build_layout(tree, context));
  const NodeId node = tree.new_node(layout_style(context.ui_scale), nodes);
  tree.register_widget(node, *this);
  return node;
}

void Flex::apply_layout(const vesk_ui::widget::WidgetLayoutTree& tree, NodeId node, Point origin) {
  const zuno::layout::Layout* layout = tree.layout(node);
  if (layout == nullptr) return;
  // The layout's x and y are relative to the parent, and origin is the parent's absolute top-left.
  // x0 and y0 are passed on as the children's origin.
  const double x0 = origin.x + layout->x;
  const double y0 = origin.y + layout->y;
  // A box whose content overflows covers its content, so hit tests and damage reach all of it.
  const double width = std::fmax(layout->width, layout->content_width);
  const double height = std::fmax(layout->height, layout->content_height);
  m_rect = Rect{x0, y0, x0 + width, y0 + height};
  const std::vector<NodeId>& nodes = child_nodes(tree, node);
  // Only as many children as both lists hold are laid out. With three children but two tree nodes,
  // the third keeps its previous rect.
  const std::size_t pairs = std::min(nodes.size(), m_children.size());
  for (std::size_t i = 0; i < pairs; ++i) m_children[i]->apply_layout(tree, nodes[i], {x0, y0});
}

// The box's own settings never report layout dirtiness; only its children can.
bool Flex::is_layout_dirty() const {
  return std::any_of(m_children.begin(), m_children.end(), [](const auto& child) { return child->is_layout_dirty(); });
}

// --- drawing ---

void Flex::paint_surface(const vesk_ui::widget::DrawContext& context) const {
  // The hover surface is used only while hovered and when one is set; otherwise the plain surface,
  // which may be absent.
  const std::optional<FlexSurface>& chosen = (m_hovered && m_hover_surface.has_value()) ? m_hover_surface : m_surface;
  if (!chosen.has_value()) return;
  if (chosen->fill.has_value()) context.canvas.fill(vesk_ui::RoundedRect{m_rect, chosen->radius}, *chosen->fill);
  if (chosen->border.has_value()) {
    const double w = chosen->border->width;
    vesk_ui::StrokeStyle stroke;
    stroke.width = w;
    stroke.join = vesk_ui::LineJoin::Round;
    stroke.cap = vesk_ui::LineCap::Round;
    stroke.miter_limit = 4.0;
    // A stroke is centred on its path, so insetting by half the width keeps the border inside
    // m_rect. The radius shrinks by the same amount, floored at 0: width 2 with radius 8 gives an
    // inset of 1 and a radius of 7.
    const vesk_ui::RoundedRect outline{m_rect.inset(w / 2.0), std::fmax(chosen->radius - w / 2.0, 0.0)};
    context.canvas.stroke(outline, stroke, chosen->border->color);
  }
}

void Flex::draw_contents(const vesk_ui::widget::DrawContext& context, bool with_presence) const {
  paint_surface(context);
  // The clip is pushed after the surface and popped after every child, so the push and the pop
  // always pair.
  if (m_clip) context.canvas.push_clip_layer(m_rect, 1.0f);
  // Overlays lie over their siblings, so they are painted last.
  for (const bool overlay_pass : {false, true}) {
    for (const auto& child : m_children) {
      if (child->is_overlay() != overlay_pass) continue;
      if (with_presence) {
        child->draw_with_presence(context);
      } else {
        child->draw(context);
      }
    }
  }
  if (m_clip) context.canvas.pop_layer();
}

void Flex::draw(const vesk_ui::widget::DrawContext& context) const { draw_contents(context, false); }

void Flex::draw_with_presence(const vesk_ui::widget::DrawContext& context) const {
  // When the clip region misses m_rect, the whole subtree is skipped. m_rect already spans
  // overflowing content, so children inside it are not lost.
  if (context.clip.has_value() && !context.clip->overlaps(m_rect)) return;
  draw_contents(context, true);
}

bool Flex::needs_redraw() const {
  if (m_dirty) return true;
  return std::any_of(m_children.begin(), m_children.end(), [](const auto& child) { return child->needs_redraw(); });
}

void Flex::collect_damage(std::vector<vesk_ui::Rect>& damage) const {
  // A dirty box reports its whole rect and does not descend, so the children's own damage is not
  // added.
  if (m_dirty) {
    damage.push_back(m_rect);
    return;
  }
  for (const auto& child : m_children) child->collect_damage(damage);
}

// Clears this box's flag and, recursively, every descendant's after a frame is drawn.
void Flex::mark_drawn() {
  m_dirty = false;
  for (const auto& child : m_children) child->mark_drawn();
}

bool Flex::take_structure_dirty() {
  // Every child is asked, since asking is what clears each child's flag.
  bool dirty = false;
  // The call comes before the ||, so short-circuiting never skips a child.
  for (const auto& child : m_children) dirty = child->take_structure_dirty() || dirty;
  return dirty;
}

// --- input ---

bool Flex::route_to_children(vesk_ui::widget::EventContext& context, NodeId node) {
  const std::vector<NodeId>* nodes = context.tree.children(node);
  // Without a tree entry nothing is routed, and false lets the box still handle the event itself.
  if (nodes == nullptr) return false;
  const std::size_t pairs = std::min(nodes->size(), m_children.size());
  // All children are scanned, not just the paired ones, and only the first capturing child is
  // considered. If it has no node, the break falls through to normal routing.
  for (std::size_t i = 0; i < m_children.size(); ++i) {
    if (!m_children[i]->wants_pointer_capture()) continue;
    // A capturing child without a node of its own cannot take the event; route as if nothing captured.
    if (i >= pairs) break;
    m_children[i]->handle_event(context, (*nodes)[i]);
    return true;
  }
  // Overlays are offered the event first, matching their being drawn on top. Each pass stops as
  // soon as a child sets handled.
  for (const bool overlay_pass : {true, false}) {
    for (std::size_t i = 0; i < pairs && !context.handled; ++i) {
      if (m_children[i]->is_overlay() == overlay_pass) m_children[i]->handle_event(context, (*nodes)[i]);
    }
  }
  return false;
}

void Flex::handle_event(vesk_ui::widget::EventContext& context, NodeId node) {
  // A capturing child takes the event alone; the box itself then neither hovers nor activates.
  if (route_to_children(context, node)) return;
  if (is_clickable()) handle_own_event(context);
}

void Flex::handle_own_event(vesk_ui::widget::EventContext& context) {
  const Event& event = context.event;
  if (const auto* key = event.get<vesk_ui::KeyEvent>()) {
    // Activation needs no modifiers, focus and an unhandled event. handled is set only when
    // activate() reports success, so a failed emit leaves the key for others. Key events never
    // reach the pointer code below.
    if (!context.modifiers.any() && is_activation_key(*key) && m_focused && !context.handled && activate()) {
      context.handled = true;
    }
    return;
  }
  if (const auto* move = event.get<vesk_ui::PointerMoveEvent>()) {
    // The position is converted to logical coordinates before testing m_rect. set_hovered marks
    // the box dirty only on a change.
    set_hovered(m_rect.contains(context.logical(move->position)));
    return;
  }
  const auto* button = event.get<vesk_ui::PointerButtonEvent>();
  // Only the primary button is handled; other buttons and other event kinds leave hover untouched.
  if (button == nullptr || button->button != PointerButton::Primary) return;
  // A button goes to the box under its own position: the tree may have been rebuilt since the last move, and
  // the hover of a box built since then was only guessed from that move.
  set_hovered(m_rect.contains(context.logical(button->position)));
  // A press only arms m_pressed; activation waits for the release.
  if (button->state == PressState::Pressed) {
    if (m_hovered && !context.handled) {
      m_pressed = true;
      m_dirty = true;
    }
    return;
  }
  // A box built while the button was held did not see the press. The window remembers where it went down, and
  // gave the focus to the box pressed there, which the rebuilt tree hands on to this box when it stands in the
  // pressed one's place; a box that only happens to lie there now is not focused.
  const bool pressed_here = m_pressed || (m_focused && context.primary_press.has_value() &&
                                          m_rect.contains(context.logical(*context.primary_press)));
  // A press followed by dragging off the box and releasing activates nothing. Pressed state is
  // cleared and the box redrawn on every release, even a handled one.
  if (pressed_here && m_hovered && !context.handled) context.handled = activate();
  m_pressed = false;
  m_dirty = true;
}

void Flex::set_hovered(bool hovered) {
  if (hovered == m_hovered) return;
  m_hovered = hovered;
  m_dirty = true;
}

bool Flex::activate() {
  // The emitter takes precedence; its success is whether emit() returned a value. The message path
  // reports success once the message is pushed.
  if (m_emitter.has_value()) return m_emitter->emit().has_value();
  if (m_message_queue != nullptr && m_message.has_value()) {
    command::push_ui_message(m_message_queue, *m_message);
    return true;
  }
  return false;
}

bool Flex::wants_pointer_capture() const {
  if (m_captures_pointer) return true;
  // Recursive: any capturing descendant makes this whole subtree capture, so the parent's routing
  // sends the event here alone.
  return std::any_of(m_children.begin(), m_children.end(),
                     [](const auto& child) { return child->wants_pointer_capture(); });
}

CursorShape Flex::cursor_shape(Point point) const {
  if (!is_clickable()) return CursorShape::None;
  return m_rect.contains(point) ? CursorShape::Pointer : CursorShape::None;
}

std::optional<std::string_view> Flex::tooltip() const {
  // A plain container shows no tooltip, even with one set.
  if (!is_clickable() || !m_tooltip.has_value()) return std::nullopt;
  return std::string_view(*m_tooltip);
}

void Flex::set_focus(bool focused) {
  if (focused == m_focused) return;
  m_focused = focused;
  m_dirty = true;
}

// --- children ---

std::vector<const Widget*> Flex::children() const {
  // The pointers do not own their widgets; they stay valid only while m_children is unchanged and
  // the Flex lives.
  std::vector<const Widget*> out;
  out.reserve(m_children.size());
  for (const auto& child : m_children) out.push_back(child.get());
  return out;
}

std::vector<Widget*> Flex::children_mut() {
  std::vector<Widget*> out;
  out.reserve(m_children.size());
  for (const auto& child : m_children) out.push_back(child.get());
  return out;
}

// --- accessibility and actions ---

std::optional<AccessNode> Flex::accessibility() const {
  // Only clickable boxes appear to assistive technology, as buttons; plain containers give no
  // node.
  if (!is_clickable()) return std::nullopt;
  AccessNode node = AccessNode{}
                        .with_role(AccessRole::Button)
                        .with_name(m_label.value_or(std::string(DEFAULT_ACCESSIBLE_NAME)))
                        .with_bounds(m_rect)
                        .with_focused(m_focused);
  // A checked state is reported only after with_toggled; otherwise the node carries none.
  if (m_toggled.has_value()) node = std::move(node).with_checked(*m_toggled);
  return node;
}

bool Flex::perform_action(AccessAction action) {
  if (!is_clickable()) return false;
  switch (action) {
    // Focus is always accepted for a clickable box. Default reports activate()'s result, and every
    // other action is refused.
    case AccessAction::Focus: set_focus(true); return true;
    case AccessAction::Default: return activate();
    default: return false;
  }
}

std::optional<vesk_actions::ControlInvocation> Flex::take_control_invocation() {
  if (m_emitter.has_value()) {
    // This box's own pending invocation comes first; otherwise the base Widget's answer.
    if (auto invocation = m_emitter->take_invocation(); invocation.has_value()) return invocation;
  }
  return Widget::take_control_invocation();
}

std::vector<vesk_actions::ControlBindingMetadata> Flex::control_action_bindings() const {
  std::vector<vesk_actions::ControlBindingMetadata> records;
  if (m_emitter.has_value()) {
    // Bound boxes without a widget id all share CUSTOM_CONTROL_ID.
    records.push_back(vesk_actions::ControlBindingMetadata::for_binding(m_id.value_or(std::string(CUSTOM_CONTROL_ID)),
                                                                        m_emitter->binding()));
  }
  // Records come depth-first: this box's own, then each child's in order.
  for (const auto& child : m_children) {
    std::vector<vesk_actions::ControlBindingMetadata> inner = child->control_action_bindings();
    for (auto& record : inner) records.push_back(std::move(record));
  }
  return records;
}

void Flex::refresh_control_action_availability(const vesk_ui::widget::AvailableBindings& available) {
  // The emitter is available exactly when its binding's address is in the set; every child is
  // refreshed the same way.
  if (m_emitter.has_value()) m_emitter->set_available(available.contains(m_emitter->binding().address()));
  for (const auto& child : m_children) child->refresh_control_action_availability(available);
}

}  // namespace zuno::widgets::flex
