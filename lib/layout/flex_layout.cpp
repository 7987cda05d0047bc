// Flexbox layout: items are sized from their flex basis, collected into lines, flexed to fill each line,
// then aligned in the main axis (justify-content, auto margins) and the cross axis (align-items/-self,
// align-content). Axes are handled in flex-relative terms and mapped to x/y at the end.

#include <cmath>
#include <vector>

#include "lib/layout/content_distribution.h"
#include "lib/layout/solver.h"

namespace zuno::layout {

namespace {

constexpr float EPSILON = 0.001f;

struct FlexItem {
  NodeId id = NO_NODE;
  BoxModel box;
  BoxSizes sizes;
  float m_main_start = 0.0f;
  float m_main_end = 0.0f;
  float m_cross_start = 0.0f;
  float m_cross_end = 0.0f;
  bool auto_main_start = false;
  bool auto_main_end = false;
  bool auto_cross_start = false;
  bool auto_cross_end = false;
  float pb_main = 0.0f;
  float pb_cross = 0.0f;
  OptF size_main;
  OptF size_cross;
  OptF min_main;
  OptF max_main;
  OptF min_cross;
  OptF max_cross;
  Align align = Align::Stretch;
  float grow = 0.0f;
  float shrink = 1.0f;
  bool scroll = false;
  bool definite_basis = false;

  float base = 0.0f;
  float hypo = 0.0f;
  float target = 0.0f;
  float min_used = 0.0f;
  bool frozen = false;
  float violation = 0.0f;
  float hypo_cross = 0.0f;
  float cross = 0.0f;
  float pos_main = 0.0f;
  float pos_cross = 0.0f;

