/*
 * Works out keyboard focus over a widget tree: Tab stops, arrow movement inside focus groups, hit
 * testing, and keys that find a widget again. lines_of groups rectangles into horizontal lines,
 * and reading_order flattens them, so collect_stops and collect_members visit siblings top to
 * bottom and left to right. path_to gives the chain from the root to a widget. key_of turns that
 * chain into child indices, and move_in_group searches it for the enclosing group. Each call walks
 * the tree as it is at that moment.
 */
#include "platform/vesk_ui/window/focus.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace vesk_ui::window::focus {

namespace {

using widget::FocusGroup;
using widget::Widget;

// A widget the user can move the focus to with Tab.
bool is_stop(const Widget& widget) {
  // Focus traps and group containers are left out, but collect_stops still walks their children,
  // so the members of a group are ordinary Tab stops.
  return widget.is_focusable() && !widget.traps_focus() && widget.focus_group() == FocusGroup::None &&
         !widget.bounds().is_empty();
}

// Two rectangles are on one line when they share more than half of the shorter one's height.
bool same_line(const Rect& line, const Rect& rect) {
  // For example, a line spanning y 0..20 and a rectangle spanning 8..30 overlap by 12, which is
  // more than half of the shorter height 20, so they share a line.
  const double overlap = std::min(line.y1, rect.y1) - std::max(line.y0, rect.y0);
  const double shorter = std::min(line.height(), rect.height());
  return shorter > 0.0 && overlap > shorter / 2.0;
}

// Widgets split into lines (top to bottom), each line left to right.
template <typename W>
std::vector<std::vector<W*>> lines_of(std::vector<W*> widgets) {
  std::stable_sort(widgets.begin(), widgets.end(),
                   [](const W* a, const W* b) { return a->bounds().y0 < b->bounds().y0; });
  std::vector<std::vector<W*>> lines;
  Rect band;
  for (W* widget : widgets) {
    const Rect rect = widget->bounds();
    if (lines.empty() || !same_line(band, rect)) {
      lines.push_back({});
      band = rect;
    } else {
      // The band grows with each member, so a widget is compared with the whole line so far, not
      // only with its first member.
      band = band.union_with(rect);
    }
    lines.back().push_back(widget);
  }
  for (std::vector<W*>& line : lines) {
    std::stable_sort(line.begin(), line.end(), [](const W* a, const W* b) { return a->bounds().x0 < b->bounds().x0; });
  }
  return lines;
}

std::vector<Widget*> reading_order(std::vector<Widget*> widgets) {
  std::vector<Widget*> ordered;
  for (std::vector<Widget*>& line : lines_of(std::move(widgets)))
    ordered.insert(ordered.end(), line.begin(), line.end());
  return ordered;
}

// A widget comes before its own descendants, and siblings are visited in reading order, each
// sibling's whole subtree before the next sibling.
void collect_stops(Widget& widget, std::vector<Widget*>& stops) {
  if (is_stop(widget)) stops.push_back(&widget);
  for (Widget* child : reading_order(widget.children_mut())) collect_stops(*child, stops);
}

// The members of a focus group: the outermost stops below it, in reading order.
void collect_members(Widget& widget, std::vector<Widget*>& members) {
  for (Widget* child : reading_order(widget.children_mut())) {
    // A stop ends the descent: stops nested inside a member do not become members themselves.
    if (is_stop(*child)) {
      members.push_back(child);
    } else {
      collect_members(*child, members);
    }
  }
}

// The widgets from the root down to `target` (both included); empty when it is not in the tree.
bool path_to(Widget& widget, const Widget* target, std::vector<Widget*>& path) {
  // On failure the widget is popped again, so `path` ends up holding exactly the chain from the
  // root to `target`.
  path.push_back(&widget);
  if (&widget == target) return true;
  for (Widget* child : widget.children_mut()) {
    if (path_to(*child, target, path)) return true;
  }
  path.pop_back();
  return false;
}

Widget* find_by_id(Widget& widget, std::string_view id) {
  if (widget.is_focusable() && widget.widget_id() == id) return &widget;
  for (Widget* child : widget.children_mut()) {
    if (Widget* found = find_by_id(*child, id)) return found;
  }
  return nullptr;
}

void last_trap(Widget& widget, Widget*& trap) {
  // Later visits overwrite `trap`, so a trap nested inside another trap, or lying in a later
  // overlay, wins over the earlier one.
  if (widget.traps_focus() && !widget.bounds().is_empty()) trap = &widget;
  const std::vector<Widget*> children = widget.children_mut();
  // Overlays are drawn after their siblings, so they lie over them.
  for (const bool overlays : {false, true}) {
    for (Widget* child : children) {
      if (child->is_overlay() == overlays) last_trap(*child, trap);
    }
  }
}

// The member of the line `toward` lines away from `from`'s line whose centre is nearest to `from`'s centre.
Widget* member_across_lines(const std::vector<Widget*>& members, std::size_t from, int toward) {
  const std::vector<std::vector<Widget*>> lines = lines_of(members);
  const Widget* current = members[from];
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (std::find(lines[i].begin(), lines[i].end(), current) == lines[i].end()) continue;
    const auto target_line = static_cast<std::ptrdiff_t>(i) + toward;
    if (target_line < 0 || target_line >= static_cast<std::ptrdiff_t>(lines.size())) return nullptr;
    const double x = current->bounds().center().x;
    Widget* best = nullptr;
    double best_distance = std::numeric_limits<double>::infinity();
    for (Widget* candidate : lines[static_cast<std::size_t>(target_line)]) {
      const double distance = std::fabs(candidate->bounds().center().x - x);
      if (distance < best_distance) {
        best = candidate;
        best_distance = distance;
      }
    }
    return best;
  }
  return nullptr;
}

