#pragma once
// vesk_ui::window::focus: keyboard focus over a widget tree, without the window system.
// Implements: the key that finds a focused widget again in a rebuilt tree (its widget id, else its path of
// child indices, taken only by a widget of the same type that has no id either); the Tab order (focusable
// widgets in reading order: a container's children top to bottom by line, a line left to right, by their
// laid-out rectangles, each child's own subtree before the next child; only inside the innermost focus trap
// while one is in the tree); movement with the arrow keys inside a focus group; the focusable widget under a
// point; the keys that move the focus; and the focus ring's rectangle.
// Leaves out: holding the focus (the frame driver does, window_frame.h) and drawing the ring.
//
// Widgets with an empty rectangle are not laid out where the user can see them and are never stops; widgets
// scrolled out of a scroll view's sight are, and the scroll view brings them into view when they get the focus.
// Focus traps and focus groups are containers, never stops themselves. UI thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/vesk_ui/core/event.h"
#include "platform/vesk_ui/core/geometry.h"
#include "platform/vesk_ui/widget/widget.h"

namespace vesk_ui::window::focus {

// Where the focused widget was, to find it again after the tree was rebuilt.
struct FocusKey {
  std::optional<std::string> id;
  std::vector<std::size_t> path;  // child indices from the root
  std::string type;               // type_name(), to check a match by path
  bool operator==(const FocusKey&) const = default;
};

// How a key moves the focus.
enum class FocusMove : std::uint8_t {
  Next,      // to the next Tab stop
  Previous,  // to the previous Tab stop
  InGroup,   // along the focus group around the focused widget, the way the arrow pressed points
};
// The window's usual focus keys: Tab (Shift+Tab backwards) with neither Ctrl, Alt nor Meta, and the arrows
// without modifiers; none for every other key.
std::optional<FocusMove> standard_focus_move(const Key& key, Modifiers modifiers);

// The focus ring: a band RING_GAP wide in the window's background colour just outside the focused widget's
// rectangle, then the ring itself, RING_WIDTH wide. The band parts the ring from the widget's own fill (which
// may have the ring's colour) and from text that starts at the widget's edge.
inline constexpr double RING_GAP = 2.0;
inline constexpr double RING_WIDTH = 2.0;
// The ring's corners are no rounder than this, which keeps them clear of a square widget's corners.
inline constexpr double RING_MAX_RADIUS = 7.0;

// The key of `target`, a widget of the tree under `root`; none when it is not in the tree.
std::optional<FocusKey> key_of(widget::Widget& root, const widget::Widget* target);
// The focusable widget the key names in the tree under `root`: the first with the same id in tree order (a
// key with an id is found only by it), else the widget at the same path when it has the same type and no id.
widget::Widget* find(widget::Widget& root, const FocusKey& key);

// The innermost focus trap of the tree: of several, the last one in drawing order (overlays last).
widget::Widget* innermost_trap(widget::Widget& root);
// The Tab stops inside `scope` (the root, or a trap), in reading order.
std::vector<widget::Widget*> tab_order(widget::Widget& scope);
// The stop after (or before) `current` in the Tab order of the innermost trap, else of the whole tree,
// wrapping around; the first (or last) stop when `current` is not among them; null without stops.
widget::Widget* next_stop(widget::Widget& root, const widget::Widget* current, bool backwards);

// Where an arrow key moves the focus from `current` inside its innermost focus group; null when the key is not
// one of the group's, `current` is in no group, or no member lies that way.
widget::Widget* move_in_group(widget::Widget& root, const widget::Widget* current, NamedKey arrow);

// The deepest focusable widget under `point` (logical pixels), overlays and later siblings first.
widget::Widget* focusable_at(widget::Widget& root, Point point);

// The lines along which the band (RING_GAP wide) and the ring (RING_WIDTH wide) are stroked around a focused
// widget's rectangle.
Rect ring_gap_rect(const Rect& bounds);
Rect ring_rect(const Rect& bounds);

}  // namespace vesk_ui::window::focus
