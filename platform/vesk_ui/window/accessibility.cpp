/*
 * Builds the accessible tree of a window from its widget tree and compares two such trees.
 * Snapshot::of walks the widgets depth-first through collect and appends one Element for each
 * widget that answers a node, so parents come before their children. It then adds the window's
 * status text as a last element. changes_between compares two snapshots index by index and reports
 * either one structure change or per-element name, description and state changes, plus focus.
 */
#include "platform/vesk_ui/window/accessibility.h"

namespace vesk_ui::accessibility {

namespace {

// `visible` is the part of the window where the children of `widget` can be seen; none when the window's size
// is not known yet.
void collect(widget::Widget& widget, int parent, const widget::Widget* focused, std::optional<Rect> visible,
             Snapshot& snapshot) {
  // What a scroll view clips away of its content is out of sight.
  if (const std::optional<Rect> clip = widget.child_clip_rect(); clip.has_value() && visible.has_value()) {
    // Because `visible` is a copy, the narrowed area applies only to this widget's descendants,
    // not to its siblings.
    visible = visible->intersect(*clip);
  }
  for (widget::Widget* child : widget.children_mut()) {
    std::optional<AccessNode> node = child->accessibility();
    if (!node.has_value()) {
      // A widget without a node adds no element, and its descendants attach to the same parent
      // element, so it is passed through.
      collect(*child, parent, focused, visible, snapshot);
      continue;
    }
    const int index = static_cast<int>(snapshot.elements.size());
    if (child == focused) node->focused = true;
    // The first focused element in depth-first order becomes the snapshot's focus; later ones only
    // keep their flag.
    if (node->focused && !snapshot.focused.has_value()) snapshot.focused = index;
    // An all-zero rectangle means the node gives none, so the widget's laid-out rectangle is
    // tested instead.
    const Rect bounds = node->bounds.is_all_zero() ? child->bounds() : node->bounds;
    const bool offscreen = visible.has_value() && !bounds.overlaps(*visible);
    snapshot.elements.push_back(Element{std::move(*node), child, parent, {}, false, offscreen});
    (parent < 0 ? snapshot.top : snapshot.elements[static_cast<std::size_t>(parent)].children).push_back(index);
    collect(*child, index, focused, visible, snapshot);
  }
}

// Two elements at one index hold the same place when role, parent, child indices and status-line
// flag all agree; names and states may still differ.
bool same_place(const Element& a, const Element& b) {
  return a.node.role == b.node.role && a.parent == b.parent && a.children == b.children &&
         a.is_status_line == b.is_status_line;
}

bool same_state(const Element& a, const Element& b) {
  return a.node.focused == b.node.focused && a.node.checked == b.node.checked && a.node.disabled == b.node.disabled &&
         a.node.busy == b.node.busy && a.offscreen == b.offscreen;
}

}  // namespace

Snapshot Snapshot::of(widget::Widget& root, const widget::Widget* focused) {
  Snapshot snapshot;
  snapshot.window = root.accessibility();
  const Rect window = root.bounds();
  // An empty root rectangle means the size is not known yet, so no element gets an offscreen mark.
  collect(root, -1, focused, window.is_empty() ? std::nullopt : std::optional<Rect>(window), snapshot);
  if (snapshot.window.has_value() && snapshot.window->status.has_value() && !snapshot.window->status->empty()) {
    const int index = static_cast<int>(snapshot.elements.size());
    const AccessNode status = AccessNode{}.with_role(AccessRole::Label).with_name(*snapshot.window->status);
    snapshot.elements.push_back(Element{status, nullptr, -1, {}, true});
    snapshot.top.push_back(index);
  }
  return snapshot;
}

std::vector<Change> changes_between(const Snapshot& before, const Snapshot& after) {
  std::vector<Change> changes;
  const AccessNode none;
  const AccessNode& old_window = before.window.has_value() ? *before.window : none;
  const AccessNode& new_window = after.window.has_value() ? *after.window : none;
  if (old_window.name != new_window.name || old_window.description != new_window.description) {
    changes.push_back({Change::Kind::WindowName, -1});
  }
  if (old_window.busy != new_window.busy) changes.push_back({Change::Kind::WindowState, -1});

  // A different count, different window children or one element in a different place counts as a
  // structure change; a status line appearing, for example, adds an element.
  bool structure = before.elements.size() != after.elements.size() || before.top != after.top;
  const std::size_t common = std::min(before.elements.size(), after.elements.size());
  for (std::size_t i = 0; i < common && !structure; ++i) {
    if (!same_place(before.elements[i], after.elements[i])) structure = true;
  }
  if (structure) {
    changes.push_back({Change::Kind::Structure, -1});
  } else {
    // Per-element changes are reported only when every index names the same place in both
    // snapshots; otherwise the single structure change covers them.
    for (std::size_t i = 0; i < common; ++i) {
      const AccessNode& a = before.elements[i].node;
      const AccessNode& b = after.elements[i].node;
      const int index = static_cast<int>(i);
      if (a.name != b.name) changes.push_back({Change::Kind::Name, index});
      if (a.description != b.description) changes.push_back({Change::Kind::Description, index});
      if (!same_state(before.elements[i], after.elements[i])) changes.push_back({Change::Kind::State, index});
    }
  }
  // After a change of structure the focused element is announced again: it is a new object for the reader.
  if (after.focused.has_value() && (structure || after.focused != before.focused)) {
    changes.push_back({Change::Kind::Focus, *after.focused});
  }
  return changes;
}

}  // namespace vesk_ui::accessibility