  float margins_main() const { return m_main_start + m_main_end; }
  float outer_hypo() const { return hypo + margins_main(); }
  float margins_cross() const { return m_cross_start + m_cross_end; }
  bool stretches() const { return align == Align::Stretch && !size_cross && !auto_cross_start && !auto_cross_end; }
};

struct FlexLine {
  std::size_t begin = 0;
  std::size_t end = 0;
  float cross = 0.0f;
  float pos = 0.0f;
};

bool is_row(FlexDirection d) { return d == FlexDirection::Row || d == FlexDirection::RowReverse; }
bool is_reverse(FlexDirection d) { return d == FlexDirection::RowReverse || d == FlexDirection::ColumnReverse; }

// Where an alignment value puts a box inside free space, as a fraction of the free space measured from the
// physical start edge. flex_reversed says the flex-relative start lies at the physical end.
float physical_fraction(Align a, bool flex_reversed) {
  float flex_fraction = 0.0f;
  switch (a) {
    case Align::Start: return 0.0f;
    case Align::End: return 1.0f;
    case Align::FlexEnd: flex_fraction = 1.0f; break;
    case Align::Center:
    case Align::SpaceAround:
    case Align::SpaceEvenly: flex_fraction = 0.5f; break;
    default: flex_fraction = 0.0f; break;
  }
  return flex_reversed ? 1.0f - flex_fraction : flex_fraction;
}

// Start and End refer to the physical edges; in flex-relative terms they swap when the axis is reversed.
Align to_flex_relative(Align a, bool reversed) {
  if (a == Align::Start) return reversed ? Align::FlexEnd : Align::FlexStart;
  if (a == Align::End) return reversed ? Align::FlexStart : Align::FlexEnd;
  return a;
}

}  // namespace

// A wrapping column is as wide as its columns of items side by side, the items broken into columns at the
// height (or max-height) the container has by its own style.
IntrinsicWidths Solver::column_wrap_intrinsic(NodeId id) {
  const Style& s = style(id);
  const BoxModel box = resolve_box(s, std::nullopt);
  const BoxSizes own = resolve_sizes(s, box, std::nullopt, std::nullopt);
  float limit = INFINITY;
  if (own.height) {
    limit = max_f(0.0f, *own.height - box.inset_h());
  } else if (own.max_height) {
    limit = max_f(0.0f, *own.max_height - box.inset_h());
  }
  const float gap_main = resolve_or_zero(s.row_gap, std::nullopt);
  const float gap_cross = resolve_or_zero(s.column_gap, std::nullopt);
  float total = 0.0f;
  float line_cross = 0.0f;
  float line_main = 0.0f;
  std::size_t lines = 0;
  bool line_open = false;
  for (NodeId child : node(id).children) {
    const Style& cs = style(child);
    if (!in_flow(cs)) continue;
    const ResolvedMargins m = resolve_margins(cs, std::nullopt);
    const float outer_w = width_contribution(child, false);
    SizeRequest req;
    req.known_w = max_f(0.0f, outer_w - m.px.left - m.px.right);
    const BoxModel cbox = resolve_box(cs, std::nullopt);
    const BoxSizes sizes = resolve_sizes(cs, cbox, std::nullopt, std::nullopt);
    float h = 0.0f;
    const OptF basis = resolve_length(cs.flex_basis, std::nullopt);
    if (basis) {
      h = max_f(clamp_size(*basis, sizes.min_height, sizes.max_height), cbox.pb_h());
    } else {
      h = size_of(child, req).height;
    }
    const float outer_h = h + m.px.top + m.px.bottom;
    if (line_open && line_main + gap_main + outer_h > limit + 0.001f) {
      total += line_cross;
      ++lines;
      line_cross = 0.0f;
      line_main = 0.0f;
      line_open = false;
    }
    line_main += (line_open ? gap_main : 0.0f) + outer_h;
    line_cross = max_f(line_cross, outer_w);
    line_open = true;
  }
  if (line_open) {
    total += line_cross;
    ++lines;
  }
  if (lines > 1) total += gap_cross * static_cast<float>(lines - 1);
  return {total, total};
}

IntrinsicWidths Solver::flex_intrinsic(NodeId id) {
  const Style& s = style(id);
  const bool row = is_row(s.flex_direction);
  const bool multi_line = s.flex_wrap != FlexWrap::NoWrap;
  const float gap = row ? resolve_or_zero(s.column_gap, std::nullopt) : 0.0f;
  if (!row && multi_line) return column_wrap_intrinsic(id);
  IntrinsicWidths r;
  std::size_t count = 0;
  for (NodeId child : node(id).children) {
    if (!in_flow(style(child))) continue;
    const float cmin = width_contribution(child, true);
    const float cmax = width_contribution(child, false);
    ++count;
    if (!row) {
      r.min = max_f(r.min, cmin);
      r.max = max_f(r.max, cmax);
    } else if (multi_line) {
      r.min = max_f(r.min, cmin);
      r.max += cmax;
    } else {
      r.min += cmin;
      r.max += cmax;
    }
  }
  if (row && count > 1) {
    const float gaps = gap * static_cast<float>(count - 1);
    r.max += gaps;
    if (!multi_line) r.min += gaps;
  }
  return r;
}

namespace {

// Everything the flex steps share: the container's axes and sizes, its items and lines, and the sizes the
// steps settle one after another.
struct FlexContext {
  Solver& solver;
  const Style& style;
  const ContainerInput& in;
  const BoxModel& box;
  Overflow2D& overflow;
  bool row = false;
  bool reversed = false;
  bool wrap = false;
  bool wrap_reverse = false;
  float inner_w = 0.0f;
  OptF inner_h;
  // Percentages of children resolve against the height only when it is definite.
  OptF pct_h;
  AvailableSpace child_avail_h;
  float gap_main = 0.0f;
  float gap_cross = 0.0f;
  std::vector<FlexItem> items;
  std::vector<NodeId> absolutes;
  std::vector<FlexLine> lines;
  float main_size = 0.0f;
  OptF outer_height;  // the container's height when its content decides it
  float cross_inner = 0.0f;
  float height = 0.0f;
  float lines_total = 0.0f;
  Align align_content = Align::Normal;

  FlexContext(Solver& solver_, const Style& style_, const ContainerInput& in_, Overflow2D& overflow_)
      : solver(solver_), style(style_), in(in_), box(in_.box), overflow(overflow_) {}

  OptF main_inner_given() const { return row ? OptF(inner_w) : inner_h; }
  OptF cross_given() const { return row ? inner_h : OptF(inner_w); }

