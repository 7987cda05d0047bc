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

float Solver::flex_layout(NodeId id, const ContainerInput& in, const SizeRequest& request, Overflow2D& overflow) {
  const Style& s = style(id);
  const BoxModel& box = in.box;
  const bool row = is_row(s.flex_direction);
  const bool reversed = is_reverse(s.flex_direction);
  const bool wrap = s.flex_wrap != FlexWrap::NoWrap;
  const bool wrap_reverse = s.flex_wrap == FlexWrap::WrapReverse;

  const float inner_w = max_f(0.0f, in.width - box.inset_w());
  OptF inner_h = in.height ? OptF(max_f(0.0f, *in.height - box.inset_h())) : std::nullopt;
  // Percentages of children resolve against the height only when it is definite.
  const OptF pct_h = in.height_definite ? inner_h : std::nullopt;

  AvailableSpace child_avail_h = request.avail_h;
  if (inner_h) {
    child_avail_h = AvailableSpace::definite(*inner_h);
  } else if (child_avail_h.is_definite()) {
    child_avail_h = AvailableSpace::definite(max_f(0.0f, child_avail_h.value - box.inset_h()));
  }

  const float column_gap = resolve_or_zero(s.column_gap, inner_w);
  const float row_gap = resolve_or_zero(s.row_gap, pct_h);
  const float gap_main = row ? column_gap : row_gap;
  const float gap_cross = row ? row_gap : column_gap;

  // Gather the items.
  std::vector<FlexItem> items;
  std::vector<NodeId> absolutes;
  const std::vector<NodeId>& children = node(id).children;
  items.reserve(children.size());
  for (NodeId child : children) {
    const Style& cs = style(child);
    if (cs.display == Display::None) {
      if (in.perform) hide_subtree(child);
      continue;
    }
    if (cs.position == Position::Absolute) {
      absolutes.push_back(child);
      continue;
    }
    FlexItem it;
    it.id = child;
    it.box = resolve_box(cs, inner_w);
    it.sizes = resolve_sizes(cs, it.box, inner_w, pct_h);
    const ResolvedMargins m = resolve_margins(cs, inner_w);
    float ms = row ? m.px.left : m.px.top;
    float me = row ? m.px.right : m.px.bottom;
    bool ams = row ? m.auto_left : m.auto_top;
    bool ame = row ? m.auto_right : m.auto_bottom;
    if (reversed) {
      std::swap(ms, me);
      std::swap(ams, ame);
    }
    float cs0 = row ? m.px.top : m.px.left;
    float ce0 = row ? m.px.bottom : m.px.right;
    bool acs = row ? m.auto_top : m.auto_left;
    bool ace = row ? m.auto_bottom : m.auto_right;
    if (wrap_reverse) {
      std::swap(cs0, ce0);
      std::swap(acs, ace);
    }
    it.m_main_start = ms;
    it.m_main_end = me;
    it.auto_main_start = ams;
    it.auto_main_end = ame;
    it.m_cross_start = cs0;
    it.m_cross_end = ce0;
    it.auto_cross_start = acs;
    it.auto_cross_end = ace;
    it.pb_main = row ? it.box.pb_w() : it.box.pb_h();
    it.pb_cross = row ? it.box.pb_h() : it.box.pb_w();
    it.size_main = row ? it.sizes.width : it.sizes.height;
    it.size_cross = row ? it.sizes.height : it.sizes.width;
    it.min_main = row ? it.sizes.min_width : it.sizes.min_height;
    it.max_main = row ? it.sizes.max_width : it.sizes.max_height;
    it.min_cross = row ? it.sizes.min_height : it.sizes.min_width;
    it.max_cross = row ? it.sizes.max_height : it.sizes.max_width;
    Align a = cs.align_self == Align::Auto ? s.align_items : cs.align_self;
    if (a == Align::Normal || a == Align::Auto) a = Align::Stretch;
    it.align = a;
    it.grow = cs.flex_grow;
    it.shrink = cs.flex_shrink;
    it.scroll = is_scroll_container(cs);
    items.push_back(it);
  }

  const OptF main_inner_given = row ? OptF(inner_w) : inner_h;

  auto child_request = [&](const FlexItem&) {
    SizeRequest req;
    req.avail_w = AvailableSpace::definite(inner_w);
    req.avail_h = child_avail_h;
    req.cb_w = inner_w;
    req.cb_h = pct_h;
    return req;
  };

  // Width a column item is laid out at while its height is worked out: its own width, the stretched
  // width of a single line, or shrink-to-fit.
  auto column_item_width = [&](FlexItem& it) {
    float w = 0.0f;
    if (it.size_cross) {
      w = *it.size_cross;
    } else if (it.stretches() && !wrap) {
      w = inner_w - it.margins_cross();
    } else {
      w = fit_content(intrinsic_widths(it.id), inner_w - it.margins_cross());
    }
    return max_f(clamp_size(w, it.min_cross, it.max_cross), it.pb_cross);
  };

  // Height of a column item's content at its cross size, ignoring its own height properties.
  auto column_content_height = [&](FlexItem& it) {
    SizeRequest req = child_request(it);
    req.known_w = column_item_width(it);
    req.content_only = true;
    return size_of(it.id, req).height;
  };

  // Flex base sizes, hypothetical main sizes and the automatic minimum sizes.
  for (FlexItem& it : items) {
    const Style& cs = style(it.id);
    OptF basis = resolve_length(cs.flex_basis, row ? OptF(inner_w) : pct_h);
    if (basis && cs.box_sizing == BoxSizing::ContentBox) basis = *basis + it.pb_main;
    if (!basis) basis = it.size_main;
    it.definite_basis = basis.has_value();
    if (basis) {
      it.base = *basis;
    } else if (row) {
      it.base = intrinsic_widths(it.id).max;
    } else {
      it.base = column_content_height(it);
    }
    if (it.min_main) {
      it.min_used = *it.min_main;
    } else if (it.scroll) {
      it.min_used = 0.0f;
    } else {
      // The automatic minimum: no smaller than the content's min-content size (or the specified size, if
      // that is smaller), and never above the maximum size.
      float content = row ? intrinsic_widths(it.id).min : column_content_height(it);
      if (it.max_main) content = min_f(content, *it.max_main);
      if (it.size_main) content = min_f(content, *it.size_main);
      it.min_used = content;
    }
    it.hypo = max_f(clamp_size(it.base, it.min_used, it.max_main), it.pb_main);
  }

  // Collect items into lines.
  float line_limit = INFINITY;
  if (main_inner_given) {
    line_limit = *main_inner_given;
  } else if (in.max_height) {
    line_limit = max_f(0.0f, *in.max_height - box.inset_h());
  }
  std::vector<FlexLine> lines;
  {
    FlexLine line;
    float used = 0.0f;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const float outer = items[i].outer_hypo();
      if (wrap && i > line.begin && used + gap_main + outer > line_limit + EPSILON) {
        line.end = i;
        lines.push_back(line);
        line = FlexLine{};
        line.begin = i;
        used = 0.0f;
      }
      used += (i > line.begin ? gap_main : 0.0f) + outer;
    }
    line.end = items.size();
    if (!items.empty()) lines.push_back(line);
  }

  // The main size: given, or (for a column without a height) the longest line within min/max height.
  float main_size = 0.0f;
  OptF outer_height;  // the container's height when its content decides it
  if (main_inner_given) {
    main_size = *main_inner_given;
  } else {
    for (const FlexLine& line : lines) {
      float used = 0.0f;
      for (std::size_t i = line.begin; i < line.end; ++i) used += items[i].outer_hypo();
      used += gap_main * static_cast<float>(line.end - line.begin - 1);
      main_size = max_f(main_size, used);
    }
    outer_height = max_f(clamp_size(main_size + box.inset_h(), in.min_height, in.max_height), box.pb_h());
    main_size = max_f(0.0f, *outer_height - box.inset_h());
  }

  // Resolve the flexible lengths of each line.
  for (const FlexLine& line : lines) {
    const float gaps = gap_main * static_cast<float>(line.end - line.begin - 1);
    float hypo_sum = gaps;
    for (std::size_t i = line.begin; i < line.end; ++i) hypo_sum += items[i].outer_hypo();
    const bool growing = hypo_sum < main_size;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      FlexItem& it = items[i];
      const float factor = growing ? it.grow : it.shrink;
      it.frozen = factor == 0.0f || (growing && it.base > it.hypo) || (!growing && it.base < it.hypo);
      it.target = it.frozen ? it.hypo : it.base;
    }
    auto free_space = [&] {
      float used = gaps;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        const FlexItem& it = items[i];
        used += (it.frozen ? it.target : it.base) + it.margins_main();
      }
      return main_size - used;
    };
    const float initial_free = free_space();
    for (std::size_t guard = 0; guard <= line.end - line.begin; ++guard) {
      bool any_unfrozen = false;
      float factor_sum = 0.0f;
      float scaled_sum = 0.0f;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        const FlexItem& it = items[i];
        if (it.frozen) continue;
        any_unfrozen = true;
        factor_sum += growing ? it.grow : it.shrink;
        scaled_sum += it.shrink * max_f(0.0f, it.base - it.pb_main);
      }
      if (!any_unfrozen) break;
      float remaining = free_space();
      if (factor_sum < 1.0f) {
        const float scaled = initial_free * factor_sum;
        if (std::fabs(scaled) < std::fabs(remaining)) remaining = scaled;
      }
      for (std::size_t i = line.begin; i < line.end; ++i) {
        FlexItem& it = items[i];
        if (it.frozen) continue;
        if (growing) {
          it.target = factor_sum > 0.0f ? it.base + remaining * it.grow / factor_sum : it.base;
        } else {
          const float scaled = it.shrink * max_f(0.0f, it.base - it.pb_main);
          it.target = scaled_sum > 0.0f ? it.base - std::fabs(remaining) * scaled / scaled_sum : it.base;
        }
      }
      float total_violation = 0.0f;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        FlexItem& it = items[i];
        if (it.frozen) continue;
        const float clamped = max_f(clamp_size(it.target, it.min_used, it.max_main), it.pb_main);
        it.violation = clamped - it.target;
        total_violation += it.violation;
        it.target = clamped;
      }
      for (std::size_t i = line.begin; i < line.end; ++i) {
        FlexItem& it = items[i];
        if (it.frozen) continue;
        if (std::fabs(total_violation) < EPSILON || (total_violation > 0.0f && it.violation > 0.0f) ||
            (total_violation < 0.0f && it.violation < 0.0f)) {
          it.frozen = true;
        }
      }
    }
  }

  // Hypothetical cross sizes.
  for (FlexItem& it : items) {
    if (row) {
      SizeRequest req = child_request(it);
      req.known_w = it.target;
      it.hypo_cross = size_of(it.id, req).height;
    } else if (it.size_cross || (it.stretches() && !wrap)) {
      it.hypo_cross = column_item_width(it);
    } else {
      SizeRequest req = child_request(it);
      req.known_h = it.target;
      req.avail_w = AvailableSpace::definite(max_f(0.0f, inner_w - it.margins_cross()));
      it.hypo_cross = size_of(it.id, req).width;
    }
  }

  // Cross sizes of the lines and of the container.
  OptF cross_given = row ? inner_h : OptF(inner_w);
  for (FlexLine& line : lines) {
    if (!wrap && cross_given) {
      line.cross = *cross_given;
      continue;
    }
    float c = 0.0f;
    for (std::size_t i = line.begin; i < line.end; ++i) c = max_f(c, items[i].hypo_cross + items[i].margins_cross());
    line.cross = c;
  }
  float cross_inner = 0.0f;
  float height = 0.0f;
  if (cross_given) {
    cross_inner = *cross_given;
  } else {
    float total = 0.0f;
    for (const FlexLine& line : lines) total += line.cross;
    if (lines.size() > 1) total += gap_cross * static_cast<float>(lines.size() - 1);
    outer_height = max_f(clamp_size(total + box.inset_h(), in.min_height, in.max_height), box.pb_h());
    cross_inner = max_f(0.0f, *outer_height - box.inset_h());
  }
  if (!wrap && lines.size() == 1) lines[0].cross = cross_inner;

  height = in.height ? *in.height : outer_height.value_or(0.0f);
  if (!in.perform) return height;

  // Lines take the free cross space when align-content stretches them.
  float lines_total = 0.0f;
  for (const FlexLine& line : lines) lines_total += line.cross;
  if (lines.size() > 1) lines_total += gap_cross * static_cast<float>(lines.size() - 1);
  const Align align_content = to_flex_relative(s.align_content, wrap_reverse);
  if (wrap && (align_content == Align::Normal || align_content == Align::Stretch) && !lines.empty()) {
    const float extra = cross_inner - lines_total;
    if (extra > 0.0f) {
      for (FlexLine& line : lines) line.cross += extra / static_cast<float>(lines.size());
      lines_total = cross_inner;
    }
  }

  // Used cross sizes: stretched items fill their line.
  for (const FlexLine& line : lines) {
    for (std::size_t i = line.begin; i < line.end; ++i) {
      FlexItem& it = items[i];
      if (it.stretches()) {
        it.cross = max_f(clamp_size(line.cross - it.margins_cross(), it.min_cross, it.max_cross), it.pb_cross);
      } else {
        it.cross = it.hypo_cross;
      }
    }
  }

  // Main-axis alignment.
  const Align justify = to_flex_relative(s.justify_content, reversed);
  for (const FlexLine& line : lines) {
    const std::size_t count = line.end - line.begin;
    float used = gap_main * static_cast<float>(count - 1);
    std::size_t auto_margins = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      used += items[i].target + items[i].margins_main();
      auto_margins += (items[i].auto_main_start ? 1 : 0) + (items[i].auto_main_end ? 1 : 0);
    }
    const float free_space = main_size - used;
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
      FlexItem& it = items[i];
      if (it.auto_main_start) it.m_main_start = per_auto;
      if (it.auto_main_end) it.m_main_end = per_auto;
      it.pos_main = cursor + it.m_main_start;
      cursor += it.target + it.margins_main() + gap_main + between;
    }
  }

  // Cross-axis alignment of lines and of items within them.
  {
    float offset = 0.0f;
    float between = 0.0f;
    if (wrap) {
      Align ac = align_content;
      if (ac == Align::Normal || ac == Align::Stretch) ac = Align::FlexStart;
      detail::distribute_free_space(ac, cross_inner - lines_total, lines.size(), offset, between);
    }
    float cursor = offset;
    for (FlexLine& line : lines) {
      line.pos = cursor;
      cursor += line.cross + gap_cross + between;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        FlexItem& it = items[i];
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
          const Align a = to_flex_relative(it.align, wrap_reverse);
          if (a == Align::FlexEnd) {
            item_offset = free_space;
          } else if (a == Align::Center) {
            item_offset = free_space / 2.0f;
          }
        }
        it.pos_cross = line.pos + item_offset + it.m_cross_start;
      }
    }
  }

  // Lay the items out at their final sizes and place them.
  for (FlexItem& it : items) {
    SizeRequest req = child_request(it);
    req.known_w = row ? it.target : it.cross;
    req.known_h = row ? it.cross : it.target;
    // A flexed height counts as definite only in a column of definite height; a cross size only when
    // stretched or given.
    req.indefinite_height = row ? !(it.stretches() || it.size_cross) : !(in.height_definite || it.definite_basis);
    lay_out(it.id, req);
    const float main_pos = reversed ? main_size - it.pos_main - it.target : it.pos_main;
    const float cross_pos = wrap_reverse ? cross_inner - it.pos_cross - it.cross : it.pos_cross;
    Layout& l = node(it.id).unrounded;
    l.x = box.content_x() + (row ? main_pos : cross_pos);
    l.y = box.content_y() + (row ? cross_pos : main_pos);
    const float m_right =
        row ? (reversed ? it.m_main_start : it.m_main_end) : (wrap_reverse ? it.m_cross_start : it.m_cross_end);
    const float m_bottom =
        row ? (wrap_reverse ? it.m_cross_start : it.m_cross_end) : (reversed ? it.m_main_start : it.m_main_end);
    add_overflow(it.id, m_right, m_bottom, overflow);
  }

  // Absolutely positioned children sit where they would as the only item.
  const float final_main = row ? inner_w : max_f(0.0f, height - box.inset_h());
  const float final_cross = row ? max_f(0.0f, height - box.inset_h()) : inner_w;
  for (NodeId child : absolutes) {
    const Style& cs = style(child);
    Align a = cs.align_self == Align::Auto ? s.align_items : cs.align_self;
    lay_out_absolute(
        child, in.width, height, box,
        [&](Size size, const ResolvedMargins& m) {
          const float w_free = (row ? final_main : final_cross) - size.width - m.px.left - m.px.right;
          const float h_free = (row ? final_cross : final_main) - size.height - m.px.top - m.px.bottom;
          const float main_fraction = physical_fraction(s.justify_content, reversed);
          const float cross_fraction = physical_fraction(a, wrap_reverse);
          const float fx = row ? main_fraction : cross_fraction;
          const float fy = row ? cross_fraction : main_fraction;
          return std::pair<float, float>{box.content_x() + m.px.left + fx * w_free,
                                         box.content_y() + m.px.top + fy * h_free};
        },
        overflow);
  }
  return height;
}

}  // namespace zuno::layout
