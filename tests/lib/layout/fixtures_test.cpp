// Lays out the browser-measured fixtures (styles and the boxes Chrome gave them) and compares every node's
// rounded border box, and the scroll extent of scroll containers, within 1 px.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "lib/layout/layout_tree.h"
#include "support/test_support.h"

namespace {

using namespace zuno::layout;
using json = nlohmann::json;

// This is the absolute difference allowed for each compared value. The check uses a strict
// greater-than, so a value exactly 1 px off still passes.
constexpr float TOLERANCE = 1.0f;
// This path is relative to the shared data location and is read through read_shared_data.
constexpr const char* FIXTURES = "layout/taffy-fixtures.json";

// std::stof reads the leading number and stops at the suffix, so "12.5px" gives 12.5 and "50%"
// gives 50. The size > 2 check keeps a bare "px" out of stof. Any other text throws runtime_error,
// which propagates out of run_fixture.
Length parse_length(const std::string& text) {
  if (text == "auto" || text == "none") return Length::auto_();
  if (text.size() > 2 && text.compare(text.size() - 2, 2, "px") == 0) return Length::px(std::stof(text));
  if (!text.empty() && text.back() == '%') return Length::percent(std::stof(text));
  throw std::runtime_error("unknown length " + text);
}

// The table is built once. An unknown keyword makes map::at throw std::out_of_range.
Align parse_align(const std::string& t) {
  static const std::map<std::string, Align> table = {
      {"auto", Align::Auto},
      {"normal", Align::Normal},
      {"start", Align::Start},
      {"end", Align::End},
      {"flex-start", Align::FlexStart},
      {"flex-end", Align::FlexEnd},
      {"center", Align::Center},
      {"stretch", Align::Stretch},
      {"baseline", Align::Baseline},
      {"space-between", Align::SpaceBetween},
      {"space-around", Align::SpaceAround},
      {"space-evenly", Align::SpaceEvenly},
  };
  return table.at(t);
}

// Any value other than "hidden" or "scroll", including "auto", falls back to Visible.
Overflow parse_overflow(const std::string& t) {
  if (t == "hidden") return Overflow::Hidden;
  if (t == "scroll") return Overflow::Scroll;
  return Overflow::Visible;
}

// Keywords are tested before the suffix checks. A text matching none of the forms throws.
TrackBreadth parse_breadth(const std::string& t) {
  if (t == "auto") return TrackBreadth::auto_();
  if (t == "min-content") return TrackBreadth::min_content();
  if (t == "max-content") return TrackBreadth::max_content();
  if (t.size() > 2 && t.compare(t.size() - 2, 2, "fr") == 0) return TrackBreadth::fr(std::stof(t));
  if (t.size() > 2 && t.compare(t.size() - 2, 2, "px") == 0) return TrackBreadth::px(std::stof(t));
  if (!t.empty() && t.back() == '%') return TrackBreadth::percent(std::stof(t));
  throw std::runtime_error("unknown track breadth " + t);
}

// Splits a track list at top-level spaces: "40px repeat(2, 10px 1fr)" -> {"40px", "repeat(2, 10px 1fr)"}.
std::vector<std::string> split_top_level(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  // depth counts open parentheses, so spaces inside repeat() or minmax() do not split the text.
  // Runs of spaces produce no empty entries because an empty current is never pushed.
  int depth = 0;
  for (char c : text) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ' ' && depth == 0) {
      if (!current.empty()) out.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

// substr(7, size - 8) removes "minmax(" (7 characters) and the closing ")". For example,
// "minmax(10px, 1fr)" gives lo "10px" and hi " 1fr", and the loop then strips the leading spaces
// from hi.
TrackSize parse_track(const std::string& t) {
  if (t.rfind("minmax(", 0) == 0) {
    const std::string inner = t.substr(7, t.size() - 8);
    const auto comma = inner.find(',');
    std::string lo = inner.substr(0, comma);
    std::string hi = inner.substr(comma + 1);
    while (!hi.empty() && hi.front() == ' ') hi.erase(0, 1);
    return TrackSize::minmax(parse_breadth(lo), parse_breadth(hi));
  }
  return TrackSize::single(parse_breadth(t));
}

// A repeat() entry is taken apart the same way as minmax(). For example, "repeat(2, 10px 1fr)"
// gives count "2" and the text " 10px 1fr", which split_top_level turns into the tracks {10px,
// 1fr}. The count is either the keyword auto-fill or auto-fit, or a number read by stoi.
std::vector<TrackListEntry> parse_track_list(const std::string& text) {
  std::vector<TrackListEntry> out;
  if (text == "none") return out;
  for (const std::string& part : split_top_level(text)) {
    if (part.rfind("repeat(", 0) == 0) {
      const std::string inner = part.substr(7, part.size() - 8);
      const auto comma = inner.find(',');
      const std::string count = inner.substr(0, comma);
      std::vector<TrackSize> tracks;
      for (const std::string& t : split_top_level(inner.substr(comma + 1))) tracks.push_back(parse_track(t));
      if (count == "auto-fill") {
        out.push_back(TrackListEntry::auto_fill(tracks));
      } else if (count == "auto-fit") {
        out.push_back(TrackListEntry::auto_fit(tracks));
      } else {
        out.push_back(TrackListEntry::repeat_count(std::stoi(count), tracks));
      }
    } else {
      out.push_back(TrackListEntry::track(parse_track(part)));
    }
  }
  return out;
}

// Each key of the style object maps to one Style field. Non-string values become an empty v, so
// the numeric properties flexGrow and flexShrink read value directly. Enumerated properties fall
// back to a default for unrecognised text, but an unknown key throws, so a fixture using an
// unsupported property cannot pass unnoticed.
Style parse_style(const json& s) {
  Style st;
  for (const auto& [key, value] : s.items()) {
    const std::string v = value.is_string() ? value.get<std::string>() : std::string();
    if (key == "display") {
      st.display = v == "grid"    ? Display::Grid
                   : v == "block" ? Display::Block
                   : v == "none"  ? Display::None
                                  : Display::Flex;
    } else if (key == "position") {
      st.position = v == "absolute" ? Position::Absolute : Position::Relative;
    } else if (key == "flexDirection") {
      st.flex_direction = v == "column"           ? FlexDirection::Column
                          : v == "row-reverse"    ? FlexDirection::RowReverse
                          : v == "column-reverse" ? FlexDirection::ColumnReverse
                                                  : FlexDirection::Row;
    } else if (key == "flexWrap") {
      st.flex_wrap = v == "wrap" ? FlexWrap::Wrap : v == "wrap-reverse" ? FlexWrap::WrapReverse : FlexWrap::NoWrap;
    } else if (key == "flexGrow") {
      st.flex_grow = value.get<float>();
    } else if (key == "flexShrink") {
      st.flex_shrink = value.get<float>();
    } else if (key == "flexBasis") {
      st.flex_basis = parse_length(v);
    } else if (key == "width") {
      st.width = parse_length(v);
    } else if (key == "height") {
      st.height = parse_length(v);
    } else if (key == "minWidth") {
      st.min_width = parse_length(v);
    } else if (key == "minHeight") {
      st.min_height = parse_length(v);
    } else if (key == "maxWidth") {
      st.max_width = parse_length(v);
    } else if (key == "maxHeight") {
      st.max_height = parse_length(v);
    } else if (key == "paddingTop") {
      st.padding.top = parse_length(v);
    } else if (key == "paddingRight") {
      st.padding.right = parse_length(v);
    } else if (key == "paddingBottom") {
      st.padding.bottom = parse_length(v);
    } else if (key == "paddingLeft") {
      st.padding.left = parse_length(v);
    } else if (key == "rowGap") {
      st.row_gap = parse_length(v);
    } else if (key == "columnGap") {
      st.column_gap = parse_length(v);
    } else if (key == "top") {
      st.inset.top = parse_length(v);
    } else if (key == "right") {
      st.inset.right = parse_length(v);
    } else if (key == "bottom") {
      st.inset.bottom = parse_length(v);
    } else if (key == "left") {
      st.inset.left = parse_length(v);
    } else if (key == "overflowX") {
      st.overflow_x = parse_overflow(v);
    } else if (key == "overflowY") {
      st.overflow_y = parse_overflow(v);
    } else if (key == "alignItems") {
      st.align_items = parse_align(v);
    } else if (key == "alignSelf") {
      st.align_self = parse_align(v);
    } else if (key == "alignContent") {
      st.align_content = parse_align(v);
    } else if (key == "justifyContent") {
      st.justify_content = parse_align(v);
    } else if (key == "gridTemplateColumns") {
      st.grid_template_columns = parse_track_list(v);
    } else if (key == "gridTemplateRows") {
      st.grid_template_rows = parse_track_list(v);
    } else if (key == "gridAutoRows") {
      // gridAutoRows holds plain tracks without repeat(), so each space-separated part is appended
      // as one TrackSize.
      for (const std::string& t : split_top_level(v)) st.grid_auto_rows.push_back(parse_track(t));
    } else {
      throw std::runtime_error("unknown property " + key);
    }
  }
  return st;
}

// Viewport sizes are strings: one of the two keywords, or otherwise a number parsed by stof.
AvailableSpace parse_viewport(const json& v) {
  const std::string t = v.get<std::string>();
  if (t == "max-content") return AvailableSpace::max_content();
  if (t == "min-content") return AvailableSpace::min_content();
  return AvailableSpace::definite(std::stof(t));
}

// Nodes are recorded in pre-order, each parent before its children, so position in order is the
// node index used in diff messages. The stored json pointers point into the fixture data, which
// must outlive order. The children are created by the recursion before set_children attaches them.
NodeId build(LayoutTree& tree, const json& n, std::vector<std::pair<NodeId, const json*>>& order) {
  const NodeId id = tree.new_node(parse_style(n.at("style")));
  order.emplace_back(id, &n);
  std::vector<NodeId> children;
  for (const json& c : n.at("children")) children.push_back(build(tree, c, order));
  tree.set_children(id, children);
  return id;
}

// data is the whole fixture object, which holds root, viewport and each node's expected boxes.
struct Fixture {
  std::string id;
  std::string category;
  json data;
};

// The static vector is built on the first call and kept afterwards. An empty file text gives an
// empty set without a failure. A parse error is reported through ADD_FAILURE in whichever test
// calls first, and the set then keeps any fixtures pushed before the exception.
const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> all = [] {
    std::vector<Fixture> out;
    const std::string text = zuno::testing::read_shared_data(FIXTURES);
    if (text.empty()) return out;
    try {
      const json doc = json::parse(text);
      for (const json& f : doc.at("fixtures")) out.push_back({f.at("id"), f.at("category"), f});
    } catch (const json::exception& e) {
      ADD_FAILURE() << "fixture file unreadable: " << e.what();
    }
    return out;
  }();
  return all;
}

// Fixtures known to fail, with the reason, one "<id> <reason>" per line.
const std::map<std::string, std::string>& allow_list() {
  static const std::map<std::string, std::string> list = [] {
    std::map<std::string, std::string> out;
    // The list is read from the source tree, not from the shared data. If the file is missing,
    // getline fails at once and the list is empty.
    std::ifstream in(std::string(ZUNO_SOURCE_DIR) + "/tests/lib/layout/fixtures_allowlist.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const auto space = line.find(' ');
      // A line without a space maps the id to an empty reason. A repeated id keeps the reason from
      // its last line.
      out[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return out;
  }();
  return list;
}

// Lays out one fixture; answers an empty string when every box matches, else what differed.
std::string run_fixture(const Fixture& f) {
  LayoutTree tree;
  std::vector<std::pair<NodeId, const json*>> order;
  const NodeId root = build(tree, f.data.at("root"), order);
  const auto& vp = f.data.at("viewport");
  const auto result = tree.compute_layout(root, parse_viewport(vp.at("width")), parse_viewport(vp.at("height")));
  // A layout error is reported as the whole difference, and no boxes are compared.
  if (!result.has_value()) return "compute_layout failed: " + result.error().message();
  std::ostringstream diff;
  int index = 0;
  // index follows the pre-order of build, so node 0 is the root.
  for (const auto& [id, node] : order) {
    const Layout& l = tree.layout(id);
    const json& e = node->at("expected");
    // A key missing from expected is skipped, which lets a fixture omit values such as the scroll
    // extents. Every mismatch is appended, so one run reports all differing boxes.
    auto check = [&](const char* name, float actual) {
      if (!e.contains(name)) return;
      const float expected = e.at(name).get<float>();
      if (std::fabs(actual - expected) > TOLERANCE) {
        diff << " node " << index << " " << name << " " << actual << " (expected " << expected << ")";
      }
    };
    check("x", l.x);
    check("y", l.y);
    check("width", l.width);
    check("height", l.height);
    check("scrollWidth", l.scroll_width());
    check("scrollHeight", l.scroll_height());
    ++index;
  }
  return diff.str();
}

// Category names, found without parsing the whole file so that registering the tests stays cheap.
std::vector<std::string> category_names() {
  std::vector<std::string> names;
  const std::string text = zuno::testing::read_shared_data(FIXTURES);
  // This scans the raw text for the exact bytes "category": " with one space after the colon, so
  // it depends on how the file is formatted. Names are kept in first-seen order without
  // duplicates.
  const std::string key = "\"category\": \"";
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
    at += key.size();
    const std::string name = text.substr(at, text.find('"', at) - at);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  // The placeholder gives the parameterised suite at least one value. Its test skips when the data
  // is absent. If the data is present but no name was found, the placeholder test fails on the
  // count check.
  if (names.empty()) names.push_back("absent");
  return names;
}

// One test per category; each failing fixture is reported by its id with the boxes that differ.
class LayoutCategory : public ::testing::TestWithParam<std::string> {};

// An allow-listed fixture must still differ, so a fixture that starts passing flags its stale
// entry. Every other fixture must match. The count check catches a name found by the text scan
// that has no parsed fixture.
TEST_P(LayoutCategory, MatchesBrowser) {
  if (!zuno::testing::shared_data_available()) GTEST_SKIP() << "shared data absent";
  std::size_t count = 0;
  for (const Fixture& f : fixtures()) {
    if (f.category != GetParam()) continue;
    ++count;
    SCOPED_TRACE(f.id);
    const std::string diff = run_fixture(f);
    const auto allowed = allow_list().find(f.id);
    if (allowed != allow_list().end()) {
      EXPECT_FALSE(diff.empty()) << f.id << " passes now: remove it from fixtures_allowlist.txt";
      continue;
    }
    EXPECT_TRUE(diff.empty()) << f.id << ":" << diff;
  }
  EXPECT_GT(count, 0u);
}

// Every character that is not alphanumeric becomes an underscore, so a name like "flex-wrap"
// becomes "flex_wrap".
std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LayoutCategory, ::testing::ValuesIn(category_names()), test_name);

// Runs the whole set once to report the pass count, and keeps every failure on the allow-list.
TEST(LayoutFixtures, PassCount) {
  if (!zuno::testing::shared_data_available()) GTEST_SKIP() << "shared data absent";
  // Unlike the per-category tests, this fails outright when the data is present but no fixture
  // could be read.
  ASSERT_FALSE(fixtures().empty());
  std::size_t passed = 0;
  std::map<std::string, std::size_t> failed_by_category;
  for (const Fixture& f : fixtures()) {
    const std::string diff = run_fixture(f);
    if (diff.empty()) {
      ++passed;
      continue;
    }
    ++failed_by_category[f.category];
    // Only a failure that is not allow-listed fails the test. Passing fixtures are counted but not
    // checked against the list.
    EXPECT_TRUE(allow_list().count(f.id)) << f.id << ":" << diff;
  }
  // The totals are printed to stdout on every run, whether or not any expectation failed.
  std::printf("layout fixtures: %zu/%zu pass\n", passed, fixtures().size());
  for (const auto& [category, count] : failed_by_category) std::printf("  %s: %zu failing\n", category.c_str(), count);
}

}  // namespace