  SizeRequest child_request() const {
    SizeRequest req;
    req.avail_w = AvailableSpace::definite(inner_w);
    req.avail_h = child_avail_h;
    req.cb_w = inner_w;
    req.cb_h = pct_h;
    return req;
  }
};

// The container's axes, inner sizes, the space offered to children and the gaps.
void set_up_axes(FlexContext& c, const SizeRequest& request) {
  const Style& s = c.style;
  c.row = is_row(s.flex_direction);
  c.reversed = is_reverse(s.flex_direction);
  c.wrap = s.flex_wrap != FlexWrap::NoWrap;
  c.wrap_reverse = s.flex_wrap == FlexWrap::WrapReverse;
  c.inner_w = max_f(0.0f, c.in.width - c.box.inset_w());
  c.inner_h = c.in.height ? OptF(max_f(0.0f, *c.in.height - c.box.inset_h())) : std::nullopt;
  c.pct_h = c.in.height_definite ? c.inner_h : std::nullopt;
  c.child_avail_h = request.avail_h;
  if (c.inner_h) {
    c.child_avail_h = AvailableSpace::definite(*c.inner_h);
  } else if (c.child_avail_h.is_definite()) {
    c.child_avail_h = AvailableSpace::definite(max_f(0.0f, c.child_avail_h.value - c.box.inset_h()));
  }
  const float column_gap = resolve_or_zero(s.column_gap, c.inner_w);
  const float row_gap = resolve_or_zero(s.row_gap, c.pct_h);
  c.gap_main = c.row ? column_gap : row_gap;
  c.gap_cross = c.row ? row_gap : column_gap;
}

// Margins, padding and size properties of an in-flow child in flex-relative terms.
FlexItem make_item(const FlexContext& c, NodeId child) {
  const Style& cs = c.solver.style(child);
  const bool row = c.row;
  FlexItem it;
  it.id = child;
  it.box = resolve_box(cs, c.inner_w);
  it.sizes = resolve_sizes(cs, it.box, c.inner_w, c.pct_h);
  const ResolvedMargins m = resolve_margins(cs, c.inner_w);
  it.m_main_start = row ? m.px.left : m.px.top;
  it.m_main_end = row ? m.px.right : m.px.bottom;
  it.auto_main_start = row ? m.auto_left : m.auto_top;
  it.auto_main_end = row ? m.auto_right : m.auto_bottom;
  if (c.reversed) {
    std::swap(it.m_main_start, it.m_main_end);
    std::swap(it.auto_main_start, it.auto_main_end);
  }
  it.m_cross_start = row ? m.px.top : m.px.left;
  it.m_cross_end = row ? m.px.bottom : m.px.right;
  it.auto_cross_start = row ? m.auto_top : m.auto_left;
  it.auto_cross_end = row ? m.auto_bottom : m.auto_right;
  if (c.wrap_reverse) {
    std::swap(it.m_cross_start, it.m_cross_end);
    std::swap(it.auto_cross_start, it.auto_cross_end);
  }
  it.pb_main = row ? it.box.pb_w() : it.box.pb_h();
  it.pb_cross = row ? it.box.pb_h() : it.box.pb_w();
  it.size_main = row ? it.sizes.width : it.sizes.height;
  it.size_cross = row ? it.sizes.height : it.sizes.width;
  it.min_main = row ? it.sizes.min_width : it.sizes.min_height;
  it.max_main = row ? it.sizes.max_width : it.sizes.max_height;
  it.min_cross = row ? it.sizes.min_height : it.sizes.min_width;
  it.max_cross = row ? it.sizes.max_height : it.sizes.max_width;
  Align a = cs.align_self == Align::Auto ? c.style.align_items : cs.align_self;
  if (a == Align::Normal || a == Align::Auto) a = Align::Stretch;
  it.align = a;
  it.grow = cs.flex_grow;
  it.shrink = cs.flex_shrink;
  it.scroll = is_scroll_container(cs);
  return it;
}

// Splits the children into flex items and absolutely positioned boxes; hidden children are zeroed.
void gather_items(FlexContext& c, NodeId id) {
  const std::vector<NodeId>& children = c.solver.node(id).children;
  c.items.reserve(children.size());
  for (NodeId child : children) {
    const Style& cs = c.solver.style(child);
    if (cs.display == Display::None) {
      if (c.in.perform) c.solver.hide_subtree(child);
      continue;
    }
    if (cs.position == Position::Absolute) {
      c.absolutes.push_back(child);
      continue;
    }
    c.items.push_back(make_item(c, child));
  }
}

// Width a column item is laid out at while its height is worked out: its own width, the stretched width of
// a single line, or shrink-to-fit.
float column_item_width(FlexContext& c, const FlexItem& it) {
  float w = 0.0f;
  if (it.size_cross) {
    w = *it.size_cross;
  } else if (it.stretches() && !c.wrap) {
    w = c.inner_w - it.margins_cross();
  } else {
    w = fit_content(c.solver.intrinsic_widths(it.id), c.inner_w - it.margins_cross());
  }
  return max_f(clamp_size(w, it.min_cross, it.max_cross), it.pb_cross);
}

// Height of a column item's content at its cross size, ignoring its own height properties.
float column_content_height(FlexContext& c, const FlexItem& it) {
  SizeRequest req = c.child_request();
  req.known_w = column_item_width(c, it);
  req.content_only = true;
  return c.solver.size_of(it.id, req).height;
}

// Flex base sizes, hypothetical main sizes and the automatic minimum sizes.
void determine_base_sizes(FlexContext& c) {
  for (FlexItem& it : c.items) {
    const Style& cs = c.solver.style(it.id);
    OptF basis = resolve_length(cs.flex_basis, c.row ? OptF(c.inner_w) : c.pct_h);
    if (basis && cs.box_sizing == BoxSizing::ContentBox) basis = *basis + it.pb_main;
    if (!basis) basis = it.size_main;
    it.definite_basis = basis.has_value();
    if (basis) {
      it.base = *basis;
    } else if (c.row) {
      it.base = c.solver.intrinsic_widths(it.id).max;
    } else {
      it.base = column_content_height(c, it);
    }
    if (it.min_main) {
      it.min_used = *it.min_main;
    } else if (it.scroll) {
      it.min_used = 0.0f;
    } else {
      // The automatic minimum: no smaller than the content's min-content size (or the specified size, if
      // that is smaller), and never above the maximum size.
      float content = c.row ? c.solver.intrinsic_widths(it.id).min : column_content_height(c, it);
      if (it.max_main) content = min_f(content, *it.max_main);
      if (it.size_main) content = min_f(content, *it.size_main);
      it.min_used = content;
    }
    it.hypo = max_f(clamp_size(it.base, it.min_used, it.max_main), it.pb_main);
  }
}

// Breaks the items into lines at the main size (or, for a column without a height, its max-height).
void collect_lines(FlexContext& c) {
  float line_limit = INFINITY;
  if (const OptF given = c.main_inner_given()) {
    line_limit = *given;
  } else if (c.in.max_height) {
    line_limit = max_f(0.0f, *c.in.max_height - c.box.inset_h());
  }
  FlexLine line;
  float used = 0.0f;
  for (std::size_t i = 0; i < c.items.size(); ++i) {
    const float outer = c.items[i].outer_hypo();
    if (c.wrap && i > line.begin && used + c.gap_main + outer > line_limit + EPSILON) {
      line.end = i;
      c.lines.push_back(line);
      line = FlexLine{};
      line.begin = i;
      used = 0.0f;
    }
    used += (i > line.begin ? c.gap_main : 0.0f) + outer;
  }
  line.end = c.items.size();
  if (!c.items.empty()) c.lines.push_back(line);
}

// The main size: given, or (for a column without a height) the longest line within min/max height.
void determine_main_size(FlexContext& c) {
  if (const OptF given = c.main_inner_given()) {
    c.main_size = *given;
    return;
  }
  float longest = 0.0f;
  for (const FlexLine& line : c.lines) {
    float used = 0.0f;
    for (std::size_t i = line.begin; i < line.end; ++i) used += c.items[i].outer_hypo();
    used += c.gap_main * static_cast<float>(line.end - line.begin - 1);
    longest = max_f(longest, used);
  }
  c.outer_height = max_f(clamp_size(longest + c.box.inset_h(), c.in.min_height, c.in.max_height), c.box.pb_h());
  c.main_size = max_f(0.0f, *c.outer_height - c.box.inset_h());
}

// One line's state while its flexible lengths are resolved.
struct LineFlex {
  FlexContext& c;
  const FlexLine& line;
  float gaps = 0.0f;
  bool growing = false;

