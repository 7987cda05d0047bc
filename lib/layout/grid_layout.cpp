// Grid layout: the explicit grid from the template (repeat() expanded, auto-fill/auto-fit counted), items
// placed by their lines or by auto-placement, columns then rows sized by the track sizing algorithm
// (intrinsic contributions, maximising, flexible tracks, stretching auto tracks), then tracks and items
// aligned.

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib/layout/content_distribution.h"
#include "lib/layout/solver.h"

namespace zuno::layout {

namespace {

// Tolerance for float comparisons: when counting auto repetitions that fit, and for stopping the
// share-out loops once only a sliver of space is left.
constexpr float EPSILON = 0.001f;
// Upper bound on repetitions. It applies to auto-fill/auto-fit counts and also clamps explicit
// repeat(count), so one template entry never expands beyond this many copies.
constexpr int MAX_AUTO_REPEAT = 1000;
// Line numbers are clamped to ±MAX_LINE and spans to [1, MAX_LINE], which keeps every placement
// index and the occupancy grid bounded.
constexpr int MAX_LINE = 1000;

using Kind = TrackBreadth::Kind;

// One track in one axis. base and limit start from the sizing function and grow during track
// sizing; base is the track's final size.
struct Track {
  TrackSize raw;  // as the template gives it, percentages unresolved
  // raw after resolve_track: percentages become pixels, or auto when the axis has no definite
  // size, and an fr minimum becomes auto.
  TrackSize fn;
  // Starts at a fixed minimum or 0 and only grows; position_tracks and area_of read it as the
  // track's size.
  float base = 0.0f;
  // INFINITY while the maximum is not a fixed length, until resolve_intrinsic sets any limit still
  // infinite to base; it is kept at or above base.
  float limit = 0.0f;
  // Set only for auto-fit repetitions that no item covers. Their base and limit stay 0, and they
  // count for no gap.
  bool collapsed = false;
  // Set when a limit distribution turns an infinite limit into a finite one; later limit
  // distributions still treat that track as uncapped.
  bool infinitely_growable = false;
  // Scratch space for distribute: incurred is one item's share, and planned is the largest share
  // over the items of a group.
  float planned = 0.0f;
  float incurred = 0.0f;
  // Offset from the content box's start, set by position_tracks.
  float pos = 0.0f;

  // Only the maximum can be fr here, because resolve_track replaces an fr minimum with auto.
  bool is_flex() const { return fn.max.kind == Kind::Fr; }
  // Any minimum other than a fixed length or a percentage counts as content-based.
  bool min_intrinsic() const { return fn.min.kind != Kind::Px && fn.min.kind != Kind::Percent; }
  // An fr maximum is not intrinsic, so flexible tracks are left out of the limit distributions.
  bool max_intrinsic() const {
    return fn.max.kind == Kind::Auto || fn.max.kind == Kind::MinContent || fn.max.kind == Kind::MaxContent;
  }
};

struct GridItem {
  NodeId id = NO_NODE;
  // The indices count from the grid's first track, which may lie before the explicit grid, so they
  // index cols and rows directly.
  int c0 = 0, c1 = 1, r0 = 0, r1 = 1;  // track index ranges [start, end)
  bool scroll = false;
  // Resolved by grid_layout or grid_intrinsic before any sizing, because every contribution
  // includes the margins.
  ResolvedMargins margins;
  // align and justify come from the item's own self-alignment, or from the container's
  // items-alignment when that is Auto; Normal and Auto both end up as Stretch.
  Align align = Align::Stretch;
  Align justify = Align::Stretch;
  float width = 0.0f;   // width in its area once columns are sized
  // Filled in by size_columns. row_contribution lays the item out at this width, so columns must
  // be sized before rows.
  float area_w = 0.0f;  // width of its area
};

// Chooses which index range of an item, and which track vector, a TrackSizer works on.
enum class Axis { Columns, Rows };

// A track range in one axis. definite means at least one line is given. start is a 0-based index
// from the start of the explicit grid and may be negative for tracks before it.
struct AxisPlacement {
  bool definite = false;
  int start = 0;
  int span = 1;
};

// Line n > 0 maps to index n - 1. Negative lines count back from the end: with 3 explicit tracks,
// -1 maps to 3 and -4 maps to 0. A line value of 0 is treated like no line at all.
AxisPlacement resolve_placement(GridLine start, GridLine end, int explicit_tracks) {
  auto index = [&](int n) {
    n = std::clamp(n, -MAX_LINE, MAX_LINE);
    return n > 0 ? n - 1 : explicit_tracks + 1 + n;
  };
  const bool start_line = start.kind == GridLine::Kind::Line && start.value != 0;
  const bool end_line = end.kind == GridLine::Kind::Line && end.value != 0;
  auto span_of = [](GridLine g) { return g.kind == GridLine::Kind::Span ? std::clamp(g.value, 1, MAX_LINE) : 1; };
  // Both lines given: equal lines still span one track, and reversed lines are swapped, so start 3
  // / end 1 becomes index 0 with span 2.
  if (start_line && end_line) {
    int s = index(start.value);
    int e = index(end.value);
    if (s == e) e = s + 1;
    if (s > e) std::swap(s, e);
    return {true, s, e - s};
  }
  // Only the start line is given: the span comes from a span end, else it is 1.
  if (start_line) return {true, index(start.value), span_of(end)};
  if (end_line) {
    const int span = span_of(start);
    return {true, index(end.value) - span, span};
  }
  // With no line at all the placement is left to auto-placement; a span on the start side wins
  // over one on the end side.
  const int span = start.kind == GridLine::Kind::Span ? span_of(start) : span_of(end);
  return {false, 0, span};
}

// Turns a percentage breadth into pixels, or into auto when the axis has no definite size.
TrackBreadth resolve_breadth(TrackBreadth b, OptF inner) {
  if (b.kind == Kind::Percent) {
    if (inner) return TrackBreadth::px(*inner * b.value / 100.0f);
    return TrackBreadth::auto_();
  }
  return b;
}

// Keeps the template unchanged and returns a resolved copy, so later calls can resolve the same
// raw size against a different inner size.
TrackSize resolve_track(TrackSize t, OptF inner) {
  TrackSize r{resolve_breadth(t.min, inner), resolve_breadth(t.max, inner)};
  if (r.min.kind == Kind::Fr) r.min = TrackBreadth::auto_();
  return r;
}

// The size a track counts for when auto-repeat tracks are counted: its max if definite, else its min.
float fixed_track_size(const TrackSize& t) {
  const bool min_fixed = t.min.kind == Kind::Px;
  const bool max_fixed = t.max.kind == Kind::Px;
  if (max_fixed && min_fixed) return max_f(t.max.value, t.min.value);
  if (max_fixed) return t.max.value;
  if (min_fixed) return t.min.value;
  return 0.0f;
}

// The explicit tracks in template order. repeat_begin and repeat_end bound the auto-repeated
// tracks as [begin, end), and both stay -1 when the template has no auto repetition.
struct ExplicitTracks {
  std::vector<TrackSize> tracks;
  int repeat_begin = -1;  // auto-repeated tracks, for auto-fit collapsing
  int repeat_end = -1;
  bool auto_fit = false;
};

ExplicitTracks expand_template(const std::vector<TrackListEntry>& list, OptF inner, OptF min_inner, OptF max_inner,
                               float gap) {
  // Works in two passes: first it counts how many auto repetitions fit, then it emits every
  // entry's tracks in order.
  ExplicitTracks out;
  // Count the repetitions of an auto-fill/auto-fit entry from the space the other tracks leave.
  const TrackListEntry* auto_entry = nullptr;
  float other_sum = 0.0f;
  int other_count = 0;
  for (const TrackListEntry& e : list) {
    if (e.repeat == TrackListEntry::Repeat::AutoFill || e.repeat == TrackListEntry::Repeat::AutoFit) {
      // Only the first auto-fill/auto-fit entry with tracks is used. Later auto entries, and empty
      // ones, are dropped in the second pass.
      if (!auto_entry && !e.tracks.empty()) auto_entry = &e;
      continue;
    }
    // Tracks outside the auto entry add their fixed sizes to other_sum and are counted in
    // other_count, for the gap count.
    const int n = e.repeat == TrackListEntry::Repeat::Count ? std::clamp(e.count, 0, MAX_AUTO_REPEAT) : 1;
    for (int i = 0; i < n; ++i) {
      for (const TrackSize& t : e.tracks) {
        other_sum += fixed_track_size(resolve_track(t, inner));
        ++other_count;
      }
    }
  }
  // At least one repetition is kept even when none fits.
  int auto_count = 1;
  if (auto_entry) {
    float repeat_sum = 0.0f;
    for (const TrackSize& t : auto_entry->tracks) repeat_sum += fixed_track_size(resolve_track(t, inner));
    const int len = static_cast<int>(auto_entry->tracks.size());
    // Total size with n repetitions, including a gap between each pair of tracks. With no other
    // tracks, one 100px repeated track and a 10px gap: total(2) = 210 and total(3) = 320.
    auto total = [&](int n) {
      const int tracks = other_count + n * len;
      return other_sum + static_cast<float>(n) * repeat_sum + static_cast<float>(std::max(0, tracks - 1)) * gap;
    };
    const OptF space = inner ? inner : max_inner;
    // With a definite or maximum size, the largest count that fits is kept: with space 330 the
    // loop stops at 3, since total(4) = 430 is too big. With only a minimum size, the smallest
    // count that reaches the minimum is kept.
    if (space) {
      while (auto_count < MAX_AUTO_REPEAT && total(auto_count + 1) <= *space + EPSILON) ++auto_count;
    } else if (min_inner) {
      while (auto_count < MAX_AUTO_REPEAT && total(auto_count) < *min_inner - EPSILON) ++auto_count;
    }
    // When the repeated tracks and their gaps add no size, every count would fit, so the count
    // goes back to 1 rather than climbing to the cap.
    if (repeat_sum + gap * static_cast<float>(len) <= 0.0f) auto_count = 1;
  }
  for (const TrackListEntry& e : list) {
    int n = 1;
    if (e.repeat == TrackListEntry::Repeat::Count) n = std::clamp(e.count, 0, MAX_AUTO_REPEAT);
    const bool is_auto = &e == auto_entry;
    if (e.repeat == TrackListEntry::Repeat::AutoFill || e.repeat == TrackListEntry::Repeat::AutoFit) {
      // Auto entries that were not chosen in the first pass contribute no tracks.
      if (!is_auto) continue;
      n = auto_count;
      // Indices are positions in out.tracks, which are template indices relative to the explicit
      // grid's start.
      out.repeat_begin = static_cast<int>(out.tracks.size());
      out.auto_fit = e.repeat == TrackListEntry::Repeat::AutoFit;
    }
    for (int i = 0; i < n; ++i) {
      for (const TrackSize& t : e.tracks) out.tracks.push_back(t);
    }
    if (is_auto) out.repeat_end = static_cast<int>(out.tracks.size());
  }
  return out;
}

// Cells taken by placed items, indexed from the start-most line of the grid; grows along the flow.
class Occupancy {
 public:
  // At least one cell across, so the occupancy grid always has a usable width even when the grid
  // has no tracks in the minor axis.
  explicit Occupancy(int minor_count) : m_minor(std::max(minor_count, 1)) {}
  // Rows that have not been allocated yet count as free, so auto-placement can always find room
  // further along the major axis.
  bool free(int major, int minor, int major_span, int minor_span) const {
    for (int a = major; a < major + major_span; ++a) {
      if (a < 0 || a >= static_cast<int>(m_rows.size())) continue;
      for (int b = minor; b < minor + minor_span; ++b) {
        // Minor cells outside [0, m_minor) are never marked, so free ignores them.
        if (b >= 0 && b < m_minor && m_rows[a][b]) return false;
      }
    }
    return true;
  }
  // Grows the rows on demand, then marks only the cells inside the grid; negative major indices
  // are skipped.
  void mark(int major, int minor, int major_span, int minor_span) {
    if (major + major_span > static_cast<int>(m_rows.size()))
      m_rows.resize(major + major_span, std::vector<char>(m_minor, 0));
    for (int a = std::max(major, 0); a < major + major_span; ++a) {
      for (int b = std::max(minor, 0); b < std::min(minor + minor_span, m_minor); ++b) m_rows[a][b] = 1;
    }
  }