// -1 for the previous member, +1 for the next, 0 when the key does not move along the group.
int step_along(FocusGroup group, NamedKey arrow) {
  const bool vertical = arrow == NamedKey::ArrowUp || arrow == NamedKey::ArrowDown;
  const bool forward = arrow == NamedKey::ArrowDown || arrow == NamedKey::ArrowRight;
  switch (group) {
    case FocusGroup::Column:
      // A column moves only with Up and Down, and rows and grids only with Left and Right; a
      // grid's vertical keys are handled before this is called.
      if (!vertical) return 0;
      break;
    case FocusGroup::Row:
    case FocusGroup::Grid:
      if (vertical) return 0;
      break;
    case FocusGroup::None: return 0;
  }
  return forward ? 1 : -1;
}

}  // namespace

std::optional<FocusKey> key_of(Widget& root, const Widget* target) {
  if (target == nullptr) return std::nullopt;
  std::vector<Widget*> path;
  if (!path_to(root, target, path)) return std::nullopt;
  FocusKey key;
  if (const std::optional<std::string_view> id = target->widget_id()) key.id = std::string(*id);
  key.type = std::string(target->type_name());
  // Starting at 1 skips the root, which has no index; each entry is the position of the next
  // widget among its parent's children.
  for (std::size_t depth = 1; depth < path.size(); ++depth) {
    const std::vector<Widget*> siblings = path[depth - 1]->children_mut();
    key.path.push_back(
        static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), path[depth]) - siblings.begin()));
  }
  return key;
}

Widget* find(Widget& root, const FocusKey& key) {
  // A key with an id never falls back to the path, even when no widget carries that id any more.
  if (key.id.has_value()) return find_by_id(root, *key.id);
  Widget* widget = &root;
  for (const std::size_t index : key.path) {
    const std::vector<Widget*> children = widget->children_mut();
    if (index >= children.size()) return nullptr;
    widget = children[index];
  }
  // The path alone could reach a different widget after a rebuild, so type, focusability and the
  // lack of an id are checked as well.
  const bool same = widget->is_focusable() && !widget->widget_id().has_value() && widget->type_name() == key.type;
  return same ? widget : nullptr;
}

Widget* innermost_trap(Widget& root) {
  Widget* trap = nullptr;
  last_trap(root, trap);
  return trap;
}

std::vector<Widget*> tab_order(Widget& scope) {
  std::vector<Widget*> stops;
  collect_stops(scope, stops);
  return stops;
}