  float free_space() const {
    float used = gaps;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      const FlexItem& it = c.items[i];
      used += (it.frozen ? it.target : it.base) + it.margins_main();
    }
    return c.main_size - used;
  }
};

// Items that cannot flex in the line's direction are frozen at their hypothetical size.
void freeze_inflexible(LineFlex& lf) {
  float hypo_sum = lf.gaps;
  for (std::size_t i = lf.line.begin; i < lf.line.end; ++i) hypo_sum += lf.c.items[i].outer_hypo();
  lf.growing = hypo_sum < lf.c.main_size;
  for (std::size_t i = lf.line.begin; i < lf.line.end; ++i) {
    FlexItem& it = lf.c.items[i];
    const float factor = lf.growing ? it.grow : it.shrink;
    it.frozen = factor == 0.0f || (lf.growing && it.base > it.hypo) || (!lf.growing && it.base < it.hypo);
    it.target = it.frozen ? it.hypo : it.base;
  }
}

// Shares the remaining free space among the unfrozen items by their grow or scaled shrink factors; false
// when every item is frozen.
bool distribute_remaining_space(LineFlex& lf, float initial_free) {
  bool any_unfrozen = false;
  float factor_sum = 0.0f;
  float scaled_sum = 0.0f;
  for (std::size_t i = lf.line.begin; i < lf.line.end; ++i) {
    const FlexItem& it = lf.c.items[i];
    if (it.frozen) continue;
    any_unfrozen = true;
    factor_sum += lf.growing ? it.grow : it.shrink;
    scaled_sum += it.shrink * max_f(0.0f, it.base - it.pb_main);
  }
  if (!any_unfrozen) return false;
  float remaining = lf.free_space();
  if (factor_sum < 1.0f) {
    const float scaled = initial_free * factor_sum;
    if (std::fabs(scaled) < std::fabs(remaining)) remaining = scaled;
  }
  for (std::size_t i = lf.line.begin; i < lf.line.end; ++i) {
    FlexItem& it = lf.c.items[i];
    if (it.frozen) continue;
    if (lf.growing) {
      it.target = factor_sum > 0.0f ? it.base + remaining * it.grow / factor_sum : it.base;
    } else {
      const float scaled = it.shrink * max_f(0.0f, it.base - it.pb_main);
      it.target = scaled_sum > 0.0f ? it.base - std::fabs(remaining) * scaled / scaled_sum : it.base;
    }
  }
  return true;
}

// Clamps the unfrozen items by their min and max sizes and freezes those whose violation goes the way of
// the total (all of them when the violations cancel out).
void fix_min_max_violations(LineFlex& lf) {
  float total_violation = 0.0f;
  for (std::size_t i = lf.line.begin; i < lf.line.end; ++i) {
    FlexItem& it = lf.c.items[i];
    if (it.frozen) continue;
    const float clamped = max_f(clamp_size(it.target, it.min_used, it.max_main), it.pb_main);
    it.violation = clamped - it.target;
    total_violation += it.violation;
    it.target = clamped;
  }
  for (std::size_t i = lf.line.begin; i < lf.line.end; ++i) {
    FlexItem& it = lf.c.items[i];
    if (it.frozen) continue;
    if (std::fabs(total_violation) < EPSILON || (total_violation > 0.0f && it.violation > 0.0f) ||
        (total_violation < 0.0f && it.violation < 0.0f)) {
      it.frozen = true;
    }
  }
}

// Resolves the flexible lengths of each line: every round freezes at least one item, so a line of n items
// settles in at most n rounds.
void resolve_flexible_lengths(FlexContext& c) {
  for (const FlexLine& line : c.lines) {
    LineFlex lf{c, line, c.gap_main * static_cast<float>(line.end - line.begin - 1)};
    freeze_inflexible(lf);
    const float initial_free = lf.free_space();
    for (std::size_t guard = 0; guard <= line.end - line.begin; ++guard) {
      if (!distribute_remaining_space(lf, initial_free)) break;
      fix_min_max_violations(lf);
    }
  }
}

// Each item's cross size as laid out at its flexed main size.
void determine_hypothetical_cross_sizes(FlexContext& c) {
  for (FlexItem& it : c.items) {
    if (c.row) {
      SizeRequest req = c.child_request();
      req.known_w = it.target;
      it.hypo_cross = c.solver.size_of(it.id, req).height;
    } else if (it.size_cross || (it.stretches() && !c.wrap)) {
      it.hypo_cross = column_item_width(c, it);
    } else {
      SizeRequest req = c.child_request();
      req.known_h = it.target;
      req.avail_w = AvailableSpace::definite(max_f(0.0f, c.inner_w - it.margins_cross()));
      it.hypo_cross = c.solver.size_of(it.id, req).width;
    }
  }
}

float lines_cross_total(const FlexContext& c) {
  float total = 0.0f;
  for (const FlexLine& line : c.lines) total += line.cross;
  if (c.lines.size() > 1) total += c.gap_cross * static_cast<float>(c.lines.size() - 1);
  return total;
}

// Cross sizes of the lines and of the container, and so the container's height.
void determine_cross_sizes(FlexContext& c) {
  const OptF cross_given = c.cross_given();
  for (FlexLine& line : c.lines) {
    if (!c.wrap && cross_given) {
      line.cross = *cross_given;
      continue;
    }
    float cross = 0.0f;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      cross = max_f(cross, c.items[i].hypo_cross + c.items[i].margins_cross());
    }
    line.cross = cross;
  }
  if (cross_given) {
    c.cross_inner = *cross_given;
  } else {
    const float total = lines_cross_total(c);
    c.outer_height = max_f(clamp_size(total + c.box.inset_h(), c.in.min_height, c.in.max_height), c.box.pb_h());
    c.cross_inner = max_f(0.0f, *c.outer_height - c.box.inset_h());
  }
  if (!c.wrap && c.lines.size() == 1) c.lines[0].cross = c.cross_inner;
  c.height = c.in.height ? *c.in.height : c.outer_height.value_or(0.0f);
}