 private:
  int m_minor;
  std::vector<std::vector<char>> m_rows;
};

// The result of placement: the tracks of both axes, each counted from its first line, and each
// item's track ranges.
struct Grid {
  std::vector<Track> cols;
  std::vector<Track> rows;
  std::vector<GridItem> items;
};

// Tracks after the explicit grid cycle forward through the pattern: with 3 explicit tracks and a
// pattern of 2, index 3 takes pattern[0] and index 4 takes pattern[1]. Tracks before the explicit
// grid cycle backwards, so index -1 takes the last entry. An empty pattern gives auto.
TrackSize implicit_track(const std::vector<TrackSize>& pattern, int index_from_explicit_start, int explicit_count) {
  if (pattern.empty()) return TrackSize::single(TrackBreadth::auto_());
  const int n = static_cast<int>(pattern.size());
  if (index_from_explicit_start >= explicit_count) return pattern[(index_from_explicit_start - explicit_count) % n];
  return pattern[((index_from_explicit_start % n) + n) % n];
}

// The container's size in one axis. min_inner and max_inner are the outer min and max minus the
// inset, and gap is resolved against inner.
struct AxisSpace {
  OptF inner;
  OptF min_inner;
  OptF max_inner;
  float gap = 0.0f;
};

// An in-flow child on its way to a grid area, in flow-relative terms (minor: columns in row flow).
struct Pending {
  NodeId id;
  // AxisPlacement results swapped into flow terms by resolve_placements, so the same placement
  // code serves row and column flow.
  AxisPlacement minor;
  AxisPlacement major;
  // The chosen start cells, in the same coordinates as AxisPlacement::start, so they can be
  // negative.
  int minor_start = 0;
  int major_start = 0;
  bool placed = false;
};

// What the placement steps share: the explicit tracks, the children to place, the extent of the grid in
// flow-relative lines (which grows as items are placed) and the cells taken.
struct Placement {
  Solver& solver;
  const Style& style;
  // Templates of the columns and rows, expanded with their auto repetitions counted.
  ExplicitTracks ec{};
  ExplicitTracks er{};
  // Column flow makes rows the minor axis, so auto-placement fills each column before moving to
  // the next.
  bool column_flow = false;
  std::vector<Pending> pending{};
  // Extent of the grid in flow-relative lines: the mins are 0 or negative and the maxes are at
  // least the explicit counts. Only major_max grows during placement.
  int minor_min = 0;
  int minor_max = 0;
  int major_min = 0;
  int major_max = 0;
  // Replaced in resolve_placements once the minor extent is known; that has to happen before place
  // or free is called.
  Occupancy occupancy{0};

