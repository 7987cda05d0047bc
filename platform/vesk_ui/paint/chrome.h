#pragma once
// vesk_ui::chrome::shell: the colours of the window shell that every application shares, derived from the
// theme: the hairline along the top bar and the navigation rail, and the ground and border of floating
// panels (dialogs over a dimmed window).
// Implements: chrome_hairline, panel_ground, panel_border.
// Leaves out: drawing; applications draw the bar, the rail and their panels themselves with these colours.
//
// Pure functions; any thread.

#include "platform/vesk_ui/core/color.h"
#include "platform/vesk_ui/paint/theme.h"

namespace vesk_ui::chrome::shell {

// The edge colour (surface::edge_on) of the theme's chrome colour, so that the hairline matches the
// dividers drawn on the chrome.
Color chrome_hairline(const Theme& theme);

// The theme's card colour made opaque: a panel must hide what lies under it, whatever the card's alpha.
Color panel_ground(const Theme& theme);

// The theme's outline colour, which each theme keeps visible against its cards (white in high contrast).
Color panel_border(const Theme& theme);

}  // namespace vesk_ui::chrome::shell
