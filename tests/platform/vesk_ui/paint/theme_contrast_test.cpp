#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/vesk_ui/paint/surface.h"
#include "platform/vesk_ui/paint/theme.h"

namespace vesk_ui {
namespace {

// WCAG 2 contrast ratio of two opaque colours.
double contrast_ratio(Color a, Color b) {
  const double la = surface::relative_luminance(a);
  const double lb = surface::relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Named {
  std::string name;
  Theme theme;
};

std::vector<Named> themes() {
  return {{"dark", Theme::dark()}, {"light", Theme::light()}, {"high contrast", Theme::high_contrast()}};
}

// Text of the dark and light themes meets WCAG AA (4.5:1 for body text) on every ground text is drawn on.
TEST(ThemeContrast, TextMeetsWcagAaOnItsGrounds) {
  for (const Named& named : themes()) {
    const Theme& t = named.theme;
    struct Pair {
      std::string what;
      Color text;
      Color ground;
    };
    const std::vector<Pair> pairs = {
        {"text on background", t.text, t.background},
        {"text on surface", t.text, t.surface},
        {"text on card", t.text, t.card},
        {"text on chrome", t.text, t.chrome},
        {"text on hover", t.text, t.surface_hover},
        {"muted text on background", t.muted_text, t.background},
        {"muted text on card", t.muted_text, t.card},
        {"muted text on chrome", t.muted_text, t.chrome},
        {"accent on background", t.accent, t.background},
    };
    for (const Pair& pair : pairs) {
      SCOPED_TRACE(named.name + ": " + pair.what);
      EXPECT_GE(contrast_ratio(pair.text, pair.ground), 4.5);
    }
  }
}

// The focus ring stands out (3:1, the contrast asked of focus indicators) from every ground it is drawn over.
TEST(ThemeContrast, FocusRingStandsOutInEveryTheme) {
  for (const Named& named : themes()) {
    const Theme& t = named.theme;
    for (const auto& [what, ground] : std::vector<std::pair<std::string, Color>>{{"background", t.background},
                                                                                 {"card", t.card},
                                                                                 {"chrome", t.chrome},
                                                                                 {"surface", t.surface},
                                                                                 {"hover", t.surface_hover}}) {
      SCOPED_TRACE(named.name + ": focus on " + what);
      EXPECT_GE(contrast_ratio(t.focus, ground), 3.0);
    }
  }
}

// The desktop's preferences pick the theme; high contrast wins over the colour scheme.
TEST(ThemeContrast, DesktopPreferencesPickTheTheme) {
  struct Row {
    std::uint32_t color_scheme;
    std::uint32_t contrast;
    Theme expected;
  };
  const std::vector<Row> rows = {{0, 0, Theme::dark()}, {1, 0, Theme::dark()},          {2, 0, Theme::light()},
                                 {7, 0, Theme::dark()}, {2, 1, Theme::high_contrast()}, {0, 1, Theme::high_contrast()},
                                 {1, 2, Theme::dark()}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.color_scheme) + "/" + std::to_string(row.contrast));
    EXPECT_EQ(Theme::for_appearance(row.color_scheme, row.contrast), row.expected);
  }
}

}  // namespace
}  // namespace vesk_ui
