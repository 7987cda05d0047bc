/*
 * Derives the window shell's shared colours from a theme: the hairline from the chrome colour's
 * edge colour, and the panel ground and border from the card and outline roles.
 */
#include "platform/vesk_ui/paint/chrome.h"

#include "platform/vesk_ui/paint/surface.h"

namespace vesk_ui::chrome::shell {

Color chrome_hairline(const Theme& theme) { return surface::edge_on(theme.chrome); }

Color panel_ground(const Theme& theme) { return theme.card.with_alpha(1.0f); }

Color panel_border(const Theme& theme) { return theme.outline; }

}  // namespace vesk_ui::chrome::shell
