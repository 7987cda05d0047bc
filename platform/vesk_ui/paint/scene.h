#pragma once
// vesk_ui::Scene: a Canvas that records what is drawn on it, to be painted later (by the off-screen renderer
// or onto any other canvas).
// Implements: recording of every Canvas operation in order, with the transform current at each one, and of
// the text and icons that QtTextRenderer and icons::draw_icon draw on it; replay() onto another canvas
// (which then sees the recorded transforms, combined with its own initial transform); clear().
// Leaves out: culling and merging of commands; a scene plays back exactly what was recorded.
//
// Pictures are kept by reference to their shared pixels, so recording one does not copy it. A scene is a
// plain value of the thread that records it; a finished scene may be handed to another thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/vesk_ui/paint/canvas.h"
#include "platform/vesk_ui/paint/text_renderer.h"

namespace vesk_ui {

class Scene final : public Canvas {
 public:
  struct Fill {
    Shape shape;
    Brush brush;
    FillRule rule = FillRule::NonZero;
  };
  struct Stroke {
    Shape shape;
    StrokeStyle style;
    Brush brush;
  };
  struct PushLayer {
    Shape clip;
    float opacity = 1.0f;
  };
  struct PopLayer {};
  struct DrawImage {
    Image image;
    Rect dest;
    float opacity = 1.0f;
  };
  struct DrawText {
    std::string text;
    Point top_left;
    TextStyle style;
  };
  struct DrawIcon {
    std::uint8_t glyph = 0;
    Rect rect;
    Color color;
  };
  using Operation = std::variant<Fill, Stroke, PushLayer, PopLayer, DrawImage, DrawText, DrawIcon>;
  struct Command {
    // The scene's transform when the command was recorded.
    Affine transform;
    Operation operation;
  };

  Scene() = default;
  Scene(const Scene&) = default;
  Scene& operator=(const Scene&) = default;
  Scene(Scene&&) = default;
  Scene& operator=(Scene&&) = default;
  ~Scene() override = default;

  const std::vector<Command>& commands() const { return m_commands; }
  bool is_empty() const { return m_commands.empty(); }
  // Drops every command, closes the open layers' bookkeeping and resets the transform to the identity.
  void clear();

  // Records text or an icon; QtTextRenderer and Canvas::draw_icon call these when drawing on a scene.
  void record_text(std::string_view text, Point top_left, const TextStyle& style);
  void record_icon(std::uint8_t glyph, const Rect& rect, Color color);

  // Plays the commands onto `target` in order, each under (target's transform at the call) × (its recorded
  // transform), drawing text with `text` and icons with icons::draw_icon. Layers the scene left open are
  // closed at the end, and the target's transform is restored.
  void replay(Canvas& target, TextRenderer& text) const;

 protected:
  Affine do_transform() const override { return m_transform; }
  void do_set_transform(const Affine& transform) override { m_transform = transform; }
  void do_fill(const Shape& shape, const Brush& brush, FillRule rule) override;
  void do_stroke(const Shape& shape, const StrokeStyle& style, const Brush& brush) override;
  void do_push_clip_layer(const Shape& clip, float opacity) override;
  void do_pop_layer() override;
  void do_draw_image(const Image& image, const Rect& dest, float opacity) override;
  void do_draw_icon(std::uint8_t glyph, char32_t codepoint, const Rect& rect, Color color) override;

 private:
  Affine m_transform;
  std::vector<Command> m_commands;
};

}  // namespace vesk_ui
