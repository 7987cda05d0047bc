#pragma once
// Internal to lib/layout: the node record and the solver shared by the flex, grid and block algorithms.
//
// Sizing works the way browsers size boxes: a box's width is settled first (given by its parent, taken from
// its style, or shrink-to-fit between its min-content and max-content widths), then the box is laid out at
// that width and its height follows from its content unless it is given. Intrinsic widths come from the
// children's width contributions without laying anything out; heights always come from layout.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "lib/layout/layout_tree.h"

namespace zuno::layout {

using OptF = std::optional<float>;

inline constexpr NodeId NO_NODE = 0xffffffffu;

// What a parent asks of a child. Known sizes are border-box sizes the child must take; without one the
// child sizes itself from its style, then from its content within the available space.
struct SizeRequest {
  OptF known_w;
  OptF known_h;
  AvailableSpace avail_w = AvailableSpace::max_content();
  AvailableSpace avail_h = AvailableSpace::max_content();
  // Size of the containing block, against which percentages resolve (indefinite when absent).
  OptF cb_w;
  OptF cb_h;
  // Ignore the node's own width, height and min/max sizes: asks for the size of its content alone.
  bool content_only = false;
  // The known height is the box's used height, but its children resolve percentages as if it were
  // indefinite (a flexed item of a column whose own height is indefinite).
  bool indefinite_height = false;
  bool operator==(const SizeRequest&) const = default;
};

struct IntrinsicWidths {
  float min = 0.0f;
  float max = 0.0f;
};

struct NodeCache {
  static constexpr std::size_t SLOTS = 8;
  struct Entry {
    SizeRequest request;
    Size size;
  };
  std::array<Entry, SLOTS> entries{};
  std::uint8_t count = 0;
  std::uint8_t next = 0;
  bool has_intrinsic = false;
  IntrinsicWidths intrinsic;

  void clear() {
    count = 0;
    next = 0;
    has_intrinsic = false;
  }
};

struct LayoutTree::Node {
  Style style;
  std::vector<NodeId> children;
  NodeId parent = NO_NODE;
  MeasureFunction measure;
  Layout unrounded;
  Layout rounded;
  NodeCache cache;
};

// Padding, border and scroll bar gutters of a box, resolved against its containing block's width.
struct BoxModel {
  Edges<float> padding;
  Edges<float> border;
  float gutter_x = 0.0f;  // width taken by a vertical scroll bar
  float gutter_y = 0.0f;  // height taken by a horizontal scroll bar

  float pb_w() const { return padding.left + padding.right + border.left + border.right; }
  float pb_h() const { return padding.top + padding.bottom + border.top + border.bottom; }
  float inset_w() const { return pb_w() + gutter_x; }
  float inset_h() const { return pb_h() + gutter_y; }
  float content_x() const { return border.left + padding.left; }
  float content_y() const { return border.top + padding.top; }
};

// A box's own size properties as border-box pixels; absent when auto, none or unresolvable.
struct BoxSizes {
  OptF width;
  OptF height;
  OptF min_width;
  OptF min_height;
  OptF max_width;
  OptF max_height;
};

struct ResolvedMargins {
  Edges<float> px;  // auto counts as 0
  bool auto_left = false;
  bool auto_right = false;
  bool auto_top = false;
  bool auto_bottom = false;
};

// What a container algorithm receives once its width is settled.
struct ContainerInput {
  float width = 0.0f;
  OptF height;
  // Whether children may resolve percentages against the height.
  bool height_definite = false;
  OptF min_height;
  OptF max_height;
  OptF min_width;
  OptF max_width;
  AvailableSpace avail_h;
  BoxModel box;
  bool perform = false;
};

// Scrollable overflow gathered while children are placed, in the parent's border-box coordinates.
struct Overflow2D {
  float right = 0.0f;
  float bottom = 0.0f;
};

class Solver {
 public:
  explicit Solver(LayoutTree& tree) : m_tree(tree) {}

  // Sizes node for the request; cached, places nothing.
  Size size_of(NodeId id, const SizeRequest& request);
  // Sizes node and places its subtree; writes the node's size and content size (not its position).
  Size lay_out(NodeId id, const SizeRequest& request);

  // Border-box min-content and max-content widths of node's content, ignoring its own size properties.
  IntrinsicWidths intrinsic_widths(NodeId id);
  // Outer (margin-box) min-content or max-content width contribution of a child to its parent.
  float width_contribution(NodeId id, bool min_content);

  LayoutTree::Node& node(NodeId id) { return m_tree.m_nodes[id]; }
  const Style& style(NodeId id) { return m_tree.m_nodes[id].style; }

  // Children laid out by the flow of their parent: neither display none nor absolutely positioned.
  static bool in_flow(const Style& s) { return s.display != Display::None && s.position != Position::Absolute; }

  // Places an absolutely positioned child against the container's padding box; static_position answers the
  // position used in an axis whose insets are both auto, from the child's border-box size.
  void lay_out_absolute(NodeId child, float container_w, float container_h, const BoxModel& box,
                        const std::function<std::pair<float, float>(Size, const ResolvedMargins&)>& static_position,
                        Overflow2D& overflow);

  // Zeroes the layout of a display:none subtree.
  void hide_subtree(NodeId id);
  // Adds a placed child's box (and its visible overflow) to the parent's scrollable overflow.
  void add_overflow(NodeId child, float margin_right, float margin_bottom, Overflow2D& overflow);
  // Writes the node's own content and client sizes from the overflow gathered.
  void finish_node(NodeId id, Size size, const BoxModel& box, const Overflow2D& overflow);

  // The container algorithms: each returns the container's border-box height.
  float flex_layout(NodeId id, const ContainerInput& in, const SizeRequest& request, Overflow2D& overflow);
  float grid_layout(NodeId id, const ContainerInput& in, const SizeRequest& request, Overflow2D& overflow);
  float block_layout(NodeId id, const ContainerInput& in, const SizeRequest& request, Overflow2D& overflow);

  IntrinsicWidths flex_intrinsic(NodeId id);
  IntrinsicWidths column_wrap_intrinsic(NodeId id);
  IntrinsicWidths grid_intrinsic(NodeId id, const BoxModel& box);
  IntrinsicWidths block_intrinsic(NodeId id);

 private:
  Size compute(NodeId id, const SizeRequest& request, bool perform);
  // A width that is not given: min-content, max-content or shrink-to-fit in the available width, then
  // clamped by the min and max widths.
  float width_from_content(NodeId id, AvailableSpace avail_w, const BoxModel& box, const BoxSizes& sizes);
  Size compute_leaf(NodeId id, const SizeRequest& request, const BoxModel& box, const BoxSizes& sizes, OptF known_w,
                    OptF known_h, bool perform);

  LayoutTree& m_tree;
};

// Shared helpers.
OptF resolve_length(const Length& length, OptF basis);
float resolve_or_zero(const Length& length, OptF basis);
BoxModel resolve_box(const Style& style, OptF cb_w);
BoxSizes resolve_sizes(const Style& style, const BoxModel& box, OptF cb_w, OptF cb_h);
ResolvedMargins resolve_margins(const Style& style, OptF cb_w);
float clamp_size(float value, OptF min, OptF max);
inline float max_f(float a, float b) { return a > b ? a : b; }
inline float min_f(float a, float b) { return a < b ? a : b; }
// Shrink-to-fit: the available width, but no less than min-content and no more than max-content.
inline float fit_content(const IntrinsicWidths& iw, float available) { return max_f(iw.min, min_f(iw.max, available)); }
bool is_scroll_container(const Style& style);

}  // namespace zuno::layout
