#pragma once
// vesk_ui::surface: colours derived from a surface colour.
// Implements: edge_on(), the colour of the 1-px outline that sets a filled control apart from what lies
// around it.
// Leaves out: the surface fills themselves (they are theme roles).
//
// Pure functions; any thread.

#include "platform/vesk_ui/core/color.h"

namespace vesk_ui::surface {

// How far an edge moves from its surface towards white (on a dark surface) or black (on a light one).
inline constexpr float EDGE_LIFT_ON_DARK = 0.18f;
inline constexpr float EDGE_DROP_ON_LIGHT = 0.14f;
// Surfaces whose relative luminance (WCAG) is below this count as dark; it is the luminance of middle grey.
inline constexpr float DARK_LUMINANCE_BELOW = 0.18f;

// The edge colour of `fill`: the fill moved EDGE_LIFT_ON_DARK of the way to white when it is dark, else
// EDGE_DROP_ON_LIGHT of the way to black, keeping its alpha. Channels outside 0..1 (and NaN) are clamped
// first, so the answer is always a valid colour.
Color edge_on(Color fill);

// WCAG relative luminance of the colour's straight channels (alpha ignored), 0 for black to 1 for white.
float relative_luminance(Color color);

}  // namespace vesk_ui::surface
