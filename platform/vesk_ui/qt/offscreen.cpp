/*
 * Paints a picture of the renderer's fixed size, either by replaying a recorded Scene or by laying
 * out and drawing a widget tree, then encodes the last picture as PNG through libpng. Each render
 * clears m_image first, creates a QtCanvas of m_width × m_height, draws into it and keeps what the
 * canvas's finish() returns. The scene path draws text with a QtTextRenderer that the renderer
 * makes once and keeps across renders; the tree path uses the caller's text renderer. encode_png
 * reads only m_image, so it reflects whichever render ran last.
 */
#include "platform/vesk_ui/qt/offscreen.h"

#include <png.h>
#include <QImage>

#include <utility>

#include "lib/layout/style.h"
#include "platform/vesk_ui/qt/fonts.h"
#include "platform/vesk_ui/qt/qt_canvas.h"
#include "platform/vesk_ui/qt/qt_painting.h"
#include "platform/vesk_ui/qt/qt_text_renderer.h"

namespace vesk_ui::offscreen {

State::State() { fonts::ensure_gui_runtime(); }

OffscreenRenderer::OffscreenRenderer(std::uint32_t width, std::uint32_t height) : m_width(width), m_height(height) {}
OffscreenRenderer::OffscreenRenderer(OffscreenRenderer&&) noexcept = default;
OffscreenRenderer& OffscreenRenderer::operator=(OffscreenRenderer&&) noexcept = default;
OffscreenRenderer::~OffscreenRenderer() = default;

zuno::Result<void> OffscreenRenderer::render_resilient(const Scene& scene) {
  // Clearing before the canvas is made means a failed for_image leaves image() empty instead of
  // showing the previous picture.
  m_image = Image{};
  auto canvas = ZUNO_TRY(QtCanvas::for_image(m_width, m_height));
  // Made on the first scene render only and reused by every later one.
  if (!m_text) m_text = std::make_unique<QtTextRenderer>();
  scene.replay(canvas, *m_text);
  m_image = canvas.finish();
  return {};
}

zuno::Result<void> OffscreenRenderer::render_tree(widget::Widget& root, const Theme& theme, TextRenderer& text) {
  m_image = Image{};
  auto canvas = ZUNO_TRY(QtCanvas::for_image(m_width, m_height));

  widget::SyncContext sync;
  root.sync(sync);
  widget::WidgetLayoutTree tree;
  tree.measure_context().text = &text;
  tree.measure_context().scale_factor = 1.0;
  const widget::BuildContext build(theme);
  const widget::NodeId node = root.build_layout(tree, build);
  zuno::layout::Style frame;
  frame.width = zuno::layout::Length::px(static_cast<float>(m_width));
  frame.height = zuno::layout::Length::px(static_cast<float>(m_height));
  // The wrapping node of exactly the picture's size is what makes the widget fill it: for an 800 ×
  // 600 renderer the frame is 800 px by 600 px with the widget's node as its only child.
  const widget::NodeId frame_node = tree.new_node(frame, {node});
  ZUNO_TRY(tree.compute_layout(frame_node, zuno::layout::AvailableSpace::definite(static_cast<float>(m_width)),
                               zuno::layout::AvailableSpace::definite(static_cast<float>(m_height))));
  root.apply_layout(tree, node, {0.0, 0.0});
  root.sync(sync);

  const widget::DrawContext context(canvas, text, theme,
                                    Rect{0.0, 0.0, static_cast<double>(m_width), static_cast<double>(m_height)});
  root.draw_with_presence(context);
  m_image = canvas.finish();
  return {};
}

zuno::Result<std::vector<std::uint8_t>> OffscreenRenderer::encode_png() const {
  if (m_image.is_empty()) return zuno::fail("nothing has been rendered");
  // PNG keeps straight alpha, so the premultiplied pixels are converted while encoding.
  // libpng writes it: Qt's writer would load every image plug-in it has to ask whether one writes PNG.
  const QImage image = qt::wrap_image(m_image).convertToFormat(QImage::Format_RGBA8888);
  png_image header{};
  header.version = PNG_IMAGE_VERSION;
  header.width = static_cast<png_uint_32>(image.width());
  header.height = static_cast<png_uint_32>(image.height());
  header.format = PNG_FORMAT_RGBA;
  // Components (bytes here) from one row to the next.
  const auto stride = static_cast<png_int_32>(image.bytesPerLine());
  png_alloc_size_t size = 0;
  // With no buffer, libpng only reports in `size` the bytes the PNG needs; the second call writes
  // into a buffer of that size. png_image_free releases libpng's state when a call fails.
  if (png_image_write_to_memory(&header, nullptr, &size, 0, image.constBits(), stride, nullptr) == 0) {
    png_image_free(&header);
    return zuno::fail("the picture could not be encoded as PNG");
  }
  std::vector<std::uint8_t> bytes(size);
  if (png_image_write_to_memory(&header, bytes.data(), &size, 0, image.constBits(), stride, nullptr) == 0) {
    png_image_free(&header);
    return zuno::fail("the picture could not be encoded as PNG");
  }
  // After the write, `size` holds the bytes actually produced, which the buffer is trimmed to.
  bytes.resize(size);
  return bytes;
}

}  // namespace vesk_ui::offscreen