// Lines take the free cross space when align-content stretches them.
void stretch_lines(FlexContext& c) {
  c.lines_total = lines_cross_total(c);
  c.align_content = to_flex_relative(c.style.align_content, c.wrap_reverse);
  const bool stretch = c.align_content == Align::Normal || c.align_content == Align::Stretch;
  if (!c.wrap || !stretch || c.lines.empty()) return;
  const float extra = c.cross_inner - c.lines_total;
  if (extra <= 0.0f) return;
  for (FlexLine& line : c.lines) line.cross += extra / static_cast<float>(c.lines.size());
  c.lines_total = c.cross_inner;
}

// Used cross sizes: stretched items fill their line.
void determine_used_cross_sizes(FlexContext& c) {
  for (const FlexLine& line : c.lines) {
    for (std::size_t i = line.begin; i < line.end; ++i) {
      FlexItem& it = c.items[i];
      if (it.stretches()) {
        it.cross = max_f(clamp_size(line.cross - it.margins_cross(), it.min_cross, it.max_cross), it.pb_cross);
      } else {
        it.cross = it.hypo_cross;
      }
    }
  }
}

// Main-axis alignment: auto margins take the free space first, justify-content the rest.
void align_main_axis(FlexContext& c) {
  const Align justify = to_flex_relative(c.style.justify_content, c.reversed);
  for (const FlexLine& line : c.lines) {
    const std::size_t count = line.end - line.begin;
    float used = c.gap_main * static_cast<float>(count - 1);
    std::size_t auto_margins = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      used += c.items[i].target + c.items[i].margins_main();
      auto_margins += (c.items[i].auto_main_start ? 1 : 0) + (c.items[i].auto_main_end ? 1 : 0);
    }
    const float free_space = c.main_size - used;
    float offset = 0.0f;
    float between = 0.0f;
    float per_auto = 0.0f;
    if (auto_margins > 0 && free_space > 0.0f) {
      per_auto = free_space / static_cast<float>(auto_margins);
    } else {
      detail::distribute_free_space(justify, free_space, count, offset, between);
    }
    float cursor = offset;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      FlexItem& it = c.items[i];
      if (it.auto_main_start) it.m_main_start = per_auto;
      if (it.auto_main_end) it.m_main_end = per_auto;
      it.pos_main = cursor + it.m_main_start;
      cursor += it.target + it.margins_main() + c.gap_main + between;
    }
  }
}

