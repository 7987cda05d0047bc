/*
 * Gives each set of initials a disc colour by hashing them into a fixed palette, and paints that
 * disc with the initials centred on it in white. The colour depends only on the bytes of the
 * initials, so the same text always lands on the same palette entry.
 */
#include "platform/vesk_ui/paint/avatar.h"

#include <algorithm>
#include <array>

#include "lib/base/fnv.h"

namespace vesk_ui::widget::avatar {

namespace {

// Splits a 0xRRGGBB value into its three bytes; each cast keeps only the low 8 bits of the shifted
// value.
constexpr Color hex(unsigned rgb) {
  return Color::from_rgba8(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                           static_cast<std::uint8_t>(rgb));
}

// Deep, saturated colours on which white initials keep a contrast ratio of at least 4.5:1.
constexpr std::array<Color, 10> PALETTE = {
    hex(0xB3261E),  // red
    hex(0xA8326B),  // raspberry
    hex(0x7B3FA0),  // purple
    hex(0x4F46B8),  // indigo
    hex(0x1F5FAD),  // blue
    hex(0x00707A),  // teal
    hex(0x2E7032),  // green
    hex(0x8A5A00),  // ochre
    hex(0xA3470F),  // orange
    hex(0x5B6470),  // slate
};

constexpr double INITIALS_SCALE = 0.4;

}  // namespace

Color Avatar::color_for_initials(std::string_view initials) {
  // The 64-bit hash modulo the palette size (10) picks the entry.
  return PALETTE[zuno::fnv1a64(initials) % PALETTE.size()];
}

void Avatar::draw_at(const DrawContext& context, const Rect& rect, std::string_view initials, Color color) {
  // Normalising first lets a rectangle given with swapped corners still draw.
  const Rect r = rect.normalized();
  if (r.is_empty()) return;
  // The disc fits the shorter side: an 80 by 50 rectangle gives a diameter of 50, a radius of 25.
  const double diameter = std::min(r.width(), r.height());
  const Point centre = r.center();
  context.canvas.fill(Circle{centre, diameter / 2.0}, color);
  if (initials.empty()) return;
  TextStyle style;
  style.font_size = diameter * INITIALS_SCALE;
  style.line_height = 1.0;
  style.weight = FontWeight::SemiBold;
  style.color = WHITE;
  // The measured box sets the text's top-left corner so the box is centred on the disc.
  const Size size = context.text.measure(initials, style);
  context.text.draw_style(context.canvas, initials, {centre.x - size.width / 2.0, centre.y - size.height / 2.0}, style);
}

}  // namespace vesk_ui::widget::avatar