  // Converts flow-relative coordinates to occupancy indices by subtracting the mins. It widens
  // major_max so the grid grows by the rows that auto-placed items take.
  void place(Pending& p, int major, int minor) {
    p.major_start = major;
    p.minor_start = minor;
    p.placed = true;
    occupancy.mark(major - major_min, minor - minor_min, p.major.span, p.minor.span);
    major_max = std::max(major_max, major + p.major.span);
  }
  bool free(const Pending& p, int major, int minor) const {
    return occupancy.free(major - major_min, minor - minor_min, p.major.span, p.minor.span);
  }
};

// Resolves each in-flow child's lines and widens the grid to every definite line and every span.
void resolve_placements(Placement& pl, NodeId id) {
  const int explicit_cols = static_cast<int>(pl.ec.tracks.size());
  const int explicit_rows = static_cast<int>(pl.er.tracks.size());
  // The grid starts as the explicit grid in flow terms and widens from there.
  pl.minor_max = pl.column_flow ? explicit_rows : explicit_cols;
  pl.major_max = pl.column_flow ? explicit_cols : explicit_rows;
  for (NodeId child : pl.solver.node(id).children) {
    const Style& cs = pl.solver.style(child);
    if (!Solver::in_flow(cs)) continue;
    const AxisPlacement col = resolve_placement(cs.grid_column_start, cs.grid_column_end, explicit_cols);
    const AxisPlacement row = resolve_placement(cs.grid_row_start, cs.grid_row_end, explicit_rows);
    // Pending's aggregate order is id, minor, major; column flow swaps which axis becomes minor.
    Pending p{child, pl.column_flow ? row : col, pl.column_flow ? col : row};
    if (p.minor.definite) {
      pl.minor_min = std::min(pl.minor_min, p.minor.start);
      pl.minor_max = std::max(pl.minor_max, p.minor.start + p.minor.span);
    } else {
      // An auto minor position still needs its span to fit between minor_min and minor_max, since
      // the minor extent is fixed once placing begins.
      pl.minor_max = std::max(pl.minor_max, pl.minor_min + p.minor.span);
    }
    // Only definite major lines widen the major range here; auto-placement adds major lines later
    // through place.
    if (p.major.definite) {
      pl.major_min = std::min(pl.major_min, p.major.start);
      pl.major_max = std::max(pl.major_max, p.major.start + p.major.span);
    }
    pl.pending.push_back(p);
  }
  // Auto-placed items spanning more tracks than there are widen the grid.
  for (const Pending& p : pl.pending) {
    if (!p.minor.definite) pl.minor_max = std::max(pl.minor_max, pl.minor_min + p.minor.span);
  }
  // Sized to the final minor extent.
  pl.occupancy = Occupancy(pl.minor_max - pl.minor_min);
}

// Items fixed in both axes take their cells first.
void place_fixed_items(Placement& pl) {
  // Items with both axes given go first, so the later steps route around them.
  for (Pending& p : pl.pending) {
    if (p.minor.definite && p.major.definite) pl.place(p, p.major.start, p.minor.start);
  }
}

// Items locked to a row (in row flow), each after the earlier ones of that row.
void place_locked_items(Placement& pl) {
  // Pairs of major line and the next minor position after an item placed on that line.
  std::vector<std::pair<int, int>> row_cursors;
  for (Pending& p : pl.pending) {
    if (p.placed || !p.major.definite) continue;
    int cursor = pl.minor_min;
    // The furthest cursor recorded for this major line is taken, so items locked to the same line
    // follow each other in document order.
    for (const auto& [major, c] : row_cursors) {
      if (major == p.major.start) cursor = std::max(cursor, c);
    }
    while (cursor + p.minor.span <= pl.minor_max && !pl.free(p, p.major.start, cursor)) ++cursor;
    if (cursor + p.minor.span > pl.minor_max) cursor = pl.minor_max - p.minor.span;
    pl.place(p, p.major.start, cursor);
    row_cursors.emplace_back(p.major.start, cursor + p.minor.span);
  }
}

// The rest with the auto-placement cursor, which only moves forward.
void place_auto_items(Placement& pl) {
  // One cursor for all remaining items, which never moves back (sparse packing).
  int cursor_major = pl.major_min;
  int cursor_minor = pl.minor_min;
  for (Pending& p : pl.pending) {
    if (p.placed) continue;
    // Minor position given, major left to auto: if that position lies behind the cursor the item
    // moves to the next major line, and then further down until its cells are free.
    if (p.minor.definite) {
      if (p.minor.start < cursor_minor) ++cursor_major;
      cursor_minor = p.minor.start;
      while (!pl.free(p, cursor_major, cursor_minor)) ++cursor_major;
    } else {
      // Fully auto: the cursor scans along the minor axis and wraps to the next major line. The
      // loop ends because major lines beyond the occupied ones are free and the minor extent is at
      // least the span.
      for (;;) {
        if (cursor_minor + p.minor.span > pl.minor_max) {
          ++cursor_major;
          cursor_minor = pl.minor_min;
          continue;
        }
        if (pl.free(p, cursor_major, cursor_minor)) break;
        ++cursor_minor;
      }
    }
    pl.place(p, cursor_major, cursor_minor);
    // The next item starts its search after this one.
    cursor_minor += p.minor.span;
  }
}

// Tracks for lines [lo, hi): explicit ones from the template, implicit ones from the auto pattern.
void make_tracks(std::vector<Track>& out, const ExplicitTracks& ex, const std::vector<TrackSize>& pattern, int lo,
                 int hi, OptF inner) {
  // Emits hi - lo tracks; out[0] is the track at flow line lo.
  const int explicit_count = static_cast<int>(ex.tracks.size());
  for (int i = lo; i < hi; ++i) {
    Track t;
    // Indices inside the explicit grid take template tracks; those before or after it take
    // implicit ones.
    const TrackSize raw = (i >= 0 && i < explicit_count) ? ex.tracks[i] : implicit_track(pattern, i, explicit_count);
    t.raw = raw;
    // raw is kept so size_rows can resolve the row percentages again once the height is known.
    t.fn = resolve_track(raw, inner);
    out.push_back(t);
  }
}

// A placed child as a grid item: its track ranges counted from the grid's first track, and its alignment.
GridItem make_grid_item(const Placement& pl, const Pending& p, int col_min, int row_min) {
  GridItem it;
  it.id = p.id;
  const int cs0 = pl.column_flow ? p.major_start : p.minor_start;
  const int cspan = pl.column_flow ? p.major.span : p.minor.span;
  const int rs0 = pl.column_flow ? p.minor_start : p.major_start;
  const int rspan = pl.column_flow ? p.minor.span : p.major.span;
  // Subtracting the grid's first line turns flow-relative starts into 0-based indices into the
  // track vectors.
  it.c0 = cs0 - col_min;
  it.c1 = it.c0 + cspan;
  it.r0 = rs0 - row_min;
  it.r1 = it.r0 + rspan;
  const Style& cs = pl.solver.style(p.id);
  it.scroll = is_scroll_container(cs);
  // Same defaulting as flex items: Auto defers to the container, and Normal or Auto means Stretch.
  Align a = cs.align_self == Align::Auto ? pl.style.align_items : cs.align_self;
  if (a == Align::Normal || a == Align::Auto) a = Align::Stretch;
  Align j = cs.justify_self == Align::Auto ? pl.style.justify_items : cs.justify_self;
  if (j == Align::Normal || j == Align::Auto) j = Align::Stretch;
  it.align = a;
  it.justify = j;
  return it;
}

// auto-fit: repeated tracks left without items collapse to nothing.
void collapse_empty_repeats(Grid& g, std::vector<Track>& tracks, const ExplicitTracks& ex, int lo, bool columns) {
  // Only auto-fit collapses tracks; auto-fill keeps empty repetitions.
  if (!ex.auto_fit) return;
  for (int i = ex.repeat_begin; i < ex.repeat_end; ++i) {
    // Converts a template index to a track index. With lo = -1, repetitions 0..3 map to tracks
    // 1..4.
    const int index = i - lo;
    if (index < 0 || index >= static_cast<int>(tracks.size())) continue;
    bool used = false;
    for (const GridItem& it : g.items) {
      const int a = columns ? it.c0 : it.r0;
      const int b = columns ? it.c1 : it.r1;
      // A track counts as used when any item's range in this axis covers it.
      if (index >= a && index < b) used = true;
    }
    tracks[index].collapsed = !used;
  }
}

// The grid's tracks and items once every child has its area.
Grid make_grid(const Placement& pl, const AxisSpace& col_space, const AxisSpace& row_space) {
  // Maps the flow-relative extents back to columns and rows.
  Grid g;
  const int col_min = pl.column_flow ? pl.major_min : pl.minor_min;
  const int col_max = pl.column_flow ? pl.major_max : pl.minor_max;
  const int row_min = pl.column_flow ? pl.minor_min : pl.major_min;
  const int row_max = pl.column_flow ? pl.minor_max : pl.major_max;
  make_tracks(g.cols, pl.ec, pl.style.grid_auto_columns, col_min, col_max, col_space.inner);
  make_tracks(g.rows, pl.er, pl.style.grid_auto_rows, row_min, row_max, row_space.inner);
  for (const Pending& p : pl.pending) g.items.push_back(make_grid_item(pl, p, col_min, row_min));
  // Collapsing needs the item ranges, so it runs after all items are made.
  collapse_empty_repeats(g, g.cols, pl.ec, col_min, true);
  collapse_empty_repeats(g, g.rows, pl.er, row_min, false);
  return g;
}

// Templates are expanded first, because placement needs the explicit counts. Then come fixed,
// locked and auto items, in that order, and only then are the tracks built.
Grid build_grid(Solver& solver, NodeId id, const AxisSpace& col_space, const AxisSpace& row_space) {
  const Style& s = solver.style(id);
  Placement pl{solver, s};
  // Each axis counts its auto repetitions from its own definite, maximum or minimum size.
  pl.ec = expand_template(s.grid_template_columns, col_space.inner, col_space.min_inner, col_space.max_inner,
                          col_space.gap);
  pl.er =
      expand_template(s.grid_template_rows, row_space.inner, row_space.min_inner, row_space.max_inner, row_space.gap);
  pl.column_flow = s.grid_auto_flow == GridAutoFlow::Column;
  resolve_placements(pl, id);
  place_fixed_items(pl);
  place_locked_items(pl);
  place_auto_items(pl);
  return make_grid(pl, col_space, row_space);
}

// Sum of gaps between the tracks of [a, b), skipping collapsed tracks.
float gaps_between(const std::vector<Track>& tracks, int a, int b, float gap) {
  // Only visible tracks are separated by gaps: 4 tracks with 1 collapsed and a 10px gap give 20.
  int visible = 0;
  for (int i = a; i < b; ++i) visible += tracks[i].collapsed ? 0 : 1;
  return visible > 1 ? gap * static_cast<float>(visible - 1) : 0.0f;
}

// Collapsed tracks add nothing, since their base stays 0.
float tracks_total(const std::vector<Track>& tracks, float gap) {
  float sum = 0.0f;
  for (const Track& t : tracks) sum += t.base;
  return sum + gaps_between(tracks, 0, static_cast<int>(tracks.size()), gap);
}

// Minimum is the minimum contribution (a min size, or the automatic minimum when that applies);
// MinContent and MaxContent are the intrinsic outer sizes.
enum class Contribution { Minimum, MinContent, MaxContent };

// The space tracks are sized in: a definite size, an intrinsic constraint, or an indefinite size (the rows
// of a grid whose height follows from its content), where tracks grow to their limits like under a
// max-content constraint but auto minimums still use the minimum contributions.
struct TrackSpace {
  enum class Mode { Definite, MinContent, MaxContent, Indefinite };
  // value is read only in Definite mode; other modes leave it at 0.
  Mode mode = Mode::Indefinite;
  float value = 0.0f;
  static TrackSpace definite(float v) { return {Mode::Definite, v}; }
  bool is_definite() const { return mode == Mode::Definite; }
};

// Sizes one axis of a Grid in place through a reference to its track vector, so the results are
// visible to the caller and running the sizer again starts over from initialise.
class TrackSizer {
 public:
  // min_inner and max_inner are read only by expand_flexible when the space is indefinite.
  TrackSizer(Solver& solver, Grid& grid, Axis axis, TrackSpace avail, float gap, OptF min_inner, OptF max_inner)
      : m_solver(solver),
        m_grid(grid),
        m_axis(axis),
        m_tracks(axis == Axis::Columns ? grid.cols : grid.rows),
        m_avail(avail),
        m_gap(gap),
        m_min_inner(min_inner),
        m_max_inner(max_inner) {}

