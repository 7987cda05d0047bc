#include "platform/vesk_ui/icons.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "lib/base/log.h"
#include "platform/vesk_ui/fonts.h"
#include "platform/vesk_ui/qt_canvas.h"
#include "platform/vesk_ui/qt_painting.h"
#include "platform/vesk_ui/scene.h"

namespace vesk_ui::icons {

namespace {

constexpr const char* ICON_FONT_FILE =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
// Icons larger than this are drawn at this size; nothing on screen asks for more.
constexpr double MAX_ICON_SIZE = 1024.0;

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

// The icon font, loaded from its file once; copies at other sizes share the loaded data.
const QRawFont& icon_font() {
  static const QRawFont font = [] {
    fonts::ensure_gui_runtime();
    QRawFont loaded(QString::fromUtf8(ICON_FONT_FILE), 24.0, QFont::PreferNoHinting);
    if (!loaded.isValid()) {
      const QFont fallback(
          QString::fromUtf8(fonts::ICON_FAMILY.data(), static_cast<qsizetype>(fonts::ICON_FAMILY.size())));
      loaded = QRawFont::fromFont(fallback);
    }
    if (!loaded.isValid()) {
      zuno::log::warn("vesk_ui::icons", "the icon font could not be loaded; icons are not drawn",
                      {{"path", std::string(ICON_FONT_FILE)}});
    }
    return loaded;
  }();
  return font;
}

// The glyph run of one icon, placed so that the icon's em square is centred in `rect`.
std::optional<QGlyphRun> icon_run(char32_t codepoint, const Rect& rect) {
  const QRawFont& base = icon_font();
  if (!base.isValid()) return std::nullopt;
  const double size = std::min({rect.width(), rect.height(), MAX_ICON_SIZE});
  QRawFont font = base;
  font.setPixelSize(size);
  const QList<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(&codepoint, 1));
  if (glyphs.isEmpty() || glyphs.front() == 0) return std::nullopt;
  const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
  const double advance = advances.isEmpty() ? size : advances.front().x();
  const Point centre = rect.center();
  // The icons are drawn on an em square standing on the baseline, so the font's ascent and descent frame
  // the square vertically and the advance frames it horizontally.
  const double baseline = centre.y + (font.ascent() - font.descent()) / 2.0;
  QGlyphRun run;
  run.setRawFont(font);
  run.setGlyphIndexes({glyphs.front()});
  run.setPositions({QPointF(centre.x - advance / 2.0, baseline)});
  return run;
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
  if (!codepoint.has_value() || !qt::is_finite(rect) || rect.is_empty()) return;
  if (auto* scene = dynamic_cast<Scene*>(&canvas)) {
    scene->record_icon(glyph, rect, color);
    return;
  }
  const std::optional<QGlyphRun> run = icon_run(*codepoint, rect);
  if (!run.has_value()) return;
  if (auto* qt_canvas = dynamic_cast<QtCanvas*>(&canvas)) {
    QPainter* painter = qt_canvas->painter();
    if (painter == nullptr) return;
    painter->save();
    painter->setPen(qt::to_qcolor(color));
    painter->drawGlyphRun(QPointF(0.0, 0.0), *run);
    painter->restore();
    return;
  }
  QPainterPath outline = run->rawFont().pathForGlyph(run->glyphIndexes().front());
  outline.translate(run->positions().front());
  if (!outline.isEmpty()) canvas.fill(qt::from_qpath(outline), color);
}

}  // namespace vesk_ui::icons
