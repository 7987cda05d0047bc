/*
 * QtCanvas draws onto a QPainter: either a caller's painter that it borrows, or one it owns over a
 * transparent premultiplied ARGB picture made by for_image and handed out by finish(). Every
 * drawing call goes to current(): the painter of the topmost layer that has its own picture,
 * otherwise the base painter. A layer pushed with opacity below 1 paints into a picture sized to
 * what its clip can reach, which pop_layer composites onto the painter below; any other layer
 * saves the painter state and narrows the clip, and its pop restores that state. Drawing calls
 * skip non-finite geometry and brushes, and finish() and the destructor pop every open layer
 * first.
 */
#include "platform/vesk_ui/qt/qt_canvas.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "platform/vesk_ui/qt/icon_font.h"
#include "platform/vesk_ui/qt/qt_painting.h"

namespace vesk_ui {

namespace {

// Pad spread makes points before the start or past the end take the end colours.
QBrush to_qbrush(const Brush& brush) {
  if (const auto* color = std::get_if<Color>(&brush)) return QBrush(qt::to_qcolor(*color));
  const auto& gradient = std::get<LinearGradient>(brush);
  QLinearGradient linear(QPointF(gradient.start.x, gradient.start.y), QPointF(gradient.end.x, gradient.end.y));
  linear.setSpread(QGradient::PadSpread);
  linear.setColorAt(0.0, qt::to_qcolor(gradient.start_color));
  linear.setColorAt(1.0, qt::to_qcolor(gradient.end_color));
  return QBrush(linear);
}

// Only a gradient carries coordinates; a plain colour always counts as finite.
bool is_finite(const Brush& brush) {
  if (const auto* gradient = std::get_if<LinearGradient>(&brush)) {
    return qt::is_finite(gradient->start) && qt::is_finite(gradient->end);
  }
  return true;
}

Qt::PenJoinStyle to_qjoin(LineJoin join) {
  switch (join) {
    case LineJoin::Miter:
      // Beyond the miter limit the corner is bevelled, as in SVG; Qt's plain MiterJoin would cut it flat.
      return Qt::SvgMiterJoin;
    case LineJoin::Bevel: return Qt::BevelJoin;
    case LineJoin::Round: break;
  }
  return Qt::RoundJoin;
}

Qt::PenCapStyle to_qcap(LineCap cap) {
  switch (cap) {
    case LineCap::Butt: return Qt::FlatCap;
    case LineCap::Square: return Qt::SquareCap;
    case LineCap::Round: break;
  }
  return Qt::RoundCap;
}

void prepare(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
}

// Where a layer painted apart lies on the painter's target: the part of the target that the clip (and the
// painter's own clip) can reach, in the target's untransformed coordinates, widened to whole device pixels so
// that compositing the layer needs no resampling. Layers stay as small as what they can show.
struct LayerBox {
  QRectF area;
  QSize pixels;
  qreal ratio = 1.0;
};

// The clip's bounds in target coordinates, cut to the target and to the painter's own clip, then
// widened to device pixels. With ratio 2, a reach from x 10.3 to 20.7 spans device x 20.6 to 41.4,
// widened to pixels 20 to 42, so the area starts at x 10 and spans 11 logical units.
std::optional<LayerBox> layer_box(const QPainter& painter, const QPainterPath& clip) {
  const QPaintDevice& device = *painter.device();
  qreal ratio = device.devicePixelRatio();
  QSizeF size(device.width(), device.height());
  // A picture's size is taken in logical units: a 200 × 100 pixel picture at ratio 2 counts as 100
  // × 50.
  if (device.devType() == QInternal::Image) {
    const auto& image = static_cast<const QImage&>(device);
    ratio = image.devicePixelRatio();
    size = QSizeF(image.width() / ratio, image.height() / ratio);
  }
  QRectF reach = painter.worldTransform().map(clip).boundingRect() & QRectF(QPointF(0.0, 0.0), size);
  if (painter.hasClipping()) reach &= painter.worldTransform().map(painter.clipPath()).boundingRect();
  // The negated comparison also rejects a NaN ratio; no box sends the push to a plain clip layer.
  if (reach.isEmpty() || !(ratio > 0.0)) return std::nullopt;
  const PixelRect pixels =
      enclosing_pixels(Rect{reach.left() * ratio, reach.top() * ratio, reach.right() * ratio, reach.bottom() * ratio});
  return LayerBox{QRectF(pixels.x / ratio, pixels.y / ratio, pixels.width / ratio, pixels.height / ratio),
                  QSize(pixels.width, pixels.height), ratio};
}

}  // namespace

// own_image and own_painter are set only by for_image; base points at own_painter or at a borrowed
// painter, and is null after finish().
struct QtCanvas::Impl {
  // One open clip layer. A layer with an opacity below 1 paints into a picture of its own, which is
  // composited onto the layer below when the layer is popped; any other layer only narrows the clip.
  struct Layer {
    std::unique_ptr<QImage> image;
    std::unique_ptr<QPainter> painter;
    // Where the picture goes on the layer below, in that layer's untransformed coordinates.
    QPointF offset;
    float opacity = 1.0f;
  };

