#pragma once
// Colours and small painted pieces shared by the image widgets and the screens: the two-colour placeholder
// art derived from a seed text, readable text colour on a coloured fill, and the duration badge of a
// thumbnail.
//
// Pure functions; the badge draws on the thread that owns the canvas (the UI thread or a screenshot thread).

#include <string_view>
#include <utility>

#include "platform/vesk_ui/color.h"
#include "platform/vesk_ui/widget.h"

namespace zuno::widgets {

// HSL (hue in degrees, any value; saturation and lightness 0..1) to an opaque colour whose channels are whole
// 8-bit steps, as CSS converts it. A negative hue is raised by 360 first.
vesk_ui::Color hsl_colour(double hue, double saturation, double lightness);

// The placeholder pair of a seed: the hue is the 32-bit FNV-1a hash of the seed's bytes modulo 360; the first
// colour is a mid tone of that hue, the second a darker one 36 degrees further.
std::pair<vesk_ui::Color, vesk_ui::Color> avatar_colours(std::string_view seed);

// WCAG 2.x relative luminance of the colour's 8-bit channels (alpha ignored).
double wcag_luminance(vesk_ui::Color colour);

// White or black, whichever contrasts more with the background; white wins a tie.
vesk_ui::Color pick_contrast_text_color(vesk_ui::Color background);

// A coloured fill together with the text colour that reads on it.
struct ContrastPair {
  vesk_ui::Color background;
  vesk_ui::Color text;
};
ContrastPair with_contrast_text(vesk_ui::Color background);

// A small label on a rounded plate (radius 4), 12 px wider than its text and 6 px taller than the font size.
struct Badge {
  std::string_view text;
  double font_size = 11.0;
  vesk_ui::Color fill;
  vesk_ui::Color text_colour;
  // The plate's right edge sits at `x` when set, else its left edge.
  bool right_aligned = false;
};
// Draws the badge with its top edge at `y`; answers the plate's rectangle.
vesk_ui::Rect draw_badge(const vesk_ui::widget::DrawContext& context, const Badge& badge, double x, double y);

}  // namespace zuno::widgets
