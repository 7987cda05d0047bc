#pragma once
// vesk_ui::offscreen: drawing the interface without a window (screenshots, tests, benchmarks).
// Implements: OffscreenRenderer, which paints a recorded Scene, or lays out and draws a whole widget tree,
// onto a picture of a fixed pixel size and encodes it as PNG; the contexts a screenshot is drawn with
// (PresenceCtx, PermissionContext) and State, the platform state that drawing without a window needs (the
// GUI runtime on Qt's offscreen platform and the registered fonts).
// Leaves out: writing files (the caller writes the PNG bytes, atomically, with dedi_riduze_zare) and any
// window, input or animation.
//
// A renderer belongs to the thread that uses it, which must be the thread owning the GUI runtime (the main
// thread).

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "platform/vesk_ui/core/image.h"
#include "platform/vesk_ui/paint/scene.h"
#include "platform/vesk_ui/paint/text_renderer.h"
#include "platform/vesk_ui/paint/theme.h"
#include "platform/vesk_ui/widget/widget.h"

namespace vesk_ui {
class QtTextRenderer;
}

namespace vesk_ui::offscreen {

// Who else is looking at which element. Drawing without a window shows nobody, so the context is empty.
struct PresenceCtx {
  static PresenceCtx empty() { return {}; }
  bool operator==(const PresenceCtx&) const = default;
};

// Which permission scopes (Widget::permission_scope) may show their content. A screenshot is permissive:
// every scope is allowed.
struct PermissionContext {
  static PermissionContext permissive() { return {}; }
  bool allows(std::string_view /*scope*/) const { return true; }
  bool operator==(const PermissionContext&) const = default;
};

// The platform state drawing needs: creating one makes sure the GUI runtime exists and the fonts are
// registered (fonts::ensure_gui_runtime). It holds nothing itself; the runtime stays for the process's life.
class State {
 public:
  State();
};

class OffscreenRenderer {
 public:
  // A renderer for pictures of width × height pixels at one pixel per logical pixel. The size is checked when
  // rendering.
  OffscreenRenderer(std::uint32_t width, std::uint32_t height);
  OffscreenRenderer(OffscreenRenderer&&) noexcept;
  OffscreenRenderer& operator=(OffscreenRenderer&&) noexcept;
  ~OffscreenRenderer();

  std::uint32_t width() const { return m_width; }
  std::uint32_t height() const { return m_height; }

  // Paints `scene` onto a new transparent picture, which replaces the previous one; the scene's text is drawn
  // by a QtTextRenderer of the renderer's own. A scene that leaves layers open has them closed; commands with
  // coordinates that are not finite draw nothing. Fails only when the picture cannot be made (a side of 0 or
  // above Image::MAX_SIDE, or no memory); the previous picture is then dropped.
  zuno::Result<void> render_resilient(const Scene& scene);

  // Lays out and draws a widget tree filling the picture: sync, build_layout into a fresh layout tree whose
  // measuring context carries `text`, a root node of exactly width × height holding the widget's node,
  // compute_layout with that size available, apply_layout at (0, 0), sync again, then draw_with_presence
  // straight onto the picture (clip = the whole picture). A failed layout is returned as the error.
  zuno::Result<void> render_tree(widget::Widget& root, const Theme& theme, TextRenderer& text);

  // The last picture rendered; empty before the first render.
  const Image& image() const { return m_image; }

  // The last picture as PNG bytes (8-bit RGBA, straight alpha). Fails before the first render.
  zuno::Result<std::vector<std::uint8_t>> encode_png() const;

 private:
  std::uint32_t m_width = 0;
  std::uint32_t m_height = 0;
  Image m_image;
  std::unique_ptr<QtTextRenderer> m_text;
};

}  // namespace vesk_ui::offscreen
