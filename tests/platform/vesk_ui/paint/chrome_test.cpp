#include "platform/vesk_ui/paint/chrome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "platform/vesk_ui/paint/surface.h"

namespace vesk_ui::chrome::shell {
namespace {

double contrast(Color a, Color b) {
  const double la = surface::relative_luminance(a);
  const double lb = surface::relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(ChromeShell, ColoursFollowTheTheme) {
  const std::pair<const char*, Theme> themes[] = {
      {"dark", Theme::dark()}, {"light", Theme::light()}, {"high contrast", Theme::high_contrast()}};
  for (const auto& [name, theme] : themes) {
    SCOPED_TRACE(name);
    // The hairline is the chrome's own edge colour, so it matches dividers drawn on the chrome.
    EXPECT_EQ(chrome_hairline(theme), surface::edge_on(theme.chrome));
    EXPECT_EQ(panel_ground(theme).a, 1.0f);
    // A panel's border must show against its ground.
    EXPECT_GE(contrast(panel_border(theme), panel_ground(theme)), 1.5);
  }
}

TEST(ChromeShell, PanelGroundIsOpaqueOverATranslucentCard) {
  Theme theme = Theme::dark();
  theme.card = Color::rgba(0.2f, 0.3f, 0.4f, 0.5f);
  EXPECT_EQ(panel_ground(theme), Color::rgba(0.2f, 0.3f, 0.4f, 1.0f));
}

}  // namespace
}  // namespace vesk_ui::chrome::shell