  // The order matters. resolve_intrinsic leaves every limit finite, which maximise relies on;
  // flexible tracks are expanded after that; and auto tracks stretch last, only for normal or
  // stretch content alignment.
  void run(Align content_alignment) {
    initialise();
    resolve_intrinsic();
    maximise();
    expand_flexible();
    if (content_alignment == Align::Normal || content_alignment == Align::Stretch) stretch_auto();
  }

 private:
  int start(const GridItem& it) const { return m_axis == Axis::Columns ? it.c0 : it.r0; }
  int end(const GridItem& it) const { return m_axis == Axis::Columns ? it.c1 : it.r1; }

  // Whether any track in the item's range in this axis has an fr maximum.
  bool spans_flex(const GridItem& it) const {
    for (int i = start(it); i < end(it); ++i) {
      if (m_tracks[i].is_flex()) return true;
    }
    return false;
  }

  void initialise() {
    for (Track& t : m_tracks) {
      // Cleared because the same tracks can be sized twice (size_rows does so).
      t.infinitely_growable = false;
      if (t.collapsed) {
        t.base = 0.0f;
        t.limit = 0.0f;
        continue;
      }
      t.base = t.fn.min.kind == Kind::Px ? t.fn.min.value : 0.0f;
      t.limit = t.fn.max.kind == Kind::Px ? t.fn.max.value : INFINITY;
      // A maximum below the minimum is raised to it: minmax(100px, 50px) starts with base 100 and
      // limit 100.
      if (t.limit < t.base) t.limit = t.base;
    }
  }

  // Outer size an item contributes in this axis.
  float contribution(const GridItem& it, Contribution kind) {
    const Style& cs = m_solver.style(it.id);
    if (m_axis == Axis::Columns) return column_contribution(it, cs, kind);
    return row_contribution(it, cs, kind);
  }

  // Whether the automatic minimum size applies: not a scroll container, and spanning an auto-minimum
  // track without crossing a flexible one when it spans several.
  bool auto_minimum_applies(const GridItem& it) const {
    // Scroll containers get no automatic minimum, so their minimum contribution is just their
    // margins.
    if (it.scroll) return false;
    bool auto_min = false;
    for (int i = start(it); i < end(it); ++i) auto_min = auto_min || m_tracks[i].fn.min.kind == Kind::Auto;
    if (!auto_min) return false;
    // A single-track item qualifies on an auto-minimum track. A spanning item qualifies only if it
    // crosses no flexible track.
    return end(it) - start(it) == 1 || !spans_flex(it);
  }

  // A content-based minimum never exceeds an area made only of fixed-size tracks.
  float clamp_to_fixed_area(const GridItem& it, float size) const {
    // Example: two tracks with fixed maximums of 50 and 60 and a 10px gap cap the size at 120. Any
    // non-fixed maximum leaves the size unchanged.
    float sum = 0.0f;
    for (int i = start(it); i < end(it); ++i) {
      if (m_tracks[i].fn.max.kind != Kind::Px) return size;
      sum += m_tracks[i].fn.max.value;
    }
    return min_f(size, sum + gaps_between(m_tracks, start(it), end(it), m_gap));
  }

  float column_contribution(const GridItem& it, const Style& cs, Contribution kind) {
    // Intrinsic contributions, and every contribution of an item with a pixel width, come from
    // width_contribution; its flag asks for the min-content size for both MinContent and Minimum.
    if (kind != Contribution::Minimum || cs.width.unit == Length::Unit::Px) {
      return m_solver.width_contribution(it.id, kind == Contribution::MinContent || kind == Contribution::Minimum);
    }
    // Resolved without a percentage base, so percentage sizes give no value here.
    const BoxModel box = resolve_box(cs, std::nullopt);
    const BoxSizes sizes = resolve_sizes(cs, box, std::nullopt, std::nullopt);
    const float margins = it.margins.px.left + it.margins.px.right;
    if (sizes.min_width) return *sizes.min_width + margins;
    // A min-width that is not auto but gives no value here, or an item without an automatic
    // minimum, contributes only its margins.
    if (cs.min_width.unit != Length::Unit::Auto || !auto_minimum_applies(it)) return margins;
    // The automatic minimum is the min-content width, limited by max-width and then by a
    // fixed-size area.
    float content = m_solver.intrinsic_widths(it.id).min;
    if (sizes.max_width) content = min_f(content, *sizes.max_width);
    return clamp_to_fixed_area(it, content + margins);
  }

