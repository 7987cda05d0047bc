#include "platform/vesk_ui/qt/icon_font.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "lib/base/log.h"
#include "platform/vesk_ui/qt/fonts.h"
#include "platform/vesk_ui/qt/qt_painting.h"

namespace vesk_ui::icons {

namespace {

constexpr const char* ICON_FONT_FILE =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
// Icons larger than this are drawn at this size; nothing on screen asks for more.
constexpr double MAX_ICON_SIZE = 1024.0;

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

void paint_icon_glyph(QPainter& painter, char32_t codepoint, const Rect& rect, Color color) {
  if (!qt::is_finite(rect) || rect.is_empty()) return;
  const std::optional<QGlyphRun> run = icon_run(codepoint, rect);
  if (!run.has_value()) return;
  painter.save();
  painter.setPen(qt::to_qcolor(color));
  painter.drawGlyphRun(QPointF(0.0, 0.0), *run);
  painter.restore();
}

std::optional<Path> icon_outline(char32_t codepoint, const Rect& rect) {
  if (!qt::is_finite(rect) || rect.is_empty()) return std::nullopt;
  const std::optional<QGlyphRun> run = icon_run(codepoint, rect);
  if (!run.has_value()) return std::nullopt;
  QPainterPath outline = run->rawFont().pathForGlyph(run->glyphIndexes().front());
  outline.translate(run->positions().front());
  if (outline.isEmpty()) return std::nullopt;
  return qt::from_qpath(outline);
}

}  // namespace vesk_ui::icons
