/*
 * Holds the inherited bodies of Widget's operations, most of which walk the direct children from
 * children() or children_mut() in display order. Questions that need only one yes (animation
 * frames, commits, revealing) stop at the first child that answers true. Collecting walks add each
 * child's answer to their own: binding records are concatenated, namespaces merged and the
 * earliest deadline kept. execute_operation() hands on the first child answer that was handled.
 * Also here are length scaling, the logical pointer position, the short type name, key-action
 * parsing and semantic control records.
 */
#include "platform/vesk_ui/widget/widget.h"

#include <algorithm>
#include <cmath>

namespace vesk_ui::widget {

namespace {

// The redraw and layout questions share one walk: true for a widget without children, else whether some child
// answered true. Once a child answered true the remaining children are passed over without being asked.
template <typename Ask>
bool any_child_or_childless(const Widget& widget, Ask ask) {
  // `visited` tells a childless widget (answers true) apart from one whose children all answered
  // false (answers false).
  bool visited = false;
  bool any = false;
  for (const Widget* child : widget.children()) {
    visited = true;
    if (!any && ask(*child)) any = true;
  }
  return !visited || any;
}

// Only these four roles give semantic_action_bindings() a record.
bool is_activatable(AccessRole role) {
  switch (role) {
    case AccessRole::Button:
    case AccessRole::Link:
    case AccessRole::Switch:
    case AccessRole::CheckBox: return true;
    default: return false;
  }
}

}  // namespace

double BuildContext::scale_length(double length, bool fixed) const {
  double factor = 1.0;
  if (!fixed && std::isfinite(ui_scale)) factor = std::max(ui_scale, 1.0);
  return length * display_scale * factor;
}

std::optional<Point> EventContext::logical_pointer() const {
  const std::optional<Point> physical = event.pointer_position();
  // Events without a pointer position have no logical pointer.
  if (!physical.has_value()) return std::nullopt;
  return logical(*physical);
}

std::string_view Widget::short_name() const {
  const std::string_view full = type_name();
  // "zuno::widgets::flex::Flex" gives "Flex" (the text after the last "::"); a name without "::"
  // is returned whole.
  const std::size_t separator = full.rfind("::");
  return separator == std::string_view::npos ? full : full.substr(separator + 2);
}

Size Widget::measure(std::optional<double> /*known_width*/, zuno::layout::AvailableSpace /*available_width*/,
                     const MeasureContext& /*context*/) {
  return {0.0, 0.0};
}

bool Widget::is_layout_dirty() const {
  return any_child_or_childless(*this, [](const Widget& child) { return child.is_layout_dirty(); });
}

// Unlike is_layout_dirty(), a childless widget answers its own is_layout_dirty() here rather than
// true.
bool Widget::layout_needs_measure() const {
  bool visited = false;
  bool any = false;
  for (const Widget* child : children()) {
    visited = true;
    if (!any && child->layout_needs_measure()) any = true;
  }
  return visited ? any : is_layout_dirty();
}

void Widget::draw_with_presence(const DrawContext& context) const {
  // Culling applies only when a clip is set; without one the widget is always drawn.
  if (context.clip.has_value() && !context.clip->overlaps(bounds())) return;
  draw(context);
}

void Widget::draw_overlay(const DrawContext& context) const {
  for (const Widget* child : children()) child->draw_overlay(context);
}

bool Widget::needs_redraw() const {
  return any_child_or_childless(*this, [](const Widget& child) { return child.needs_redraw(); });
}

void Widget::collect_damage(std::vector<Rect>& damage) const {
  // Only this widget's own rectangle is added; since needs_redraw() reports a dirty descendant,
  // the parent's whole bounds cover it.
  if (needs_redraw()) damage.push_back(bounds());
}

void Widget::mark_drawn() {
  for (Widget* child : children_mut()) child->mark_drawn();
}

bool Widget::needs_animation_frame() const {
  for (const Widget* child : children()) {
    if (child->needs_animation_frame()) return true;
  }
  return false;
}

std::optional<Deadline> Widget::next_wake_deadline() const {
  std::optional<Deadline> earliest;
  for (const Widget* child : children()) {
    const std::optional<Deadline> deadline = child->next_wake_deadline();
    // The strict < keeps the earlier child's deadline when two are equal.
    if (deadline.has_value() && (!earliest.has_value() || *deadline < *earliest)) earliest = deadline;
  }
  return earliest;
}

std::optional<Tooltip> Widget::tooltip_at(Point point) const {
  const Rect rect = bounds();
  if (!rect.contains(point)) return std::nullopt;
  const std::optional<std::string_view> text = tooltip();
  if (!text.has_value() || text->empty()) return std::nullopt;
  return Tooltip{rect, std::string(*text)};
}

bool Widget::reveal_descendant(const Widget& target) {
  for (Widget* child : children_mut()) {
    // The inherited body moves nothing; it only reports whether `target` lies below, depth-first,
    // stopping at the first match.
    if (child == &target || child->reveal_descendant(target)) return true;
  }
  return false;
}

void Widget::for_each_child(const std::function<void(const Widget&)>& visitor) const {
  for (const Widget* child : children()) visitor(*child);
}

bool Widget::perform_action_with(AccessAction action, std::string_view /*argument*/) { return perform_action(action); }

bool Widget::perform_key_action(std::string_view text, AccessAction action) {
  if (!is_key_action(text)) return false;
  return perform_action(action);
}

bool Widget::needs_commit() const {
  for (const Widget* child : children()) {
    if (child->needs_commit()) return true;
  }
  return false;
}

std::optional<vesk_actions::ControlInvocation> Widget::take_control_invocation() {
  for (Widget* child : children_mut()) {
    // The first child holding an invocation wins, and later children are not asked during this
    // call.
    std::optional<vesk_actions::ControlInvocation> invocation = child->take_control_invocation();
    if (invocation.has_value()) return invocation;
  }
  return std::nullopt;
}

std::vector<vesk_actions::ControlBindingMetadata> Widget::control_action_bindings() const {
  std::vector<vesk_actions::ControlBindingMetadata> records;
  // Own records come first, then each child's subtree in display order.
  if (const std::optional<AccessNode> node = accessibility(); node.has_value()) {
    records = semantic_action_bindings(*node);
  }
  for (const Widget* child : children()) {
    std::vector<vesk_actions::ControlBindingMetadata> more = child->control_action_bindings();
    records.insert(records.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return records;
}

bool Widget::has_action_control_bindings() const {
  for (const vesk_actions::ControlBindingMetadata& record : control_action_bindings()) {
    if (record.binding.has_value()) return true;
  }
  return false;
}

void Widget::refresh_control_action_availability(const AvailableBindings& available) {
  for (Widget* child : children_mut()) child->refresh_control_action_availability(available);
}

std::unordered_set<std::string> Widget::collect_operation_namespaces() const {
  std::unordered_set<std::string> namespaces;
  for (std::string& name : operation_namespaces()) namespaces.insert(std::move(name));
  // merge() moves over only the names not already present, so a namespace declared by several
  // widgets appears once.
  for_each_child([&namespaces](const Widget& child) { namespaces.merge(child.collect_operation_namespaces()); });
  return namespaces;
}

OperationAnswer Widget::execute_operation(std::uint8_t kind, std::string_view operation_namespace,
                                          std::string_view parameter_json) {
  // Kind 0 is refused before any child is asked.
  if (kind == 0) return OperationAnswer::not_handled();
  for (Widget* child : children_mut()) {
    OperationAnswer answer = child->execute_operation(kind, operation_namespace, parameter_json);
    if (answer.result.has_value()) return answer;
    // A child's handled answer without a result ends the walk; a child answering not handled lets
    // the next child try.
    if (answer.handled) return OperationAnswer::handled_without_result();
  }
  return OperationAnswer::not_handled();
}

std::vector<vesk_actions::ControlBindingMetadata> semantic_action_bindings(const AccessNode& node) {
  if (!is_activatable(node.role)) return {};
  vesk_actions::ControlBindingMetadata record;
  // E.g. a Button named "Save" gives "vesk.semantic." plus its role keyword, labelled "Save"; an
  // unnamed node gets an empty label.
  record.control_id = "vesk.semantic." + std::string(role_keyword(node.role));
  record.label = node.name.value_or(std::string());
  return {std::move(record)};
}

bool is_key_action(std::string_view text) {
  if (!text.starts_with(KEY_ACTION_PREFIX)) return false;
  const std::string_view rest = text.substr(KEY_ACTION_PREFIX.size());
  // The scope ends at the first ':' and its content is not checked.
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view chords = rest.substr(colon + 1);
  // Every segment must parse; an empty list (nothing after ':') yields one empty segment, which does not.
  while (true) {
    // "vesk.key-action:window:Ctrl+K/Enter": chords "Ctrl+K/Enter" parses "Ctrl+K", then "Enter",
    // and then finds no '/' and answers true. A trailing '/' leaves an empty last segment, which
    // fails.
    const std::size_t slash = chords.find('/');
    if (!parse_key_chord(chords.substr(0, slash)).has_value()) return false;
    if (slash == std::string_view::npos) return true;
    chords = chords.substr(slash + 1);
  }
}

}  // namespace vesk_ui::widget