  float row_contribution(const GridItem& it, const Style& cs, Contribution kind) {
    SizeRequest req;
    // The item is measured at the width it was given in size_columns, inside its column area.
    req.known_w = it.width;
    req.avail_w = AvailableSpace::definite(it.area_w);
    req.cb_w = it.area_w;
    const float margins = it.margins.px.top + it.margins.px.bottom;
    // For intrinsic contributions the layout height is taken as both min- and max-content.
    if (kind != Contribution::Minimum || cs.height.unit == Length::Unit::Px) {
      return m_solver.size_of(it.id, req).height + margins;
    }
    // Percentages resolve against the area width; the height has no basis yet.
    const BoxModel box = resolve_box(cs, it.area_w);
    const BoxSizes sizes = resolve_sizes(cs, box, it.area_w, std::nullopt);
    if (sizes.min_height) return *sizes.min_height + margins;
    if (cs.min_height.unit != Length::Unit::Auto || !auto_minimum_applies(it)) return margins;
    // content_only measures the content and ignores the item's own height properties.
    req.content_only = true;
    float content = m_solver.size_of(it.id, req).height;
    if (sizes.max_height) content = min_f(content, *sizes.max_height);
    return clamp_to_fixed_area(it, content + margins);
  }

  bool under_constraint() const {
    return m_avail.mode == TrackSpace::Mode::MinContent || m_avail.mode == TrackSpace::Mode::MaxContent;
  }

  // The contribution that sizes an auto minimum: under an intrinsic constraint the min-content
  // contribution limited by a fixed maximum (but not below the minimum contribution), else the minimum
  // contribution.
  float auto_min_contribution(const GridItem& it, bool single_track_fixed_max, float fixed_max) {
    // Example under a constraint: min-content 200, fixed maximum 120 and minimum contribution 80
    // give max(min(200, 120), 80) = 120.
    if (!under_constraint()) return contribution(it, Contribution::Minimum);
    float c = contribution(it, Contribution::MinContent);
    if (single_track_fixed_max) c = max_f(min_f(c, fixed_max), contribution(it, Contribution::Minimum));
    return c;
  }

  void resolve_intrinsic() {
    // Items in a single non-flexible track.
    for (const GridItem& it : m_grid.items) {
      // This pass handles items in exactly one track; spanning items are handled by the groups
      // below.
      if (end(it) - start(it) != 1) continue;
      Track& t = m_tracks[start(it)];
      // Items in a flexible track are left to the flex group.
      if (t.collapsed || t.is_flex()) continue;
      switch (t.fn.min.kind) {
        case Kind::MinContent: t.base = max_f(t.base, contribution(it, Contribution::MinContent)); break;
        case Kind::MaxContent: t.base = max_f(t.base, contribution(it, Contribution::MaxContent)); break;
        case Kind::Auto:
          t.base = max_f(t.base, auto_min_contribution(it, t.fn.max.kind == Kind::Px, t.fn.max.value));
          break;
        default: break;
      }
      // The first item replaces an infinite limit outright: contributions of 40 and then 70 give
      // limits of 40 and then 70.
      if (t.fn.max.kind == Kind::MinContent) {
        const float c = contribution(it, Contribution::MinContent);
        t.limit = std::isinf(t.limit) ? c : max_f(t.limit, c);
      } else if (t.fn.max.kind == Kind::MaxContent || t.fn.max.kind == Kind::Auto) {
        const float c = contribution(it, Contribution::MaxContent);
        t.limit = std::isinf(t.limit) ? c : max_f(t.limit, c);
      }
    }
    // Limits are raised to base before spanning items are distributed, so room = limit - base is
    // never negative.
    for (Track& t : m_tracks) {
      if (!std::isinf(t.limit) && t.limit < t.base) t.limit = t.base;
    }

    // Items spanning several tracks, fewest tracks first, then every item crossing a flexible track.
    int max_span = 1;
    for (const GridItem& it : m_grid.items) max_span = std::max(max_span, end(it) - start(it));
    // Spans go from smallest to largest, so tracks grown for narrow items are already counted when
    // wider items are checked.
    for (int span = 2; span <= max_span; ++span) {
      std::vector<const GridItem*> group;
      for (const GridItem& it : m_grid.items) {
        if (end(it) - start(it) == span && !spans_flex(it)) group.push_back(&it);
      }
      if (!group.empty()) distribute_group(group, false);
    }
    // Every item crossing a flexible track, single-track ones included, goes into one group that
    // grows only flexible tracks.
    std::vector<const GridItem*> flex_group;
    for (const GridItem& it : m_grid.items) {
      if (spans_flex(it)) flex_group.push_back(&it);
    }
    if (!flex_group.empty()) distribute_group(flex_group, true);

    // After this loop every limit is finite, which maximise and the later steps rely on.
    for (Track& t : m_tracks) {
      if (std::isinf(t.limit)) t.limit = t.base;
    }
  }

  // Which size a distribution grows: the base size or the growth limit.
  enum class Target { Base, Limit };

  // Grows the affected tracks of each item of a group so that the item's contribution fits.
  void distribute_group(const std::vector<const GridItem*>& group, bool flex_only) {
    // Wraps each step's predicate so collapsed tracks are never affected and, for the flex group,
    // only flexible tracks are.
    auto affected_for = [&](auto predicate) {
      return [this, flex_only, predicate](const Track& t) {
        if (t.collapsed) return false;
        if (flex_only && !t.is_flex()) return false;
        return predicate(t);
      };
    };
    const bool max_content_constraint = m_avail.mode == TrackSpace::Mode::MaxContent;
    // Intrinsic minimums.
    distribute(
        group, Target::Base, affected_for([](const Track& t) { return t.min_intrinsic(); }),
        [&](const GridItem& it) {
          // Under an intrinsic constraint intrinsic minimums use the min-content contribution;
          // otherwise they use the minimum contribution.
          return under_constraint() ? contribution(it, Contribution::MinContent)
                                    : contribution(it, Contribution::Minimum);
        },
        Contribution::Minimum);
    // Content-based minimums.
    distribute(
        group, Target::Base, affected_for([](const Track& t) {
          return t.fn.min.kind == Kind::MinContent || t.fn.min.kind == Kind::MaxContent;
        }),
        [&](const GridItem& it) { return contribution(it, Contribution::MinContent); }, Contribution::MinContent);
    // Max-content minimums.
    distribute(
        group, Target::Base, affected_for([&](const Track& t) {
          // Under a max-content constraint, auto minimums are also sized by the max-content
          // contribution.
          return t.fn.min.kind == Kind::MaxContent || (max_content_constraint && t.fn.min.kind == Kind::Auto);
        }),
        [&](const GridItem& it) { return contribution(it, Contribution::MaxContent); }, Contribution::MaxContent);
    // Bases may have grown past finite limits; limits are raised before the limit steps read them.
    for (Track& t : m_tracks) {
      if (!std::isinf(t.limit) && t.limit < t.base) t.limit = t.base;
    }
    // The flex group grows only base sizes.
    if (flex_only) return;
    // Intrinsic maximums.
    distribute(
        group, Target::Limit, affected_for([](const Track& t) { return t.max_intrinsic(); }),
        [&](const GridItem& it) { return contribution(it, Contribution::MinContent); }, Contribution::MinContent);
    // Max-content maximums.
    distribute(
        group, Target::Limit,
        affected_for([](const Track& t) { return t.fn.max.kind == Kind::MaxContent || t.fn.max.kind == Kind::Auto; }),
        [&](const GridItem& it) { return contribution(it, Contribution::MaxContent); }, Contribution::MaxContent);
  }

