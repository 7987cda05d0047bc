#include "platform/vesk_ui/qt/qt_text_renderer.h"

#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/vesk_ui/paint/scene.h"
#include "platform/vesk_ui/qt/fonts.h"
#include "platform/vesk_ui/qt/qt_canvas.h"
#include "platform/vesk_ui/qt/qt_painting.h"

namespace vesk_ui {

namespace {

// Qt gives fonts whole-pixel sizes only, so text is laid out LAYOUT_SCALE times larger and scaled back when it
// is measured and drawn: sizes then keep quarter-pixel steps (the half-pixel sizes of the interface are exact).
// Sizes stay logical pixels whatever the target's scale, so the layout never depends on where it is drawn.
constexpr double LAYOUT_SCALE = 4.0;
// Lines without a wrap width are laid out on a line this long; Qt's fixed-point text metrics stay exact far
// beyond it.
constexpr double UNWRAPPED_LINE_WIDTH = 1.0e6;
// Font sizes are clamped to this range, so a faulty size can neither vanish text nor ask for giant glyphs.
constexpr double MIN_FONT_SIZE = 1.0;
constexpr double MAX_FONT_SIZE = 1000.0;
// Laid-out texts kept for reuse: at most this many, holding at most this many bytes of text between them (a
// layout's glyph data grows with its text). A text longer than the byte budget is laid out and not kept.
constexpr std::size_t CACHE_CAPACITY = 4096;
constexpr std::size_t CACHE_TEXT_BYTES = 512 * 1024;

double sane_font_size(double size) {
  if (!std::isfinite(size)) return 14.0;
  return std::clamp(size, MIN_FONT_SIZE, MAX_FONT_SIZE);
}

double sane_line_height(double factor) {
  if (!std::isfinite(factor) || factor <= 0.0) return 1.0;
  return std::min(factor, 100.0);
}

std::optional<double> sane_wrap_width(const std::optional<double>& width) {
  if (!width.has_value() || std::isnan(*width)) return std::nullopt;
  if (std::isinf(*width)) return *width > 0 ? std::nullopt : std::optional<double>(0.0);
  return std::clamp(*width, 0.0, UNWRAPPED_LINE_WIDTH);
}

// The text as UTF-16 for Qt, with the UTF-8 byte offset at which each UTF-16 unit's character starts (one
// more entry at the end: the text's length). Malformed bytes become U+FFFD, one per byte, so offsets always
// land on the caller's character boundaries. Line feeds (and CR LF pairs) become line separators, which
// QTextLayout breaks lines at.
struct Decoded {
  QString text;
  std::vector<std::size_t> byte_offsets;
};

Decoded decode(std::string_view utf8, bool line_feeds_break) {
  Decoded out;
  out.text.reserve(static_cast<qsizetype>(utf8.size()));
  out.byte_offsets.reserve(utf8.size() + 1);
  std::size_t i = 0;
  const auto byte = [&utf8](std::size_t at) { return static_cast<std::uint8_t>(utf8[at]); };
  while (i < utf8.size()) {
    const std::size_t start = i;
    const std::uint8_t b0 = byte(i);
    char32_t cp = 0xFFFD;
    std::size_t length = 1;
    if (b0 < 0x80) {
      cp = b0;
    } else {
      std::size_t need = 0;
      char32_t min = 0;
      if ((b0 & 0xE0) == 0xC0) {
        need = 1;
        cp = b0 & 0x1F;
        min = 0x80;
      } else if ((b0 & 0xF0) == 0xE0) {
        need = 2;
        cp = b0 & 0x0F;
        min = 0x800;
      } else if ((b0 & 0xF8) == 0xF0) {
        need = 3;
        cp = b0 & 0x07;
        min = 0x10000;
      }
      bool ok = need > 0 && i + need < utf8.size();
      for (std::size_t k = 1; ok && k <= need; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
          ok = false;
        } else {
          cp = (cp << 6) | (byte(i + k) & 0x3F);
        }
      }
      if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
      if (ok) {
        length = need + 1;
      } else {
        cp = 0xFFFD;
      }
    }
    i += length;
    if (line_feeds_break && cp == U'\r' && i < utf8.size() && utf8[i] == '\n') {
      // CR LF is one break; the CR is dropped and the LF stands for both.
      continue;
    }
    if (line_feeds_break && (cp == U'\n' || cp == U'\r')) cp = 0x2028;
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      out.text.append(QChar(static_cast<char16_t>(0xD800 + (v >> 10))));
      out.text.append(QChar(static_cast<char16_t>(0xDC00 + (v & 0x3FF))));
      out.byte_offsets.push_back(start);
      out.byte_offsets.push_back(start);
    } else {
      out.text.append(QChar(static_cast<char16_t>(cp)));
      out.byte_offsets.push_back(start);
    }
  }
  out.byte_offsets.push_back(utf8.size());
  return out;
}

