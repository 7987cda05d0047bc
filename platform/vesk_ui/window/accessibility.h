#pragma once
// vesk_ui::accessibility: the accessible tree of the window, as assistive technology sees it.
// Implements: Snapshot, the tree taken from a widget tree (the root's node describes the window itself; every
// other widget that answers a node becomes an element under the nearest ancestor element, or under the window;
// widgets without a node are passed through; the root's status text becomes a last element of the window, the
// status line; the element of the focused widget is marked focused, and every element outside the window or
// clipped away by a scroll view is marked offscreen), and changes_between(), the
// notifications that lead from one snapshot to the next (structure, names, descriptions, states, focus,
// status line). accessibility_qt.h publishes snapshots through Qt's accessibility interfaces, which carry them
// to the desktop's accessibility bus.
// Leaves out: text content of editable fields beyond their name (a secret field exposes nothing more),
// tables, and relations between elements.
//
// A snapshot points at the widgets it was taken from: it is valid until the tree is rebuilt. UI thread only.

#include <optional>
#include <string>
#include <vector>

#include "platform/vesk_ui/access/access.h"
#include "platform/vesk_ui/widget/widget.h"

namespace vesk_ui::accessibility {

struct Element {
  AccessNode node;
  // The widget that answered the node; null for the status line.
  widget::Widget* widget = nullptr;
  // Index of the parent element; -1 for the window.
  int parent = -1;
  std::vector<int> children;
  bool is_status_line = false;
  // The element lies outside the window, or where a scroll view around it clips it away.
  bool offscreen = false;
};

struct Snapshot {
  // The root's node (the window's name, description, busy flag, status); none when the root answers none.
  std::optional<AccessNode> window;
  // Every element, parents before children, the status line last.
  std::vector<Element> elements;
  // The window's own children.
  std::vector<int> top;
  std::optional<int> focused;

  // `focused` is the window's focused widget (may be null); its element is marked focused whatever its node
  // says.
  static Snapshot of(widget::Widget& root, const widget::Widget* focused);
};

struct Change {
  enum class Kind {
    Structure,    // elements came, went or moved: the window's children are read again
    WindowName,   // the window's name or description
    WindowState,  // the window's busy flag
    Name,         // an element's name (the status line's text included)
    Description,  // an element's description
    State,        // an element's focused, checked, disabled, busy or offscreen flag
    Focus,        // the focus moved to `index`
  };
  Kind kind = Kind::Structure;
  int index = -1;
  bool operator==(const Change&) const = default;
};

std::vector<Change> changes_between(const Snapshot& before, const Snapshot& after);

}  // namespace vesk_ui::accessibility