  template <typename Affected, typename Size>
  void distribute(const std::vector<const GridItem*>& group, Target target, Affected affected, Size size_of_item,
                  Contribution kind) {
    // planned is shared by the whole group, so items of the same group do not add their shares
    // together.
    for (Track& t : m_tracks) t.planned = 0.0f;
    bool any = false;
    for (const GridItem* it : group) {
      std::vector<int> tracks;
      float current = 0.0f;
      for (int i = start(*it); i < end(*it); ++i) {
        const Track& t = m_tracks[i];
        // The size already covered by the item's tracks; an infinite limit counts as the base.
        current += target == Target::Base ? t.base : (std::isinf(t.limit) ? t.base : t.limit);
        if (affected(t)) tracks.push_back(i);
      }
      if (tracks.empty()) continue;
      // Example: an item contributing 250 over tracks with bases 50 and 60 and a 10px gap needs
      // 250 - 110 - 10 = 130 more.
      const float space = size_of_item(*it) - current - gaps_between(m_tracks, start(*it), end(*it), m_gap);
      if (space <= 0.0f) continue;
      any = true;
      // incurred is reset for each item, so each item's share is worked out alone.
      for (int i : tracks) m_tracks[i].incurred = 0.0f;
      auto affected_size = [&](const Track& t) {
        return target == Target::Base ? t.base : (std::isinf(t.limit) ? t.base : t.limit);
      };
      // For bases the cap is the limit. For limits it is the finite limit, unless the track was
      // made infinitely growable, in which case it is uncapped.
      auto cap = [&](const Track& t) {
        if (target == Target::Base) return t.limit;
        return (!std::isinf(t.limit) && !t.infinitely_growable) ? t.limit : INFINITY;
      };
      float remaining = space;
      // Up to the limits first.
      std::vector<int> open = tracks;
      // Equal shares go round, and tracks that reach their cap drop out. With 130 to give and
      // rooms of 30 and unlimited, the first round gives 30 and 65 and the second gives the
      // remaining 35 to the second track.
      while (remaining > EPSILON && !open.empty()) {
        const float share = remaining / static_cast<float>(open.size());
        std::vector<int> still_open;
        for (int i : open) {
          Track& t = m_tracks[i];
          const float room = cap(t) - affected_size(t) - t.incurred;
          const float add = min_f(share, max_f(0.0f, room));
          t.incurred += add;
          remaining -= add;
          if (room - add > EPSILON) still_open.push_back(i);
        }
        open = std::move(still_open);
      }
      // Then beyond them, to the tracks whose maximum can absorb it.
      if (remaining > EPSILON) {
        std::vector<int> beyond;
        for (int i : tracks) {
          const Track& t = m_tracks[i];
          bool ok = false;
          if (target == Target::Limit) {
            ok = true;
          } else if (kind == Contribution::MaxContent) {
            ok = t.fn.max.kind == Kind::MaxContent || t.fn.max.kind == Kind::Auto;
          } else {
            // For other base contributions, tracks with an intrinsic maximum take the excess.
            ok = t.max_intrinsic();
          }
          if (ok) beyond.push_back(i);
        }
        // When no track qualifies, every affected track takes the excess equally.
        if (beyond.empty()) beyond = tracks;
        const float share = remaining / static_cast<float>(beyond.size());
        for (int i : beyond) m_tracks[i].incurred += share;
      }
      // The group's plan keeps each track's largest share over its items.
      for (int i : tracks) m_tracks[i].planned = max_f(m_tracks[i].planned, m_tracks[i].incurred);
    }
    if (!any) return;
    for (Track& t : m_tracks) {
      if (t.planned <= 0.0f) {
        continue;
      }
      if (target == Target::Base) {
        t.base += t.planned;
      } else if (std::isinf(t.limit)) {
        t.limit = t.base + t.planned;
        t.infinitely_growable = true;
      } else {
        t.limit += t.planned;
      }
    }
  }

  // Meaningful only for a definite space; in the other modes value is 0.
  float free_space() const { return m_avail.value - tracks_total(m_tracks, m_gap); }

  void maximise() {
    // Without a definite size, every track grows straight to its limit.
    if (m_avail.mode == TrackSpace::Mode::MaxContent || m_avail.mode == TrackSpace::Mode::Indefinite) {
      for (Track& t : m_tracks) t.base = max_f(t.base, t.limit);
      return;
    }
    // Under a min-content constraint tracks stay at their base sizes.
    if (!m_avail.is_definite()) return;
    float remaining = free_space();
    std::vector<Track*> open;
    for (Track& t : m_tracks) {
      if (!t.collapsed && t.limit > t.base) open.push_back(&t);
    }
    // Free space is shared equally until it runs out or every track reaches its limit; when there
    // is no free space left, nothing grows.
    while (remaining > EPSILON && !open.empty()) {
      const float share = remaining / static_cast<float>(open.size());
      std::vector<Track*> still_open;
      for (Track* t : open) {
        const float add = min_f(share, t->limit - t->base);
        t->base += add;
        remaining -= add;
        if (t->limit - t->base > EPSILON) still_open.push_back(t);
      }
      open = std::move(still_open);
    }
  }

  // The size of 1fr when the flexible tracks among [a, b) share space.
  float find_fr_size(int a, int b, float space) const {
    // Tracks whose base exceeds their fr share are treated as inflexible and the share is worked
    // out again. Each round either marks a track or returns, so it settles.
    std::vector<char> inflexible(m_tracks.size(), 0);
    for (;;) {
      float leftover = space;
      float factors = 0.0f;
      for (int i = a; i < b; ++i) {
        const Track& t = m_tracks[i];
        if (t.collapsed) continue;
        if (t.is_flex() && !inflexible[i]) {
          factors += t.fn.max.value;
        } else {
          // Non-flexible tracks, and flexible ones treated as inflexible, take their base out of
          // the space.
          leftover -= t.base;
        }
      }
      // A factor sum below 1 counts as 1. Example: space 300 with 1fr (base 0) and 2fr (base 250):
      // 300 / 3 = 100, but 250 > 200, so 2fr drops out; then 50 / 1 = 50 is the result.
      const float hypothetical = leftover / max_f(factors, 1.0f);
      bool changed = false;
      for (int i = a; i < b; ++i) {
        const Track& t = m_tracks[i];
        if (t.collapsed || !t.is_flex() || inflexible[i]) continue;
        if (t.base > hypothetical * t.fn.max.value) {
          inflexible[i] = 1;
          changed = true;
        }
      }
      if (!changed) return max_f(0.0f, hypothetical);
    }
  }

  void apply_fr(float fraction) {
    for (Track& t : m_tracks) {
      // A flexible track never shrinks below its base: in the example the 1fr track becomes 50 and
      // the 2fr track stays 250.
      if (!t.collapsed && t.is_flex()) t.base = max_f(t.base, fraction * t.fn.max.value);
    }
  }

  void expand_flexible() {
    bool any_flex = false;
    for (const Track& t : m_tracks) any_flex = any_flex || (t.is_flex() && !t.collapsed);
    // Under a min-content constraint flexible tracks keep their bases.
    if (!any_flex || m_avail.mode == TrackSpace::Mode::MinContent) return;
    const int n = static_cast<int>(m_tracks.size());
    const float gaps = gaps_between(m_tracks, 0, n, m_gap);
    // In a definite space the free space left after the gaps decides the fr size.
    if (m_avail.is_definite()) {
      apply_fr(find_fr_size(0, n, m_avail.value - gaps));
      return;
    }
    float fraction = 0.0f;
    for (const Track& t : m_tracks) {
      if (t.collapsed || !t.is_flex()) continue;
      // Without a definite space, each flexible track's base per fr is a candidate; factors of 1
      // or less use the base as it is.
      fraction = max_f(fraction, t.fn.max.value > 1.0f ? t.base / t.fn.max.value : t.base);
    }
    // Each item crossing flexible tracks also proposes the fr size that lets its max-content
    // contribution fit its span.
    for (const GridItem& it : m_grid.items) {
      if (!spans_flex(it)) continue;
      const float space =
          contribution(it, Contribution::MaxContent) - gaps_between(m_tracks, start(it), end(it), m_gap);
      fraction = max_f(fraction, find_fr_size(start(it), end(it), space));
    }
    // Respect the container's min and max size when the fractions would break them.
    std::vector<float> saved;
    for (const Track& t : m_tracks) saved.push_back(t.base);
    apply_fr(fraction);
    const float total = tracks_total(m_tracks, m_gap);
    OptF redo;
    // When the total breaks the container's minimum or maximum size, the fr size is worked out
    // again in that size; the maximum is checked second, so it wins when both are broken.
    if (m_min_inner && total < *m_min_inner) redo = *m_min_inner;
    if (m_max_inner && total > *m_max_inner) redo = *m_max_inner;
    if (redo) {
      for (std::size_t i = 0; i < saved.size(); ++i) m_tracks[i].base = saved[i];
      apply_fr(find_fr_size(0, n, *redo - gaps));
    }
  }