// An item's place inside its line: auto cross margins share the free space, else align-self decides.
void align_item_in_line(const FlexContext& c, const FlexLine& line, FlexItem& it) {
  const float free_space = line.cross - it.cross - it.margins_cross();
  float item_offset = 0.0f;
  if (it.auto_cross_start || it.auto_cross_end) {
    const float share = max_f(0.0f, free_space);
    if (it.auto_cross_start && it.auto_cross_end) {
      it.m_cross_start = share / 2.0f;
      it.m_cross_end = share / 2.0f;
    } else if (it.auto_cross_start) {
      it.m_cross_start = share;
    } else {
      it.m_cross_end = share;
    }
  } else {
    const Align a = to_flex_relative(it.align, c.wrap_reverse);
    if (a == Align::FlexEnd) {
      item_offset = free_space;
    } else if (a == Align::Center) {
      item_offset = free_space / 2.0f;
    }
  }
  it.pos_cross = line.pos + item_offset + it.m_cross_start;
}

// Cross-axis alignment of the lines (align-content) and of the items within them.
void align_cross_axis(FlexContext& c) {
  float offset = 0.0f;
  float between = 0.0f;
  if (c.wrap) {
    Align ac = c.align_content;
    if (ac == Align::Normal || ac == Align::Stretch) ac = Align::FlexStart;
    detail::distribute_free_space(ac, c.cross_inner - c.lines_total, c.lines.size(), offset, between);
  }
  float cursor = offset;
  for (FlexLine& line : c.lines) {
    line.pos = cursor;
    cursor += line.cross + c.gap_cross + between;
    for (std::size_t i = line.begin; i < line.end; ++i) align_item_in_line(c, line, c.items[i]);
  }
}