struct LayoutKey {
  std::string text;
  double font_size = 0.0;
  double line_height = 0.0;
  std::uint16_t weight = 0;
  std::optional<double> wrap_width;
  bool operator==(const LayoutKey&) const = default;
};

struct LayoutKeyHash {
  std::size_t operator()(const LayoutKey& key) const {
    std::size_t h = std::hash<std::string>{}(key.text);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<double>{}(key.font_size));
    mix(std::hash<double>{}(key.line_height));
    mix(key.weight);
    mix(key.wrap_width.has_value() ? std::hash<double>{}(*key.wrap_width) : 0x5bd1e995u);
    return h;
  }
};

// One text laid out in lines, its first line's box starting at (0, 0).
struct LaidOut {
  std::unique_ptr<QTextLayout> layout;
  Size size;
  // Caret positions map through these for the single-line helpers.
  std::vector<std::size_t> byte_offsets;
};

}  // namespace

struct QtTextRenderer::Impl {
  QStringList families;
  std::list<LayoutKey> order;  // most recently used first
  std::size_t cached_bytes = 0;
  std::unordered_map<LayoutKey, std::pair<std::shared_ptr<const LaidOut>, std::list<LayoutKey>::iterator>,
                     LayoutKeyHash>
      cache;

  Impl() {
    families = QStringList{QString::fromUtf8(fonts::INTERFACE_FAMILY.data(), fonts::INTERFACE_FAMILY.size()),
                           QString::fromUtf8(fonts::FALLBACK_FAMILY.data(), fonts::FALLBACK_FAMILY.size()),
                           QString::fromUtf8(fonts::EMOJI_FAMILY.data(), fonts::EMOJI_FAMILY.size())};
  }

  QFont font_for(double font_size, FontWeight weight) const {
    QFont font;
    font.setFamilies(families);
    // Qt refuses a pixel size below 1; a size that is not a number or out of range must not reach the cast.
    font.setPixelSize(std::max(pixel_length(font_size * LAYOUT_SCALE), 1));
    font.setWeight(static_cast<QFont::Weight>(static_cast<int>(weight)));
    // Unhinted outlines scale linearly, so a text measures the same at every size of the target.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setKerning(true);
    return font;
  }

  std::shared_ptr<const LaidOut> lay_out(std::string_view text, const TextStyle& style, bool single_line) {
    LayoutKey key{std::string(text), sane_font_size(style.font_size), sane_line_height(style.line_height),
                  static_cast<std::uint16_t>(style.weight),
                  single_line ? std::nullopt : sane_wrap_width(style.wrap_width)};
    if (single_line) key.line_height = -1.0;  // single-line layouts keep line feeds as characters
    if (const auto found = cache.find(key); found != cache.end()) {
      order.splice(order.begin(), order, found->second.second);
      return found->second.first;
    }
    auto laid = std::make_shared<LaidOut>(build(key, single_line));
    if (key.text.size() > CACHE_TEXT_BYTES) return laid;
    cached_bytes += key.text.size();
    order.push_front(key);
    cache.emplace(std::move(key), std::make_pair(laid, order.begin()));
    while (cache.size() > CACHE_CAPACITY || cached_bytes > CACHE_TEXT_BYTES) {
      cached_bytes -= order.back().text.size();
      cache.erase(order.back());
      order.pop_back();
    }
    return laid;
  }

