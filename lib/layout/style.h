#pragma once
// Style and geometry values of the layout engine: the CSS-like properties a node carries (flexbox, grid and
// block layout, absolute positioning, overflow, box sizing) and the sizes the engine answers with.
// Plain values without behaviour; a node owns its Style by value. All lengths are logical pixels.

#include <cstdint>
#include <optional>
#include <vector>

namespace zuno::layout {

struct Size {
  float width = 0.0f;
  float height = 0.0f;
  bool operator==(const Size&) const = default;
};

// A CSS length: `auto`, a pixel value or a percentage (50 means 50%) of the containing block.
struct Length {
  enum class Unit : std::uint8_t { Auto, Px, Percent };
  Unit unit = Unit::Auto;
  float value = 0.0f;

  static constexpr Length auto_() { return {}; }
  static constexpr Length px(float v) { return {Unit::Px, v}; }
  static constexpr Length percent(float v) { return {Unit::Percent, v}; }
  constexpr bool is_auto() const { return unit == Unit::Auto; }
  bool operator==(const Length&) const = default;
};

template <typename T>
struct Edges {
  T left{};
  T right{};
  T top{};
  T bottom{};
  bool operator==(const Edges&) const = default;
};

// Space a node may take in one axis while it is sized: a definite pixel amount, or the min-content or
// max-content constraint of intrinsic sizing.
struct AvailableSpace {
  enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };
  Kind kind = Kind::MaxContent;
  float value = 0.0f;

  static constexpr AvailableSpace definite(float v) { return {Kind::Definite, v}; }
  static constexpr AvailableSpace min_content() { return {Kind::MinContent, 0.0f}; }
  static constexpr AvailableSpace max_content() { return {Kind::MaxContent, 0.0f}; }
  constexpr bool is_definite() const { return kind == Kind::Definite; }
  bool operator==(const AvailableSpace&) const = default;
};

enum class Display : std::uint8_t { Flex, Grid, Block, None };
enum class Position : std::uint8_t { Relative, Absolute };
enum class BoxSizing : std::uint8_t { BorderBox, ContentBox };
// A non-visible overflow makes the node a scroll container; Scroll also reserves a scroll bar gutter.
enum class Overflow : std::uint8_t { Visible, Hidden, Scroll };
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };
enum class GridAutoFlow : std::uint8_t { Row, Column };

// One enum for the alignment properties. `Auto` is meaningful for align-self and justify-self only; the
// distributed values (SpaceBetween, SpaceAround, SpaceEvenly) for align-content and justify-content only.
enum class Align : std::uint8_t {
  Auto,
  Normal,
  Start,
  End,
  FlexStart,
  FlexEnd,
  Center,
  Stretch,
  Baseline,
  SpaceBetween,
  SpaceAround,
  SpaceEvenly,
};

// One end of a grid track's sizing function.
struct TrackBreadth {
  enum class Kind : std::uint8_t { Px, Percent, Fr, Auto, MinContent, MaxContent };
  Kind kind = Kind::Auto;
  float value = 0.0f;

  static constexpr TrackBreadth px(float v) { return {Kind::Px, v}; }
  static constexpr TrackBreadth percent(float v) { return {Kind::Percent, v}; }
  static constexpr TrackBreadth fr(float v) { return {Kind::Fr, v}; }
  static constexpr TrackBreadth auto_() { return {}; }
  static constexpr TrackBreadth min_content() { return {Kind::MinContent, 0.0f}; }
  static constexpr TrackBreadth max_content() { return {Kind::MaxContent, 0.0f}; }
  bool operator==(const TrackBreadth&) const = default;
};

// A track sizing function: `minmax(min, max)`. A lone breadth b is minmax(b, b), except a lone flexible
// breadth, which is minmax(auto, b).
struct TrackSize {
  TrackBreadth min;
  TrackBreadth max;

  static constexpr TrackSize single(TrackBreadth b) {
    return {b.kind == TrackBreadth::Kind::Fr ? TrackBreadth::auto_() : b, b};
  }
  static constexpr TrackSize minmax(TrackBreadth lo, TrackBreadth hi) { return {lo, hi}; }
  bool operator==(const TrackSize&) const = default;
};

// One entry of grid-template-rows/columns: a single track, or repeat() of a track list a fixed number of
// times or as many times as fit (auto-fill; auto-fit also collapses the repeated tracks left empty).
struct TrackListEntry {
  enum class Repeat : std::uint8_t { None, Count, AutoFill, AutoFit };
  Repeat repeat = Repeat::None;
  int count = 1;
  std::vector<TrackSize> tracks;

  static TrackListEntry track(TrackSize t) { return {Repeat::None, 1, {t}}; }
  static TrackListEntry repeat_count(int n, std::vector<TrackSize> ts) { return {Repeat::Count, n, std::move(ts)}; }
  static TrackListEntry auto_fill(std::vector<TrackSize> ts) { return {Repeat::AutoFill, 0, std::move(ts)}; }
  static TrackListEntry auto_fit(std::vector<TrackSize> ts) { return {Repeat::AutoFit, 0, std::move(ts)}; }
  bool operator==(const TrackListEntry&) const = default;
};

// One end of a grid item's placement: `auto`, a line number (negative counts from the end of the explicit
// grid) or `span n`.
struct GridLine {
  enum class Kind : std::uint8_t { Auto, Line, Span };
  Kind kind = Kind::Auto;
  int value = 0;

  static constexpr GridLine auto_() { return {}; }
  static constexpr GridLine line(int n) { return {Kind::Line, n}; }
  static constexpr GridLine span(int n) { return {Kind::Span, n}; }
  bool operator==(const GridLine&) const = default;
};

struct Style {
  Display display = Display::Flex;
  Position position = Position::Relative;
  BoxSizing box_sizing = BoxSizing::BorderBox;
  Overflow overflow_x = Overflow::Visible;
  Overflow overflow_y = Overflow::Visible;
  float scrollbar_width = 15.0f;

  Length width;
  Length height;
  Length min_width;
  Length min_height;
  Length max_width;  // auto means none
  Length max_height;

  Edges<Length> margin{Length::px(0), Length::px(0), Length::px(0), Length::px(0)};
  Edges<Length> padding{Length::px(0), Length::px(0), Length::px(0), Length::px(0)};  // auto counts as 0
  Edges<Length> border{Length::px(0), Length::px(0), Length::px(0), Length::px(0)};   // auto counts as 0
  Edges<Length> inset;                                                                // absolute boxes only

  Length row_gap = Length::px(0);
  Length column_gap = Length::px(0);

  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  float flex_grow = 0.0f;
  float flex_shrink = 1.0f;
  Length flex_basis;  // auto: use width/height

  Align align_items = Align::Normal;
  Align align_self = Align::Auto;
  Align align_content = Align::Normal;
  Align justify_content = Align::Normal;
  Align justify_items = Align::Normal;  // grid
  Align justify_self = Align::Auto;     // grid

  std::vector<TrackListEntry> grid_template_columns;
  std::vector<TrackListEntry> grid_template_rows;
  std::vector<TrackSize> grid_auto_columns;  // empty: auto
  std::vector<TrackSize> grid_auto_rows;
  GridAutoFlow grid_auto_flow = GridAutoFlow::Row;
  GridLine grid_column_start;
  GridLine grid_column_end;
  GridLine grid_row_start;
  GridLine grid_row_end;

  bool operator==(const Style&) const = default;
};

}  // namespace zuno::layout