  void stretch_auto() {
    // Only a definite space has free space to give; example: 90px free over 3 auto-maximum tracks
    // adds 30 to each.
    if (!m_avail.is_definite()) return;
    const float space = free_space();
    if (space <= EPSILON) return;
    std::size_t count = 0;
    for (const Track& t : m_tracks) count += (!t.collapsed && t.fn.max.kind == Kind::Auto) ? 1 : 0;
    if (count == 0) return;
    const float share = space / static_cast<float>(count);
    for (Track& t : m_tracks) {
      if (!t.collapsed && t.fn.max.kind == Kind::Auto) t.base += share;
    }
  }

  Solver& m_solver;
  Grid& m_grid;
  Axis m_axis;
  std::vector<Track>& m_tracks;
  TrackSpace m_avail;
  float m_gap;
  OptF m_min_inner;
  OptF m_max_inner;
};

// Positions tracks along the axis, distributing the free space by the content alignment.
void position_tracks(std::vector<Track>& tracks, float inner, float gap, Align alignment) {
  // Collapsed tracks are not counted, so they take no share of the distributed space.
  std::size_t visible = 0;
  for (const Track& t : tracks) visible += t.collapsed ? 0 : 1;
  const float free_space = inner - tracks_total(tracks, gap);
  float offset = 0.0f;
  float between = 0.0f;
  // distribute_free_space leaves Start and End to the caller: End becomes FlexEnd, and Start falls
  // to its default of offset 0.
  detail::distribute_free_space(alignment == Align::End ? Align::FlexEnd : alignment, free_space, visible, offset,
                                between);
  float cursor = offset;
  bool first = true;
  for (Track& t : tracks) {
    // A collapsed track sits at the cursor and adds no gap.
    if (t.collapsed) {
      t.pos = cursor;
      continue;
    }
    // A gap and the distributed space go before each visible track after the first: 60px free over
    // 3 tracks with SpaceBetween adds 30 each time.
    if (!first) cursor += gap + between;
    first = false;
    t.pos = cursor;
    cursor += t.base;
  }
}

// Start and size of the area over tracks [a, b).
std::pair<float, float> area_of(const std::vector<Track>& tracks, int a, int b) {
  // Needs b > a. The size runs from the first track's start to the last track's end, so it
  // includes the gaps: tracks at 0 (size 100) and 110 (size 50) give (0, 160).
  const float begin = tracks[a].pos;
  const float last_end = tracks[b - 1].pos + tracks[b - 1].base;
  return {begin, max_f(0.0f, last_end - begin)};
}

AxisSpace axis_space(const Length& gap, OptF inner, OptF min_outer, OptF max_outer, float inset) {
  AxisSpace a;
  a.inner = inner;
  // Min and max sizes are turned into inner sizes, never below 0.
  if (min_outer) a.min_inner = max_f(0.0f, *min_outer - inset);
  if (max_outer) a.max_inner = max_f(0.0f, *max_outer - inset);
  a.gap = resolve_or_zero(gap, inner);
  return a;
}

// Width of an item inside its area: its own width, the stretched area width, or shrink-to-fit.
float item_width_in_area(Solver& solver, GridItem& it, float area_w) {
  // Percentages resolve against the area width; the height has no basis.
  const Style& cs = solver.style(it.id);
  const BoxModel box = resolve_box(cs, area_w);
  const BoxSizes sizes = resolve_sizes(cs, box, area_w, std::nullopt);
  const ResolvedMargins& m = it.margins;
  const float room = area_w - m.px.left - m.px.right;
  float w = 0.0f;
  if (sizes.width) {
    w = *sizes.width;
  } else if (it.justify == Align::Stretch && !m.auto_left && !m.auto_right) {
    w = room;
  } else {
    // Otherwise the item shrinks to fit, using the room left after the margins.
    w = fit_content(solver.intrinsic_widths(it.id), room);
  }
  // The result stays within min/max width and is never below the item's padding and border.
  return max_f(clamp_size(w, sizes.min_width, sizes.max_width), box.pb_w());
}

}  // namespace

IntrinsicWidths Solver::grid_intrinsic(NodeId id, const BoxModel& box) {
  const Style& s = style(id);
  const BoxSizes sizes = resolve_sizes(s, box, std::nullopt, std::nullopt);
  const AxisSpace cols = axis_space(s.column_gap, std::nullopt, sizes.min_width, sizes.max_width, box.inset_w());
  const AxisSpace rows = axis_space(s.row_gap, std::nullopt, sizes.min_height, sizes.max_height, box.inset_h());
  IntrinsicWidths r;
  // Each pass builds a fresh grid, because the sizer changes the tracks in place.
  for (int pass = 0; pass < 2; ++pass) {
    Grid g = build_grid(*this, id, cols, rows);
    // Margins resolve without a percentage base, since the container's width is what is being
    // worked out.
    for (GridItem& it : g.items) it.margins = resolve_margins(style(it.id), std::nullopt);
    // Pass 0 gives the min-content width and pass 1 the max-content width; the rows are never
    // sized.
    const TrackSpace avail{pass == 0 ? TrackSpace::Mode::MinContent : TrackSpace::Mode::MaxContent, 0.0f};
    TrackSizer(*this, g, Axis::Columns, avail, cols.gap, std::nullopt, std::nullopt).run(Align::Start);
    (pass == 0 ? r.min : r.max) = tracks_total(g.cols, cols.gap);
  }
  return r;
}

namespace {

// What the grid layout steps share once the container's width is settled.
struct GridContext {
  Solver& solver;
  const Style& style;
  const ContainerInput& in;
  const BoxModel& box;
  float inner_w = 0.0f;
  OptF inner_h{};
  AxisSpace col_space{};
  AxisSpace row_space{};
  Grid grid{};
  // height is the container's outer height; final_inner_h is the inner height the rows are finally
  // positioned in.
  float height = 0.0f;
  float final_inner_h = 0.0f;
};

// Columns are sized in the container's width and positioned; each item then knows its width.
void size_columns(GridContext& c) {
  Grid& g = c.grid;
  // Columns are sized in a definite width, so the sizer never needs the min/max sizes there.
  TrackSizer(c.solver, g, Axis::Columns, TrackSpace::definite(c.inner_w), c.col_space.gap, std::nullopt, std::nullopt)
      .run(c.style.justify_content);
  // Positions must be known before area_of can measure the item areas.
  position_tracks(g.cols, c.inner_w, c.col_space.gap, c.style.justify_content);
  for (GridItem& it : g.items) {
    // The area widths, and the widths worked out from them, are what row contributions lay items
    // out at.
    it.area_w = area_of(g.cols, it.c0, it.c1).second;
    it.width = item_width_in_area(c.solver, it, it.area_w);
  }
}

// Rows are sized in the container's height, or decide it; once the height is known the rows are sized
// again in it, so percentages resolve against it and flexible rows share it.
void size_rows(GridContext& c) {
  Grid& g = c.grid;
  // A default TrackSpace is Indefinite: the rows then decide the height.
  const TrackSpace row_avail = c.inner_h ? TrackSpace::definite(*c.inner_h) : TrackSpace{};
  TrackSizer(c.solver, g, Axis::Rows, row_avail, c.row_space.gap, c.row_space.min_inner, c.row_space.max_inner)
      .run(c.style.align_content);
  // With a given height, the first run was already definite and nothing is repeated.
  if (c.in.height) {
    c.height = *c.in.height;
    c.final_inner_h = *c.inner_h;
    return;
  }
  const float content = tracks_total(g.rows, c.row_space.gap);
  // The content height is clamped by the container's min/max height and is never below its padding
  // and border.
  c.height = max_f(clamp_size(content + c.box.inset_h(), c.in.min_height, c.in.max_height), c.box.pb_h());
  c.final_inner_h = max_f(0.0f, c.height - c.box.inset_h());
  // A measuring pass only needs the height.
  if (!c.in.perform) return;
  // Percentages are resolved again against the final height and the rows sized again as definite,
  // which also lets flexible rows share that height; initialise resets the earlier sizes first.
  for (Track& t : g.rows) t.fn = resolve_track(t.raw, c.final_inner_h);
  TrackSizer(c.solver, g, Axis::Rows, TrackSpace::definite(c.final_inner_h), c.row_space.gap, std::nullopt,
             std::nullopt)
      .run(c.style.align_content);
}

// Where a box of the given size starts inside its area in one axis: auto margins take the free space,
// else the self-alignment places it.
float align_in_area(float area_start, float area_size, float size, float& m_start, float m_end, bool auto_start,
                    bool auto_end, Align a) {
  // m_start is updated by reference so the caller sees the auto margin's share; m_end is left
  // unchanged.
  const float free_space = area_size - size - m_start - m_end;
  if (auto_start || auto_end) {
    const float share = max_f(0.0f, free_space);
    // Example: an area of 200, a size of 100, zero margins and both margins auto give m_start =
    // 50.
    if (auto_start && auto_end) {
      m_start += share / 2.0f;
    } else if (auto_start) {
      m_start += share;
    }
    return area_start + m_start;
  }
  float offset = 0.0f;
  // End places the box at the end of the area. A box larger than its area then starts before the
  // area; Stretch and Start add no offset.
  if (a == Align::End || a == Align::FlexEnd) offset = free_space;
  if (a == Align::Center) offset = free_space / 2.0f;
  return area_start + m_start + offset;
}

// Lays an item out in its area (stretched in height unless it has one) and places it.
void place_grid_item(GridContext& c, GridItem& it, Overflow2D& overflow) {
  const Style& cs = c.solver.style(it.id);
  const auto [area_x, area_w] = area_of(c.grid.cols, it.c0, it.c1);
  const auto [area_y, area_h] = area_of(c.grid.rows, it.r0, it.r1);
  const BoxModel cbox = resolve_box(cs, area_w);
  // Percentages resolve against the item's area in both axes.
  const BoxSizes sizes = resolve_sizes(cs, cbox, area_w, area_h);
  ResolvedMargins m = it.margins;
  OptF h;
  if (sizes.height) {
    h = max_f(clamp_size(*sizes.height, sizes.min_height, sizes.max_height), cbox.pb_h());
  } else if (it.align == Align::Stretch && !m.auto_top && !m.auto_bottom) {
    h = max_f(clamp_size(area_h - m.px.top - m.px.bottom, sizes.min_height, sizes.max_height), cbox.pb_h());
  }
  SizeRequest req;
  req.known_w = it.width;
  req.known_h = h;
  req.avail_w = AvailableSpace::definite(area_w);
  req.avail_h = AvailableSpace::definite(area_h);
  req.cb_w = area_w;
  req.cb_h = area_h;
  // The size actually laid out is what alignment works with, since content can differ from the
  // requested size.
  const Size size = c.solver.lay_out(it.id, req);
  const float x =
      align_in_area(area_x, area_w, size.width, m.px.left, m.px.right, m.auto_left, m.auto_right, it.justify);
  const float y =
      align_in_area(area_y, area_h, size.height, m.px.top, m.px.bottom, m.auto_top, m.auto_bottom, it.align);
  Layout& l = c.solver.node(it.id).unrounded;
  l.x = c.box.content_x() + x;
  l.y = c.box.content_y() + y;
  // Overflow uses the margins after any auto share has been added.
  c.solver.add_overflow(it.id, m.px.right, m.px.bottom, overflow);
}

// Start, Stretch and any other value place the box at the start.
float self_alignment_fraction(Align v) {
  if (v == Align::End || v == Align::FlexEnd) return 1.0f;
  if (v == Align::Center) return 0.5f;
  return 0.0f;
}

// Hidden children are zeroed; absolutely positioned ones sit as the only item of an area spanning the
// padding box, aligned by their self-alignment.
void place_grid_out_of_flow(GridContext& c, NodeId id, Overflow2D& overflow) {
  const Style& s = c.style;
  const BoxModel& box = c.box;
  for (NodeId child : c.solver.node(id).children) {
    const Style& cs = c.solver.style(child);
    if (cs.display == Display::None) {
      // Called only when performing layout, so hidden subtrees are zeroed here without checking
      // perform.
      c.solver.hide_subtree(child);
      continue;
    }
    if (cs.position != Position::Absolute) continue;
    const Align a = cs.align_self == Align::Auto ? s.align_items : cs.align_self;
    const Align j = cs.justify_self == Align::Auto ? s.justify_items : cs.justify_self;
    // The padding box: the outer size less the borders and gutter_x; the vertical size uses the
    // settled height.
    const float cb_w = c.in.width - box.border.left - box.border.right - box.gutter_x;
    const float cb_h = c.height - box.border.top - box.border.bottom - box.gutter_y;
    c.solver.lay_out_absolute(
        child, c.in.width, c.height, box,
        [&](Size size, const ResolvedMargins& m) {
          const float free_x = cb_w - size.width - m.px.left - m.px.right;
          const float free_y = cb_h - size.height - m.px.top - m.px.bottom;
          // Positions are measured from the container's border-box origin, starting at the padding
          // edge.
          return std::pair<float, float>{box.border.left + m.px.left + self_alignment_fraction(j) * free_x,
                                         box.border.top + m.px.top + self_alignment_fraction(a) * free_y};
        },
        overflow);
  }
}

}  // namespace

float Solver::grid_layout(NodeId id, const ContainerInput& in, const SizeRequest&, Overflow2D& overflow) {
  GridContext c{*this, style(id), in, in.box};
  // The container's width is settled before grid layout; its height may still be open.
  c.inner_w = max_f(0.0f, in.width - c.box.inset_w());
  c.inner_h = in.height ? OptF(max_f(0.0f, *in.height - c.box.inset_h())) : std::nullopt;
  c.col_space = axis_space(c.style.column_gap, c.inner_w, in.min_width, in.max_width, c.box.inset_w());
  c.row_space = axis_space(c.style.row_gap, c.inner_h, in.min_height, in.max_height, c.box.inset_h());
  // Placement depends only on the style and these spaces, so it runs once per layout.
  c.grid = build_grid(*this, id, c.col_space, c.row_space);
  // Margin percentages resolve against the inner width, and contributions need the margins, so
  // they are resolved before any sizing.
  for (GridItem& it : c.grid.items) it.margins = resolve_margins(style(it.id), c.inner_w);
  size_columns(c);
  size_rows(c);
  // A measuring pass returns the height without positioning rows or placing children.
  if (!in.perform) return c.height;
  // Rows are positioned in the final inner height, where align-content spreads any free space.
  position_tracks(c.grid.rows, c.final_inner_h, c.row_space.gap, c.style.align_content);
  for (GridItem& it : c.grid.items) place_grid_item(c, it, overflow);
  // Out-of-flow children come last, because their containing block needs the final height.
  place_grid_out_of_flow(c, id, overflow);
  return c.height;
}

}  // namespace zuno::layout