// Lays the items out at their final sizes and places them in physical coordinates.
void place_items(FlexContext& c) {
  const bool row = c.row;
  for (FlexItem& it : c.items) {
    SizeRequest req = c.child_request();
    req.known_w = row ? it.target : it.cross;
    req.known_h = row ? it.cross : it.target;
    // A flexed height counts as definite only in a column of definite height; a cross size only when
    // stretched or given.
    req.indefinite_height = row ? !(it.stretches() || it.size_cross) : !(c.in.height_definite || it.definite_basis);
    c.solver.lay_out(it.id, req);
    const float main_pos = c.reversed ? c.main_size - it.pos_main - it.target : it.pos_main;
    const float cross_pos = c.wrap_reverse ? c.cross_inner - it.pos_cross - it.cross : it.pos_cross;
    Layout& l = c.solver.node(it.id).unrounded;
    l.x = c.box.content_x() + (row ? main_pos : cross_pos);
    l.y = c.box.content_y() + (row ? cross_pos : main_pos);
    const float m_right =
        row ? (c.reversed ? it.m_main_start : it.m_main_end) : (c.wrap_reverse ? it.m_cross_start : it.m_cross_end);
    const float m_bottom =
        row ? (c.wrap_reverse ? it.m_cross_start : it.m_cross_end) : (c.reversed ? it.m_main_start : it.m_main_end);
    c.solver.add_overflow(it.id, m_right, m_bottom, c.overflow);
  }
}

// Absolutely positioned children sit where they would as the only item.
void place_absolutes(FlexContext& c) {
  const Style& s = c.style;
  const BoxModel& box = c.box;
  const bool row = c.row;
  const float final_main = row ? c.inner_w : max_f(0.0f, c.height - box.inset_h());
  const float final_cross = row ? max_f(0.0f, c.height - box.inset_h()) : c.inner_w;
  for (NodeId child : c.absolutes) {
    const Style& cs = c.solver.style(child);
    const Align a = cs.align_self == Align::Auto ? s.align_items : cs.align_self;
    const float main_fraction = physical_fraction(s.justify_content, c.reversed);
    const float cross_fraction = physical_fraction(a, c.wrap_reverse);
    c.solver.lay_out_absolute(
        child, c.in.width, c.height, box,
        [&](Size size, const ResolvedMargins& m) {
          const float w_free = (row ? final_main : final_cross) - size.width - m.px.left - m.px.right;
          const float h_free = (row ? final_cross : final_main) - size.height - m.px.top - m.px.bottom;
          const float fx = row ? main_fraction : cross_fraction;
          const float fy = row ? cross_fraction : main_fraction;
          return std::pair<float, float>{box.content_x() + m.px.left + fx * w_free,
                                         box.content_y() + m.px.top + fy * h_free};
        },
        c.overflow);
  }
}

}  // namespace

float Solver::flex_layout(NodeId id, const ContainerInput& in, const SizeRequest& request, Overflow2D& overflow) {
  FlexContext c(*this, style(id), in, overflow);
  set_up_axes(c, request);
  gather_items(c, id);
  determine_base_sizes(c);
  collect_lines(c);
  determine_main_size(c);
  resolve_flexible_lengths(c);
  determine_hypothetical_cross_sizes(c);
  determine_cross_sizes(c);
  if (!in.perform) return c.height;
  stretch_lines(c);
  determine_used_cross_sizes(c);
  align_main_axis(c);
  align_cross_axis(c);
  place_items(c);
  place_absolutes(c);
  return c.height;
}

}  // namespace zuno::layout
