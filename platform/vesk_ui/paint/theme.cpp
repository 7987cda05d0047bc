/*
 * Builds the three built-in colour sets by assigning every colour role from a 24-bit RGB literal,
 * and chooses one of them from the desktop's appearance values. The lengths keep the defaults
 * declared in Theme.
 */
#include "platform/vesk_ui/paint/theme.h"

namespace vesk_ui {

namespace {

// Splits a 0xRRGGBB value into its three bytes, each cast keeping only the low eight bits of its
// shift; for example, 0x123456 gives 0x12, 0x34 and 0x56.
constexpr Color hex(unsigned rgb) {
  return Color::from_rgba8(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                           static_cast<std::uint8_t>(rgb));
}

}  // namespace

Theme Theme::dark() {
  // Starts from a default Theme, so any role that is not assigned below keeps Color's default
  // value and the lengths stay as declared.
  Theme t;
  t.background = hex(0x0f0f12);
  t.surface = hex(0x1e1e24);
  t.surface_hover = hex(0x2a2a32);
  t.primary = hex(0xe8334a);
  t.primary_hover = hex(0xf04a5f);
  t.accent = hex(0x7aa7ff);
  t.outline = hex(0x3a3a44);
  t.card = hex(0x17171c);
  t.chrome = hex(0x141418);
  t.text = hex(0xf1f1f4);
  t.muted_text = hex(0x9b9ba6);
  t.header_icon = hex(0xe8334a);
  t.highlight = hex(0x1d2a44);
  t.highlight_outline = hex(0x4a74c9);
  t.key_icon = hex(0xe0b34a);
  t.warning = hex(0xf0a030);
  t.focus = hex(0x8cb4ff);
  return t;
}

Theme Theme::light() {
  Theme t;
  t.background = hex(0xf7f7f9);
  t.surface = hex(0xececf0);
  t.surface_hover = hex(0xe0e0e6);
  t.primary = hex(0xd41f38);
  t.primary_hover = hex(0xb81a30);
  t.accent = hex(0x2f5fd0);
  t.outline = hex(0xc8c8d0);
  t.card = hex(0xffffff);
  t.chrome = hex(0xfbfbfc);
  t.text = hex(0x17171c);
  t.muted_text = hex(0x5e5e6a);
  t.header_icon = hex(0xd41f38);
  t.highlight = hex(0xe4ecfc);
  t.highlight_outline = hex(0x2f5fd0);
  t.key_icon = hex(0xa87400);
  t.warning = hex(0xc77700);
  t.focus = hex(0x1f4fc0);
  return t;
}

Theme Theme::high_contrast() {
  Theme t;
  // Background, surface, card and chrome share one value here, so only outlines, hover fills and
  // text set them apart; panel_ground and chrome_hairline are derived from this same value.
  t.background = hex(0x000000);
  t.surface = hex(0x000000);
  t.surface_hover = hex(0x262626);
  t.primary = hex(0xffff00);
  t.primary_hover = hex(0xffff66);
  t.accent = hex(0x00ffff);
  t.outline = hex(0xffffff);
  t.card = hex(0x000000);
  t.chrome = hex(0x000000);
  t.text = hex(0xffffff);
  t.muted_text = hex(0xe0e0e0);
  t.header_icon = hex(0xffff00);
  t.highlight = hex(0x00264d);
  t.highlight_outline = hex(0x00ffff);
  t.key_icon = hex(0xffff00);
  t.warning = hex(0xffa500);
  t.focus = hex(0xffff00);
  return t;
}

Theme Theme::for_appearance(std::uint32_t color_scheme, std::uint32_t contrast) {
  constexpr std::uint32_t HIGH_CONTRAST = 1;
  constexpr std::uint32_t PREFER_LIGHT = 2;
  // Contrast is tested first, so it wins over any colour scheme: (2, 1) gives high_contrast(), (2,
  // 0) gives light() and (1, 0) gives dark().
  if (contrast == HIGH_CONTRAST) return high_contrast();
  return color_scheme == PREFER_LIGHT ? light() : dark();
}

}  // namespace vesk_ui
