/*
 * Checks how edge_on picks an outline colour for a fill: lighter for dark fills, darker for light
 * ones, switching at DARK_LUMINANCE_BELOW, keeping alpha and clamping bad channels. A table pins
 * exact values, two greys on either side of the threshold check where the direction switches, and
 * each theme's surface, card and chrome fill must get an edge with at least 1.3:1 contrast.
 */
#include "platform/vesk_ui/paint/surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/vesk_ui/paint/theme.h"

namespace vesk_ui::surface {
namespace {

// This is the WCAG ratio: the lighter luminance over the darker, each plus 0.05. It runs from 1
// for equal colours to 21 for black on white.
double contrast(Color a, Color b) {
  const double la = relative_luminance(a);
  const double lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(SurfaceEdgeOn, LightensDarkFillsAndDarkensLightOnes) {
  struct Row {
    const char* name;
    Color fill;
    Color edge;
  };
  // From the rows, a lightened channel moves 0.18 of the way to 1 (0.5 → 0.59), and a darkened one
  // is scaled by 0.86 (0.5 → 0.43). In the last row NaN becomes 0, 2.0 and alpha 3.0 become 1, and
  // the result is darkened.
  const Row rows[] = {
      {"black", BLACK, Color::rgb(0.18f, 0.18f, 0.18f)},
      {"white", WHITE, Color::rgb(0.86f, 0.86f, 0.86f)},
      {"dark blue keeps its hue", Color::rgb(0.0f, 0.0f, 0.5f), Color::rgb(0.18f, 0.18f, 0.59f)},
      {"light yellow", Color::rgb(1.0f, 1.0f, 0.5f), Color::rgb(0.86f, 0.86f, 0.43f)},
      {"alpha is kept", Color::rgba(1.0f, 1.0f, 1.0f, 0.25f), Color::rgba(0.86f, 0.86f, 0.86f, 0.25f)},
      {"out of range and NaN are clamped", Color::rgba(2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 3.0f),
       Color::rgba(0.86f, 0.0f, 0.0f, 1.0f)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Color edge = edge_on(row.fill);
    // The tolerance absorbs float rounding in the 0.18 and 0.86 arithmetic.
    EXPECT_NEAR(edge.r, row.edge.r, 1e-5);
    EXPECT_NEAR(edge.g, row.edge.g, 1e-5);
    EXPECT_NEAR(edge.b, row.edge.b, 1e-5);
    EXPECT_NEAR(edge.a, row.edge.a, 1e-5);
  }
}

TEST(SurfaceEdgeOn, SwitchesDirectionAtMiddleGrey) {
  // Just below middle grey an edge goes lighter, just above it darker.
  const Color darker_grey = Color::rgb(0.45f, 0.45f, 0.45f);
  const Color lighter_grey = Color::rgb(0.48f, 0.48f, 0.48f);
  // These are assertions so the direction checks stop if the two greys no longer straddle the
  // threshold.
  ASSERT_LT(relative_luminance(darker_grey), DARK_LUMINANCE_BELOW);
  ASSERT_GT(relative_luminance(lighter_grey), DARK_LUMINANCE_BELOW);
  EXPECT_GT(edge_on(darker_grey).r, darker_grey.r);
  EXPECT_LT(edge_on(lighter_grey).r, lighter_grey.r);
}

TEST(SurfaceEdgeOn, ThemeSurfacesGetAVisibleOutline) {
  const std::pair<const char*, Theme> themes[] = {
      {"dark", Theme::dark()}, {"light", Theme::light()}, {"high contrast", Theme::high_contrast()}};
  for (const auto& [name, theme] : themes) {
    SCOPED_TRACE(name);
    for (const Color fill : {theme.surface, theme.card, theme.chrome}) {
      // Some fills sit near the threshold, so only a modest 1.3:1 is required.
      EXPECT_GE(contrast(edge_on(fill), fill), 1.3);
    }
  }
}

}  // namespace
}  // namespace vesk_ui::surface
