#include "platform/vesk_ui/paint/icons.h"

#include <array>
#include <cmath>
#include <utility>

namespace vesk_ui::icons {

namespace {

// The glyph indices the screens use, each with the Material icon that shows its meaning.
constexpr std::array<std::pair<std::uint8_t, char32_t>, 21> GLYPHS = {{
    {7, 0xE1B1},   // devices: the Grayjay devices card
    {9, 0xE32C},   // smartphone: an approved peer device
    {11, 0xE0DA},  // vpn_key: a device key, a device waiting for confirmation
    {19, 0xE8B6},  // search
    {26, 0xE8B8},  // settings
    {27, 0xE88A},  // home
    {38, 0xE5C4},  // arrow_back: back
    {42, 0xE5CC},  // chevron_right: share, the quality pill, palette rows
    {57, 0xEF76},  // verified: a verified channel
    {58, 0xE8E5},  // trending_up
    {59, 0xE064},  // subscriptions: subscriptions, channels
    {60, 0xE889},  // history
    {62, 0xE8DC},  // thumb_up: likes
    {63, 0xE8DB},  // thumb_down: dislikes
    {64, 0xE05F},  // playlist_play: queue, playlists
    {67, 0xE156},  // inbox: empty states
    {69, 0xE5D2},  // menu: show or hide navigation
    {73, 0xE5CA},  // check: subscribed
    {74, 0xE037},  // play_arrow: play, the brand mark, videos
    {78, 0xE16C},  // delete_sweep: clear history
    {95, 0xE044},  // skip_next: skip a segment, notices
}};

bool is_finite(const Rect& rect) {
  return std::isfinite(rect.x0) && std::isfinite(rect.y0) && std::isfinite(rect.x1) && std::isfinite(rect.y1);
}

}  // namespace

std::optional<char32_t> icon_codepoint(std::uint8_t glyph) {
  for (const auto& [index, codepoint] : GLYPHS) {
    if (index == glyph) return codepoint;
  }
  return std::nullopt;
}

void draw_icon(Canvas& canvas, std::uint8_t glyph, const Rect& rect, Color color) {
  const std::optional<char32_t> codepoint = icon_codepoint(glyph);
  if (!codepoint.has_value() || !is_finite(rect) || rect.is_empty()) return;
  canvas.draw_icon(glyph, *codepoint, rect, color);
}

}  // namespace vesk_ui::icons
