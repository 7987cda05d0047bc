/*
 * Table-driven checks of the screens' text and sizing helpers: count labels, the views-and-date
 * meta line, timecodes, initials, lowercasing, and the scale and large-form rules read from a
 * BuildContext. Each test walks a table of rows and tags every expectation with SCOPED_TRACE so a
 * failure names its row. The helpers are called directly with no widget tree built; the only setup
 * is a dark theme for the contexts that the scale rules read.
 */
#include "src/screens/formatting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "platform/vesk_ui/paint/theme.h"

namespace zuno::screens {
namespace {

// Only 1 takes the singular; 0 keeps the plural, except that subscribers_label gives no text at
// all for 0. Large counts are shortened: 1000 is "1K" and 1500000 is "1.5M". At the uint64 maximum
// the unit stops at B: 18446744073709551615 over 10^9 truncates to 18446744073, with no larger
// suffix.
TEST(Formatting, CountLabelsAreSingularForExactlyOne) {
  struct Row {
    std::uint64_t count;
    std::string views;
    std::optional<std::string> subscribers;
    std::string videos;
  };
  const Row rows[] = {
      {0, "0 views", std::nullopt, "0 videos"},
      {1, "1 view", "1 subscriber", "1 video"},
      {2, "2 views", "2 subscribers", "2 videos"},
      {999, "999 views", "999 subscribers", "999 videos"},
      {1000, "1K views", "1K subscribers", "1K videos"},
      {1500000, "1.5M views", "1.5M subscribers", "1.5M videos"},
      {18446744073709551615ull, "18446744073B views", "18446744073B subscribers", "18446744073B videos"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    EXPECT_EQ(views_label(row.count), row.views);
    EXPECT_EQ(subscribers_label(row.count), row.subscribers);
    EXPECT_EQ(videos_label(row.count), row.videos);
  }
}

// Whitespace around the date, including a no-break space, a tab and a newline, is trimmed. A side
// that ends up empty drops the bullet, and zero views counts as empty, so {0, "3 days ago"} gives
// only the date and {0, "   "} gives "".
TEST(Formatting, MetaLineJoinsViewsAndPublished) {
  struct Row {
    std::uint64_t views;
    std::string published;
    std::string expected;
  };
  const Row rows[] = {
      {1500000, "3 days ago", "1.5M views \u2022 3 days ago"},
      {0, "3 days ago", "3 days ago"},
      {999, "", "999 views"},
      {999, " \t\u00A0", "999 views"},
      {0, "", ""},
      {0, "   ", ""},
      {1000, "  2 weeks ago \n", "1K views \u2022 2 weeks ago"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(meta_line(row.views, row.published), row.expected);
  }
}

// Fractions are cut, never rounded: 7.9 gives 0:07 and 59.999 gives 0:59. Hours show only from
// 3600: 3723.4 is 1 h 2 min 3 s, so "1:02:03". Negative values, minus infinity and NaN all give
// 0:00.
TEST(Formatting, TimecodeClampsAndTruncates) {
  struct Row {
    double seconds;
    std::string expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Row rows[] = {
      {0.0, "0:00"},  {7.9, "0:07"},          {245.0, "4:05"},  {3723.4, "1:02:03"}, {-5.0, "0:00"},
      {-inf, "0:00"}, {std::nan(""), "0:00"}, {59.999, "0:59"}, {3600.0, "1:00:00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.seconds);
    EXPECT_EQ(format_timecode(row.seconds), row.expected);
  }
  // A position past every clock must still give some text rather than overflow.
  EXPECT_FALSE(format_timecode(inf).empty());
}

// At most two words count, so "linus tech tips" gives "LT". Ideographic space counts as
// whitespace, so a name made only of spacing gives "?". Digits pass through unchanged.
TEST(Formatting, InitialsTakeTheFirstScalarOfTwoWords) {
  struct Row {
    std::string name;
    std::string expected;
  };
  const Row rows[] = {
      {"linus tech tips", "LT"},
      {"  solo  ", "S"},
      {"", "?"},
      {" \t\n\u3000", "?"},
      {"\u00E9mile zola", "\u00E9Z"},  // é stays as it is, z is upper-cased
      {"1st place", "1P"},
      {"Mark Rober", "MR"},
      {"\xF0\x9F\x8E\x89\xF0\x9F\x8E\x89 \xF0\x9F\x9A\x80", "\xF0\x9F\x8E\x89\xF0\x9F\x9A\x80"},  // 🎉🎉 🚀
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", "\xF0\x9F\x91\xA9"},  // 👩‍💻: first scalar only
      {"\xC3\x28oops", "\xEF\xBF\xBD"},  // invalid UTF-8 gives the replacement character
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(initials(row.name), row.expected);
  }
}

// The rows trace length × display scale × ui scale, where fixed drops the ui factor and a ui scale
// below 1, NaN or infinite counts as 1. With ui 1.5 and display 2, 10 becomes 30, or 20 when
// fixed; with ui 0.5 it stays 10.
TEST(Formatting, UiScaleRule) {
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  struct Row {
    double ui, display, length;
    bool fixed;
    double expected;
  };
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const Row rows[] = {
      {1.0, 1.0, 10.0, false, 10.0}, {2.0, 1.0, 10.0, false, 20.0}, {2.0, 1.0, 10.0, true, 10.0},
      {0.5, 1.0, 10.0, false, 10.0}, {1.5, 2.0, 10.0, false, 30.0}, {1.5, 2.0, 10.0, true, 20.0},
      {nan, 1.0, 10.0, false, 10.0}, {inf, 2.0, 10.0, false, 20.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "ui " << row.ui << " display " << row.display << " fixed " << row.fixed);
    // Arguments are theme, ui scale, then display scale.
    const vesk_ui::widget::BuildContext context(theme, row.ui, row.display);
    EXPECT_DOUBLE_EQ(ui_scale(row.length, row.fixed, context), row.expected);
  }
}

TEST(Formatting, LowercaseTrimsAndFoldsUnicode) {
  EXPECT_EQ(to_lowercase("  Hello WORLD \n"), "hello world");
  EXPECT_EQ(to_lowercase("\u00C9COLE"), "\u00E9cole");
  EXPECT_EQ(to_lowercase(" \u00A0 "), "");
}

// The large form starts at ui scale 1.5 inclusive; NaN never counts as large.
TEST(Formatting, LargeFormFromUiScaleOneAndAHalf) {
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  EXPECT_FALSE(is_large(vesk_ui::widget::BuildContext(theme, 1.49)));
  EXPECT_TRUE(is_large(vesk_ui::widget::BuildContext(theme, 1.5)));
  EXPECT_FALSE(is_large(vesk_ui::widget::BuildContext(theme, std::nan(""))));
}

}  // namespace
}  // namespace zuno::screens