Widget* next_stop(Widget& root, const Widget* current, bool backwards) {
  Widget* trap = innermost_trap(root);
  const std::vector<Widget*> stops = tab_order(trap != nullptr ? *trap : root);
  if (stops.empty()) return nullptr;
  const auto at = std::find(stops.begin(), stops.end(), current);
  // When `current` is null or outside the scope, the walk starts at the first stop going forward
  // or the last stop going backward.
  if (at == stops.end()) return backwards ? stops.back() : stops.front();
  const auto index = static_cast<std::size_t>(at - stops.begin());
  const std::size_t count = stops.size();
  // Adding count before subtracting keeps the index from going below zero; with 3 stops, backwards
  // from 0 gives (0+3-1)%3 = 2, and forwards from 2 gives 0.
  return stops[backwards ? (index + count - 1) % count : (index + 1) % count];
}

Widget* move_in_group(Widget& root, const Widget* current, NamedKey arrow) {
  std::vector<Widget*> path;
  if (current == nullptr || !path_to(root, current, path)) return nullptr;
  // The innermost group above the focused widget, and the member that holds it.
  for (std::size_t depth = path.size(); depth-- > 0;) {
    const FocusGroup group = path[depth]->focus_group();
    // A group at the deepest position is `current` itself and has no member below it to hold the
    // focus, so it is skipped.
    if (group == FocusGroup::None || depth + 1 >= path.size()) continue;
    std::vector<Widget*> members;
    collect_members(*path[depth], members);
    std::size_t from = members.size();
    for (std::size_t i = 0; i < members.size(); ++i) {
      // The member looked for is the one on the path below the group, which is `current` or one of
      // its ancestors.
      if (std::find(path.begin() + static_cast<std::ptrdiff_t>(depth) + 1, path.end(), members[i]) != path.end()) {
        from = i;
      }
    }
    if (from == members.size()) return nullptr;
    if (group == FocusGroup::Grid && (arrow == NamedKey::ArrowUp || arrow == NamedKey::ArrowDown)) {
      return member_across_lines(members, from, arrow == NamedKey::ArrowDown ? 1 : -1);
    }
    const int step = step_along(group, arrow);
    if (step == 0) return nullptr;
    const auto to = static_cast<std::ptrdiff_t>(from) + step;
    if (to < 0 || to >= static_cast<std::ptrdiff_t>(members.size())) return nullptr;
    return members[static_cast<std::size_t>(to)];
  }
  return nullptr;
}

Widget* focusable_at(Widget& widget, Point point) {
  const std::optional<Rect> clip = widget.child_clip_rect();
  // Children are searched only when the point lies inside the clip, so content scrolled out of
  // sight is never hit.
  if (!clip.has_value() || clip->contains(point)) {
    const std::vector<Widget*> children = widget.children_mut();
    // Overlays first and later siblings first follow the drawing order, in which those lie on top.
    for (const bool overlays : {true, false}) {
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        Widget& child = **it;
        if (child.is_overlay() != overlays || !child.bounds().contains(point)) continue;
        if (Widget* found = focusable_at(child, point)) return found;
      }
    }
  }
  return is_stop(widget) ? &widget : nullptr;
}

std::optional<FocusMove> standard_focus_move(const Key& key, Modifiers modifiers) {
  if (modifiers.ctrl || modifiers.alt || modifiers.meta) return std::nullopt;
  if (key.is(NamedKey::Tab)) return modifiers.shift ? FocusMove::Previous : FocusMove::Next;
  const bool arrow = key.is(NamedKey::ArrowUp) || key.is(NamedKey::ArrowDown) || key.is(NamedKey::ArrowLeft) ||
                     key.is(NamedKey::ArrowRight);
  if (arrow && !modifiers.shift) return FocusMove::InGroup;
  return std::nullopt;
}

// A negative inset grows the rectangle: the band's middle line lies RING_GAP/2 = 1 pixel outside
// the bounds.
Rect ring_gap_rect(const Rect& bounds) { return bounds.inset(-RING_GAP / 2.0); }

// The ring's middle line lies RING_GAP + RING_WIDTH/2 = 3 pixels out, so the 2-wide ring covers
// 2..4 pixels and meets the band.
Rect ring_rect(const Rect& bounds) { return bounds.inset(-(RING_GAP + RING_WIDTH / 2.0)); }

}  // namespace vesk_ui::window::focus