  LaidOut build(const LayoutKey& key, bool single_line) {
    Decoded decoded = decode(key.text, !single_line);
    LaidOut out;
    out.byte_offsets = std::move(decoded.byte_offsets);
    out.layout =
        std::make_unique<QTextLayout>(decoded.text, font_for(key.font_size, static_cast<FontWeight>(key.weight)));
    QTextOption option;
    option.setWrapMode(key.wrap_width.has_value() ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    out.layout->setTextOption(option);
    out.layout->setCacheEnabled(true);
    const double line_box = key.font_size * (single_line ? 1.0 : key.line_height) * LAYOUT_SCALE;
    double width = 0.0;
    int lines = 0;
    out.layout->beginLayout();
    for (;;) {
      QTextLine line = out.layout->createLine();
      if (!line.isValid()) break;
      line.setLineWidth(key.wrap_width.value_or(UNWRAPPED_LINE_WIDTH) * LAYOUT_SCALE);
      const double glyph_height = line.ascent() + line.descent();
      line.setPosition(QPointF(0.0, lines * line_box + (line_box - glyph_height) / 2.0));
      width = std::max(width, static_cast<double>(line.naturalTextWidth()));
      ++lines;
    }
    out.layout->endLayout();
    out.size = {width / LAYOUT_SCALE, std::max(lines, 1) * line_box / LAYOUT_SCALE};
    return out;
  }
};

namespace {

// The outlines of every glyph of a layout, as one path in logical pixels with the layout's origin at `origin`.
QPainterPath glyph_outlines(const QTextLayout& layout, QPointF origin) {
  QPainterPath outlines;
  outlines.setFillRule(Qt::WindingFill);
  for (const QGlyphRun& run : layout.glyphRuns()) {
    const QRawFont font = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
      QPainterPath glyph = font.pathForGlyph(glyphs[i]);
      glyph.translate(positions[i]);
      outlines.addPath(glyph);
    }
  }
  QTransform to_logical;
  to_logical.translate(origin.x(), origin.y());
  to_logical.scale(1.0 / LAYOUT_SCALE, 1.0 / LAYOUT_SCALE);
  return to_logical.map(outlines);
}

}  // namespace

QtTextRenderer::QtTextRenderer() {
  fonts::ensure_gui_runtime();
  m_impl = std::make_unique<Impl>();
}

QtTextRenderer::~QtTextRenderer() = default;

Size QtTextRenderer::measure(std::string_view text, const TextStyle& style) {
  return m_impl->lay_out(text, style, false)->size;
}

void QtTextRenderer::draw_style(Canvas& canvas, std::string_view text, Point top_left, const TextStyle& style) {
  if (text.empty() || !qt::is_finite(top_left)) return;
  if (auto* scene = dynamic_cast<Scene*>(&canvas)) {
    scene->record_text(text, top_left, style);
    return;
  }
  const auto laid = m_impl->lay_out(text, style, false);
  const QPointF origin(top_left.x, top_left.y);
  if (auto* qt_canvas = dynamic_cast<QtCanvas*>(&canvas)) {
    QPainter* painter = qt_canvas->painter();
    if (painter == nullptr) return;
    painter->save();
    painter->setPen(qt::to_qcolor(style.color));
    painter->translate(origin);
    painter->scale(1.0 / LAYOUT_SCALE, 1.0 / LAYOUT_SCALE);
    laid->layout->draw(painter, QPointF(0.0, 0.0));
    painter->restore();
    return;
  }
  const QPainterPath outlines = glyph_outlines(*laid->layout, origin);
  if (!outlines.isEmpty()) canvas.fill(qt::from_qpath(outlines), style.color);
}

double QtTextRenderer::caret_x(std::string_view text, const TextStyle& style, std::size_t byte_offset) {
  const auto laid = m_impl->lay_out(text, style, true);
  const auto& offsets = laid->byte_offsets;
  // The first UTF-16 position whose character starts at or after the offset, moved back when the offset lies
  // inside a character.
  auto it = std::lower_bound(offsets.begin(), offsets.end(), std::min(byte_offset, text.size()));
  if (it != offsets.begin() && (it == offsets.end() || *it > byte_offset)) --it;
  while (it != offsets.begin() && *(it - 1) == *it) --it;  // the high half of a surrogate pair
  const int index = static_cast<int>(it - offsets.begin());
  const QTextLine line = laid->layout->lineCount() > 0 ? laid->layout->lineAt(0) : QTextLine();
  if (!line.isValid()) return 0.0;
  return line.cursorToX(index) / LAYOUT_SCALE;
}

std::size_t QtTextRenderer::offset_at_x(std::string_view text, const TextStyle& style, double x) {
  const auto laid = m_impl->lay_out(text, style, true);
  const QTextLine line = laid->layout->lineCount() > 0 ? laid->layout->lineAt(0) : QTextLine();
  if (std::isnan(x) || x <= 0.0 || !line.isValid()) return 0;
  if (std::isinf(x)) return text.size();
  const int index = line.xToCursor(x * LAYOUT_SCALE, QTextLine::CursorBetweenCharacters);
  const auto& offsets = laid->byte_offsets;
  if (index <= 0) return 0;
  if (static_cast<std::size_t>(index) >= offsets.size()) return text.size();
  return offsets[static_cast<std::size_t>(index)];
}

}  // namespace vesk_ui