  std::unique_ptr<QImage> own_image;
  std::unique_ptr<QPainter> own_painter;
  QPainter* base = nullptr;
  std::vector<Layer> layers;

  // Clip-only layers have no painter of their own, so their drawing goes to the nearest painter
  // beneath them.
  QPainter* current() const {
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
      if (it->painter) return it->painter.get();
    }
    return base;
  }
};

QtCanvas::QtCanvas(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

// The borrowed painter is never ended here: the destructor and finish() end only own_painter.
QtCanvas::QtCanvas(QPainter& painter) : m_impl(std::make_unique<Impl>()) {
  m_impl->base = &painter;
  prepare(painter);
}

QtCanvas::QtCanvas(QtCanvas&& other) noexcept = default;
QtCanvas& QtCanvas::operator=(QtCanvas&& other) noexcept = default;

QtCanvas::~QtCanvas() {
  // A moved-from canvas has no Impl and a finished one no base, so nothing is left to close.
  // Popping first composites any translucent layers before the owned painter ends.
  if (!m_impl || m_impl->base == nullptr) return;
  while (layer_depth() > 0) pop_layer();
  if (m_impl->own_painter) m_impl->own_painter->end();
}

zuno::Result<QtCanvas> QtCanvas::for_image(std::uint32_t width, std::uint32_t height, double scale) {
  // Sizes are checked before any picture memory is taken.
  if (width == 0 || height == 0 || width > Image::MAX_SIDE || height > Image::MAX_SIDE) {
    return zuno::fail("the picture size is outside 1 to " + std::to_string(Image::MAX_SIDE) + " pixels a side");
  }
  // The scale becomes the base transform: at scale 2 a 10 × 10 rectangle covers 20 × 20 pixels.
  if (!std::isfinite(scale) || !(scale > 0.0)) return zuno::fail("the picture scale must be a positive number");
  auto impl = std::make_unique<Impl>();
  impl->own_image =
      std::make_unique<QImage>(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
  // QImage comes out null when its pixel memory cannot be allocated.
  if (impl->own_image->isNull()) return zuno::fail("no memory for a picture of that size");
  impl->own_image->fill(Qt::transparent);
  impl->own_painter = std::make_unique<QPainter>(impl->own_image.get());
  impl->base = impl->own_painter.get();
  prepare(*impl->base);
  impl->base->setTransform(QTransform::fromScale(scale, scale));
  return QtCanvas(std::move(impl));
}

// With base null, later drawing calls find no painter and do nothing. A canvas over a borrowed
// painter has no picture, so it returns an empty Image, as does a failed conversion.
Image QtCanvas::finish() {
  if (!m_impl || m_impl->base == nullptr) return {};
  while (layer_depth() > 0) pop_layer();
  m_impl->base = nullptr;
  if (!m_impl->own_painter) return {};
  m_impl->own_painter->end();
  m_impl->own_painter.reset();
  auto image = qt::to_image(*m_impl->own_image);
  m_impl->own_image.reset();
  return image.has_value() ? std::move(*image) : Image{};
}

QPainter* QtCanvas::painter() const { return m_impl ? m_impl->current() : nullptr; }

// Without a painter the transform is a default Affine.
Affine QtCanvas::do_transform() const {
  const QPainter* painter = this->painter();
  return painter == nullptr ? Affine{} : qt::from_qtransform(painter->worldTransform());
}

void QtCanvas::do_set_transform(const Affine& transform) {
  QPainter* painter = this->painter();
  if (painter == nullptr || !qt::is_finite(transform)) return;
  painter->setWorldTransform(qt::to_qtransform(transform));
}

// Rectangles go through fillRect, which leaves pen and brush untouched; other shapes draw with no
// pen and the brush is cleared afterwards so a later path does not fill.
void QtCanvas::do_fill(const Shape& shape, const Brush& brush, FillRule rule) {
  QPainter* painter = this->painter();
  if (painter == nullptr || !qt::is_finite(shape) || !is_finite(brush)) return;
  const QBrush qbrush = to_qbrush(brush);
  if (const auto* rect = std::get_if<Rect>(&shape)) {
    const Rect r = rect->normalized();
    painter->fillRect(QRectF(r.x0, r.y0, r.width(), r.height()), qbrush);
    return;
  }
  painter->setPen(Qt::NoPen);
  painter->setBrush(qbrush);
  if (const auto* rounded = std::get_if<RoundedRect>(&shape)) {
    const Rect r = rounded->rect.normalized();
    const double radius = qt::clamped_radius(*rounded);
    painter->drawRoundedRect(QRectF(r.x0, r.y0, r.width(), r.height()), radius, radius);
  } else if (const auto* circle = std::get_if<Circle>(&shape)) {
    // A zero or negative radius draws nothing.
    if (circle->radius > 0.0) {
      painter->drawEllipse(QPointF(circle->center.x, circle->center.y), circle->radius, circle->radius);
    }
  } else {
    painter->drawPath(qt::to_qpath(shape, rule));
  }
  painter->setBrush(Qt::NoBrush);
}

void QtCanvas::do_stroke(const Shape& shape, const StrokeStyle& style, const Brush& brush) {
  QPainter* painter = this->painter();
  if (painter == nullptr || !qt::is_finite(shape) || !is_finite(brush)) return;
  // Qt draws a width of 0 as a one-pixel hairline; a stroke without width draws nothing here.
  if (!std::isfinite(style.width) || !(style.width > 0.0)) return;
  QPen pen(to_qbrush(brush), style.width, Qt::SolidLine, to_qcap(style.cap), to_qjoin(style.join));
  // With SVG miter joins Qt reads the limit as SVG does: the longest miter, in stroke widths.
  if (std::isfinite(style.miter_limit)) pen.setMiterLimit(std::max(style.miter_limit, 1.0));
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(qt::to_qpath(shape));
  // The painter is left with no pen and no brush, the same state do_fill leaves.
  painter->setPen(Qt::NoPen);
}

// Opacity is clamped to 0 to 1, and a NaN or infinite one counts as 1: 1.5 becomes 1, -0.2 becomes
// 0.
void QtCanvas::do_push_clip_layer(const Shape& clip, float opacity) {
  QPainter* painter = this->painter();
  Impl::Layer layer;
  layer.opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 1.0f;
  // An unusable clip shape clips everything away rather than nothing.
  const QPainterPath path = qt::is_finite(clip) ? qt::to_qpath(clip) : QPainterPath();
  // Without a painter a bare layer is still pushed so that every push keeps a matching pop.
  if (painter == nullptr) {
    m_impl->layers.push_back(std::move(layer));
    return;
  }
  // Only a translucent layer gets a picture. When it has no box, or the picture cannot be
  // allocated, it falls back to a clip-only layer drawn without the layer's opacity.
  const std::optional<LayerBox> box = layer.opacity < 1.0f ? layer_box(*painter, path) : std::nullopt;
  if (box.has_value()) {
    auto image = std::make_unique<QImage>(box->pixels, QImage::Format_ARGB32_Premultiplied);
    if (!image->isNull()) {
      image->setDevicePixelRatio(box->ratio);
      image->fill(Qt::transparent);
      auto layer_painter = std::make_unique<QPainter>(image.get());
      prepare(*layer_painter);
      // The world transform followed by a shift to the area's corner: with the area at (40, 30),
      // content at target point (45, 32) lands at (5, 2) in the layer's picture.
      const QTransform shifted = painter->worldTransform() * QTransform::fromTranslate(-box->area.x(), -box->area.y());
      layer_painter->setWorldTransform(shifted);
      // The painter's own clip is carried over before intersecting with the layer's clip, so the
      // layer cannot show what the painter below has clipped away.
      if (painter->hasClipping()) layer_painter->setClipPath(painter->clipPath());
      layer_painter->setClipPath(path, Qt::IntersectClip);
      layer.image = std::move(image);
      layer.painter = std::move(layer_painter);
      layer.offset = box->area.topLeft();
      m_impl->layers.push_back(std::move(layer));
      return;
    }
  }
  // This save is undone by the restore in do_pop_layer.
  painter->save();
  painter->setClipPath(path, Qt::IntersectClip);
  m_impl->layers.push_back(std::move(layer));
}

void QtCanvas::do_pop_layer() {
  if (m_impl->layers.empty()) return;
  Impl::Layer layer = std::move(m_impl->layers.back());
  m_impl->layers.pop_back();
  QPainter* below = m_impl->current();
  if (layer.painter) {
    layer.painter->end();
    if (below != nullptr) {
      below->save();
      below->resetTransform();
      below->setOpacity(below->opacity() * layer.opacity);
      below->drawImage(layer.offset, *layer.image);
      below->restore();
    }
  } else if (below != nullptr) {
    below->restore();
  }
}

void QtCanvas::do_draw_image(const Image& image, const Rect& dest, float opacity) {
  QPainter* painter = this->painter();
  if (painter == nullptr || !qt::is_finite(dest)) return;
  const Rect d = dest.normalized();
  const QImage source = qt::wrap_image(image);
  const qreal previous = painter->opacity();
  // The opacity multiplies the painter's own and is restored afterwards so it does not carry over
  // to later drawing.
  painter->setOpacity(previous * (std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 1.0f));
  // The whole source picture is scaled into the normalized destination rectangle.
  painter->drawImage(QRectF(d.x0, d.y0, d.width(), d.height()), source, QRectF(source.rect()));
  painter->setOpacity(previous);
}

// Only the code point is drawn; the glyph index is not used here.
void QtCanvas::do_draw_icon(std::uint8_t /*glyph*/, char32_t codepoint, const Rect& rect, Color color) {
  if (QPainter* target = painter()) icons::paint_icon_glyph(*target, codepoint, rect, color);
}

}  // namespace vesk_ui
