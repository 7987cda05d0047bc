// The glyph table of the screens against the platform icon set: every glyph a screen draws has a picture, and
// no two names stand for one index.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string_view>

#include "platform/vesk_ui/paint/icons.h"
#include "src/screens/metrics.h"

namespace zuno::screens {
namespace {

struct GlyphRow {
  std::string_view name;
  std::uint8_t glyph;
  // The creators section icon is an identifier the platform search hands on; no screen draws it.
  bool drawn = true;
};

TEST(GlyphTable, EveryDrawnGlyphHasAPictureAndEachIndexOneName) {
  const GlyphRow rows[] = {
      {"CREATOR", GLYPH_CREATOR, false},
      {"DEVICES", GLYPH_DEVICES},
      {"PHONE", GLYPH_PHONE},
      {"KEY", GLYPH_KEY},
      {"SEARCH", GLYPH_SEARCH},
      {"SETTINGS", GLYPH_SETTINGS},
      {"HOME", GLYPH_HOME},
      {"BACK", GLYPH_BACK},
      {"CHEVRON", GLYPH_CHEVRON},
      {"VERIFIED", GLYPH_VERIFIED},
      {"TRENDING", GLYPH_TRENDING},
      {"SUBSCRIPTIONS", GLYPH_SUBSCRIPTIONS},
      {"HISTORY", GLYPH_HISTORY},
      {"LIKE", GLYPH_LIKE},
      {"DISLIKE", GLYPH_DISLIKE},
      {"PLAYLIST", GLYPH_PLAYLIST},
      {"EMPTY", GLYPH_EMPTY},
      {"MENU", GLYPH_MENU},
      {"CHECK", GLYPH_CHECK},
      {"PLAY", GLYPH_PLAY},
      {"CLEAR", GLYPH_CLEAR},
      {"SKIP", GLYPH_SKIP},
  };
  std::map<std::uint8_t, std::string_view> names;
  for (const GlyphRow& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.drawn) {
      EXPECT_TRUE(vesk_ui::icons::icon_codepoint(row.glyph).has_value());
    }
    const auto [named, added] = names.emplace(row.glyph, row.name);
    EXPECT_TRUE(added) << "index " << int(row.glyph) << " is also " << named->second;
    EXPECT_NE(row.glyph, NO_GLYPH);
  }
  EXPECT_FALSE(vesk_ui::icons::icon_codepoint(NO_GLYPH).has_value());
}

}  // namespace
}  // namespace zuno::screens
