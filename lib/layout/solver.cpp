/*
 * Turns style lengths into pixels and sizes nodes on behalf of LayoutTree. size_of answers a size
 * from a small per-node cache or computes one without writing results, while lay_out computes with
 * perform set so that the Layout of the node and its subtree is written. compute resolves the box,
 * explicit sizes and width, then either measures a leaf or dispatches to flex, grid or block
 * layout, which return the height and collect overflow. finish_node turns the size and overflow
 * into client and scrollable content sizes. Absolutely positioned children are sized against the
 * container's padding box and placed by their insets or by a position the caller supplies.
 */
#include "lib/layout/solver.h"

#include <cmath>

namespace zuno::layout {

// Px values pass through. A percentage needs a basis (50% of 300 gives 150) and yields nothing
// without one. Auto always yields nothing.
OptF resolve_length(const Length& length, OptF basis) {
  switch (length.unit) {
    case Length::Unit::Px: return length.value;
    case Length::Unit::Percent:
      if (basis) return *basis * length.value / 100.0f;
      return std::nullopt;
    case Length::Unit::Auto: break;
  }
  return std::nullopt;
}

// Auto and unresolvable percentages count as 0.
float resolve_or_zero(const Length& length, OptF basis) { return resolve_length(length, basis).value_or(0.0f); }

BoxModel resolve_box(const Style& style, OptF cb_w) {
  BoxModel box;
  // Percentages of padding and border resolve against the containing block's width in both axes; during
  // intrinsic sizing that width is unknown and they count as zero.
  auto side = [&](const Length& l) { return max_f(0.0f, resolve_or_zero(l, cb_w)); };
  box.padding = {side(style.padding.left), side(style.padding.right), side(style.padding.top),
                 side(style.padding.bottom)};
  box.border = {side(style.border.left), side(style.border.right), side(style.border.top), side(style.border.bottom)};
  // A vertical scroll bar takes horizontal room, so overflow_y reserves gutter_x and overflow_x
  // reserves gutter_y.
  if (style.overflow_y == Overflow::Scroll) box.gutter_x = style.scrollbar_width;
  if (style.overflow_x == Overflow::Scroll) box.gutter_y = style.scrollbar_width;
  return box;
}

// Converts the author sizes to border-box values. With content-box, a width of 100 with padding
// 10+10 and borders 1+1 becomes 122. Width, height and max sizes never drop below padding plus
// border; min sizes never drop below 0. Sizes that fail to resolve stay empty.
BoxSizes resolve_sizes(const Style& style, const BoxModel& box, OptF cb_w, OptF cb_h) {
  const bool content_box = style.box_sizing == BoxSizing::ContentBox;
  const float add_w = content_box ? box.pb_w() : 0.0f;
  const float add_h = content_box ? box.pb_h() : 0.0f;
  auto conv = [](OptF v, float add, float floor) -> OptF {
    if (!v) return std::nullopt;
    return max_f(*v + add, floor);
  };
  BoxSizes s;
  s.width = conv(resolve_length(style.width, cb_w), add_w, box.pb_w());
  s.height = conv(resolve_length(style.height, cb_h), add_h, box.pb_h());
  s.min_width = conv(resolve_length(style.min_width, cb_w), add_w, 0.0f);
  s.min_height = conv(resolve_length(style.min_height, cb_h), add_h, 0.0f);
  s.max_width = conv(resolve_length(style.max_width, cb_w), add_w, box.pb_w());
  s.max_height = conv(resolve_length(style.max_height, cb_h), add_h, box.pb_h());
  return s;
}

ResolvedMargins resolve_margins(const Style& style, OptF cb_w) {
  ResolvedMargins m;
  // Percentage margins on all four sides resolve against the containing block width. Auto margins
  // count as 0 px here and are reported through the flags.
  m.px = {resolve_or_zero(style.margin.left, cb_w), resolve_or_zero(style.margin.right, cb_w),
          resolve_or_zero(style.margin.top, cb_w), resolve_or_zero(style.margin.bottom, cb_w)};
  m.auto_left = style.margin.left.is_auto();
  m.auto_right = style.margin.right.is_auto();
  m.auto_top = style.margin.top.is_auto();
  m.auto_bottom = style.margin.bottom.is_auto();
  return m;
}

// The max is applied before the min, so the min wins when the two conflict: value 40 with min 50
// and max 30 gives 50.
float clamp_size(float value, OptF min, OptF max) {
  if (max && value > *max) value = *max;
  if (min && value < *min) value = *min;
  return value;
}

// Any non-visible overflow in either axis makes the box clip and scroll.
bool is_scroll_container(const Style& style) {
  return style.overflow_x != Overflow::Visible || style.overflow_y != Overflow::Visible;
}

// Linear lookup in a ring of NodeCache::SLOTS entries keyed by the whole request. A miss computes
// without writing layouts, then stores the result.
Size Solver::size_of(NodeId id, const SizeRequest& request) {
  NodeCache& cache = node(id).cache;
  for (std::size_t i = 0; i < cache.count; ++i) {
    if (cache.entries[i].request == request) return cache.entries[i].size;
  }
  Size size = compute(id, request, false);
  NodeCache& after = node(id).cache;
  after.entries[after.next] = {request, size};
  // Once the ring is full, the oldest entry is overwritten.
  after.next = static_cast<std::uint8_t>((after.next + 1) % NodeCache::SLOTS);
  if (after.count < NodeCache::SLOTS) ++after.count;
  return size;
}

// Not cached: the call is made for its side effect of writing the subtree's layouts.
Size Solver::lay_out(NodeId id, const SizeRequest& request) { return compute(id, request, true); }

// Zeroes the layouts of a display:none node and all its descendants, so stale boxes from an
// earlier pass do not survive.
void Solver::hide_subtree(NodeId id) {
  LayoutTree::Node& n = node(id);
  n.unrounded = Layout{};
  for (NodeId child : n.children) hide_subtree(child);
}

// Under min-content space the minimum width is used; under definite space, fit_content of the
// available width; otherwise the maximum width. The result is clamped to min and max and is never
// narrower than padding plus border.
float Solver::width_from_content(NodeId id, AvailableSpace avail_w, const BoxModel& box, const BoxSizes& sizes) {
  const IntrinsicWidths iw = intrinsic_widths(id);
  float w = iw.max;
  if (avail_w.kind == AvailableSpace::Kind::MinContent) {
    w = iw.min;
  } else if (avail_w.is_definite()) {
    w = fit_content(iw, avail_w.value);
  }
  return max_f(clamp_size(w, sizes.min_width, sizes.max_width), box.pb_w());
}

Size Solver::compute(NodeId id, const SizeRequest& request, bool perform) {
  const Style& s = style(id);
  if (s.display == Display::None) {
    if (perform) hide_subtree(id);
    return {};
  }
  const BoxModel box = resolve_box(s, request.cb_w);
  BoxSizes sizes;
  // content_only leaves all explicit sizes empty, so the box sizes purely from its content.
  if (!request.content_only) sizes = resolve_sizes(s, box, request.cb_w, request.cb_h);

  OptF known_w = request.known_w;
  OptF known_h = request.known_h;
  // A known size passed in the request wins over the style's size. A style size is clamped and
  // floored before it is used.
  if (!known_w && sizes.width) known_w = max_f(clamp_size(*sizes.width, sizes.min_width, sizes.max_width), box.pb_w());
  if (!known_h && sizes.height)
    known_h = max_f(clamp_size(*sizes.height, sizes.min_height, sizes.max_height), box.pb_h());

  // Leaves branch off before the container-width step, since their width may depend on a known
  // height.
  if (node(id).measure) return compute_leaf(id, request, box, sizes, known_w, known_h, perform);

  // Containers always have a definite width before their children are laid out.
  if (!known_w) known_w = width_from_content(id, request.avail_w, box, sizes);

  ContainerInput in;
  in.width = *known_w;
  in.height = known_h;
  // A height forced by the caller with indefinite_height set still constrains this box, but its
  // children treat it as indefinite, e.g. for percentages.
  in.height_definite = known_h.has_value() && !(request.known_h && request.indefinite_height);
  in.min_height = sizes.min_height;
  in.max_height = sizes.max_height;
  in.min_width = sizes.min_width;
  in.max_width = sizes.max_width;
  in.avail_h = request.avail_h;
  in.box = box;
  in.perform = perform;

  Overflow2D overflow;
  float height = 0.0f;
  // Each layout routine lays out the children, fills overflow, and returns this node's height.
  switch (s.display) {
    case Display::Flex: height = flex_layout(id, in, request, overflow); break;
    case Display::Grid: height = grid_layout(id, in, request, overflow); break;
    case Display::Block: height = block_layout(id, in, request, overflow); break;
    case Display::None: break;
  }
  const Size size{*known_w, height};
  if (perform) finish_node(id, size, box, overflow);
  return size;
}

Size Solver::compute_leaf(NodeId id, const SizeRequest& request, const BoxModel& box, const BoxSizes& sizes,
                          OptF known_w, OptF known_h, bool perform) {
  const MeasureFunction& measure = node(id).measure;
  // Removes the box's inset from definite space (never below 0); indefinite kinds pass through
  // unchanged.
  auto content_space = [](AvailableSpace a, float inset) {
    if (a.is_definite()) return AvailableSpace::definite(max_f(0.0f, a.value - inset));
    return a;
  };
  const AvailableSpace avail_h = content_space(request.avail_h, box.inset_h());
  float width = 0.0f;
  if (known_w) {
    width = *known_w;
  } else if (known_h) {
    // A known height can decide the width (an image keeping its aspect ratio).
    const Size m = measure(std::nullopt, max_f(0.0f, *known_h - box.inset_h()),
                           content_space(request.avail_w, box.inset_w()), avail_h);
    // The measured content width gets the inset added back, then is clamped and floored like any
    // other border-box width.
    width = max_f(clamp_size(m.width + box.inset_w(), sizes.min_width, sizes.max_width), box.pb_w());
  } else {
    width = width_from_content(id, request.avail_w, box, sizes);
  }
  float height = 0.0f;
  Size measured{};
  const float content_w = max_f(0.0f, width - box.inset_w());
  if (known_h) {
    height = *known_h;
  } else {
    // The content width is passed as definite space so text wraps at it.
    measured = measure(content_w, std::nullopt, AvailableSpace::definite(content_w), avail_h);
    height = max_f(clamp_size(measured.height + box.inset_h(), sizes.min_height, sizes.max_height), box.pb_h());
  }
  const Size size{width, height};
  if (perform) {
    // With a known height the measurement was skipped above, so the content is measured once more
    // at its final size to learn its overflow.
    if (known_h)
      measured = measure(content_w, max_f(0.0f, height - box.inset_h()), AvailableSpace::definite(content_w),
                         AvailableSpace::definite(max_f(0.0f, height - box.inset_h())));
    Overflow2D overflow;
    // Overflow edges are measured from the border box's left and top, starting where the content
    // box begins.
    overflow.right = box.content_x() + measured.width + box.padding.right;
    overflow.bottom = box.content_y() + measured.height + box.padding.bottom;
    finish_node(id, size, box, overflow);
  }
  return size;
}

IntrinsicWidths Solver::intrinsic_widths(NodeId id) {
  {
    const NodeCache& cache = node(id).cache;
    // Intrinsic widths are computed once per node and reused until the cache flag is reset.
    if (cache.has_intrinsic) return cache.intrinsic;
  }
  const Style& s = style(id);
  // No containing block is known, so percentage padding and borders count as zero.
  const BoxModel box = resolve_box(s, std::nullopt);
  IntrinsicWidths content;
  if (node(id).measure) {
    const MeasureFunction& measure = node(id).measure;
    content.min =
        measure(std::nullopt, std::nullopt, AvailableSpace::min_content(), AvailableSpace::max_content()).width;
    content.max =
        measure(std::nullopt, std::nullopt, AvailableSpace::max_content(), AvailableSpace::max_content()).width;
  } else {
    switch (s.display) {
      case Display::Flex: content = flex_intrinsic(id); break;
      case Display::Grid: content = grid_intrinsic(id, box); break;
      case Display::Block: content = block_intrinsic(id); break;
      case Display::None: break;
    }
  }
  // Raising the maximum to at least the minimum keeps the pair ordered for fit_content and for the
  // callers.
  content.max = max_f(content.max, content.min);
  IntrinsicWidths result{content.min + box.inset_w(), content.max + box.inset_w()};
  NodeCache& cache = node(id).cache;
  cache.intrinsic = result;
  cache.has_intrinsic = true;
  return result;
}

// Gives the outer width a child adds to its parent's intrinsic size. An explicit width is used if
// it resolves; percentages cannot resolve without a containing block, so they fall back to
// intrinsic widths. For example, width 100px with margins 10px and auto contributes 110.
float Solver::width_contribution(NodeId id, bool min_content) {
  const Style& s = style(id);
  const BoxModel box = resolve_box(s, std::nullopt);
  const BoxSizes sizes = resolve_sizes(s, box, std::nullopt, std::nullopt);
  float w = 0.0f;
  if (sizes.width) {
    w = *sizes.width;
  } else {
    const IntrinsicWidths iw = intrinsic_widths(id);
    w = min_content ? iw.min : iw.max;
  }
  w = max_f(clamp_size(w, sizes.min_width, sizes.max_width), box.pb_w());
  const ResolvedMargins m = resolve_margins(s, std::nullopt);
  return w + m.px.left + m.px.right;
}

// The widest in-flow child sets both widths; children rejected by in_flow add nothing.
IntrinsicWidths Solver::block_intrinsic(NodeId id) {
  IntrinsicWidths r;
  for (NodeId child : node(id).children) {
    if (!in_flow(style(child))) continue;
    r.min = max_f(r.min, width_contribution(child, true));
    r.max = max_f(r.max, width_contribution(child, false));
  }
  return r;
}

// Extends the container's overflow by the child's margin box, in the container's border-box
// coordinates.
void Solver::add_overflow(NodeId child, float margin_right, float margin_bottom, Overflow2D& overflow) {
  const LayoutTree::Node& c = node(child);
  const Layout& l = c.unrounded;
  overflow.right = max_f(overflow.right, l.x + l.width + margin_right);
  overflow.bottom = max_f(overflow.bottom, l.y + l.height + margin_bottom);
  if (!is_scroll_container(c.style)) {
    // A child that does not clip lets its own overflowing content reach into this box's scroll area.
    const BoxModel cbox = resolve_box(c.style, std::nullopt);
    overflow.right = max_f(overflow.right, l.x + cbox.border.left + l.content_width);
    overflow.bottom = max_f(overflow.bottom, l.y + cbox.border.top + l.content_height);
  }
}

// Client size is the border box minus borders and gutters: width 200 with borders 1+1 and a 15 px
// gutter gives 183.
void Solver::finish_node(NodeId id, Size size, const BoxModel& box, const Overflow2D& overflow) {
  Layout& l = node(id).unrounded;
  l.width = size.width;
  l.height = size.height;
  l.client_width = max_f(0.0f, size.width - box.border.left - box.border.right - box.gutter_x);
  l.client_height = max_f(0.0f, size.height - box.border.top - box.border.bottom - box.gutter_y);
  // The scroll area starts at the padding box and ends with the padding after the furthest content.
  const float right = overflow.right > 0.0f ? overflow.right + box.padding.right : 0.0f;
  const float bottom = overflow.bottom > 0.0f ? overflow.bottom + box.padding.bottom : 0.0f;
  l.content_width = max_f(0.0f, right - box.border.left);
  l.content_height = max_f(0.0f, bottom - box.border.top);
}

// Sizes an absolutely positioned child, places it, and adds it to the container's overflow.
// static_position is called only when an axis has neither inset.
void Solver::lay_out_absolute(
    NodeId child, float container_w, float container_h, const BoxModel& box,
    const std::function<std::pair<float, float>(Size, const ResolvedMargins&)>& static_position, Overflow2D& overflow) {
  const Style& cs = style(child);
  // The containing block is the container's padding box (inside borders and scroll bars).
  const float cb_w = max_f(0.0f, container_w - box.border.left - box.border.right - box.gutter_x);
  const float cb_h = max_f(0.0f, container_h - box.border.top - box.border.bottom - box.gutter_y);
  const BoxModel cbox = resolve_box(cs, cb_w);
  const ResolvedMargins m = resolve_margins(cs, cb_w);
  const BoxSizes sizes = resolve_sizes(cs, cbox, cb_w, cb_h);
  const OptF left = resolve_length(cs.inset.left, cb_w);
  const OptF right = resolve_length(cs.inset.right, cb_w);
  const OptF top = resolve_length(cs.inset.top, cb_h);
  const OptF bottom = resolve_length(cs.inset.bottom, cb_h);

  OptF w = sizes.width;
  // Without a width, both horizontal insets stretch the box: cb_w 300, left 10, right 20 and
  // margins 5+5 give 260.
  if (!w && left && right) w = cb_w - *left - *right - m.px.left - m.px.right;
  if (w) w = max_f(clamp_size(*w, sizes.min_width, sizes.max_width), cbox.pb_w());
  OptF h = sizes.height;
  if (!h && top && bottom) h = cb_h - *top - *bottom - m.px.top - m.px.bottom;
  if (h) h = max_f(clamp_size(*h, sizes.min_height, sizes.max_height), cbox.pb_h());

  SizeRequest req;
  req.known_w = w;
  req.known_h = h;
  // Missing insets count as 0, so the available space is the room left between the given insets
  // and margins.
  req.avail_w =
      AvailableSpace::definite(max_f(0.0f, cb_w - left.value_or(0.0f) - right.value_or(0.0f) - m.px.left - m.px.right));
  req.avail_h =
      AvailableSpace::definite(max_f(0.0f, cb_h - top.value_or(0.0f) - bottom.value_or(0.0f) - m.px.top - m.px.bottom));
  req.cb_w = cb_w;
  req.cb_h = cb_h;
  const Size size = lay_out(child, req);

  float x = 0.0f;
  float y = 0.0f;
  const bool static_x = !left && !right;
  const bool static_y = !top && !bottom;
  std::pair<float, float> stat{0.0f, 0.0f};
  if (static_x || static_y) stat = static_position(size, m);
  // When both insets are set, left and top decide the position. Offsets add the border because the
  // containing block is the padding box.
  if (left) {
    x = box.border.left + *left + m.px.left;
  } else if (right) {
    x = box.border.left + cb_w - *right - m.px.right - size.width;
  } else {
    x = stat.first;
  }
  if (top) {
    y = box.border.top + *top + m.px.top;
  } else if (bottom) {
    y = box.border.top + cb_h - *bottom - m.px.bottom - size.height;
  } else {
    y = stat.second;
  }
  Layout& l = node(child).unrounded;
  l.x = x;
  l.y = y;
  add_overflow(child, m.px.right, m.px.bottom, overflow);
}

}  // namespace zuno::layout
