/*
 * Records each Canvas operation as a Command paired with the transform current when it arrived,
 * then plays the list back in order onto another canvas. Fills, strokes, layers and images reach
 * the do_* overrides after Canvas's own checks, while text and icons come in through record_text
 * and record_icon. replay composes every recorded transform with the target's starting one and
 * closes only the layers it opened itself.
 */
#include "platform/vesk_ui/paint/scene.h"

#include <type_traits>

#include "platform/vesk_ui/paint/icons.h"

namespace vesk_ui {

void Scene::clear() {
  while (layer_depth() > 0) pop_layer();
  m_commands.clear();
  m_transform = Affine::identity();
}

void Scene::record_text(std::string_view text, Point top_left, const TextStyle& style) {
  // Empty text leaves no command behind.
  if (text.empty()) return;
  m_commands.push_back({m_transform, DrawText{std::string(text), top_left, style}});
}

void Scene::record_icon(std::uint8_t glyph, const Rect& rect, Color color) {
  m_commands.push_back({m_transform, DrawIcon{glyph, rect, color}});
}

void Scene::do_fill(const Shape& shape, const Brush& brush, FillRule rule) {
  m_commands.push_back({m_transform, Fill{shape, brush, rule}});
}

void Scene::do_stroke(const Shape& shape, const StrokeStyle& style, const Brush& brush) {
  m_commands.push_back({m_transform, Stroke{shape, style, brush}});
}

void Scene::do_push_clip_layer(const Shape& clip, float opacity) {
  m_commands.push_back({m_transform, PushLayer{clip, opacity}});
}

void Scene::do_pop_layer() { m_commands.push_back({m_transform, PopLayer{}}); }

// The code point is dropped; on replay icons::draw_icon looks it up again from the glyph index.
void Scene::do_draw_icon(std::uint8_t glyph, char32_t /*codepoint*/, const Rect& rect, Color color) {
  record_icon(glyph, rect, color);
}

void Scene::do_draw_image(const Image& image, const Rect& dest, float opacity) {
  m_commands.push_back({m_transform, DrawImage{image, dest, opacity}});
}

void Scene::replay(Canvas& target, TextRenderer& text) const {
  // Taken once before the loop, so each command composes with this same base rather than with the
  // transform the previous command left on the target.
  const Affine base = target.transform();
  const std::size_t depth_before = target.layer_depth();
  for (const Command& command : m_commands) {
    target.set_transform(base * command.transform);
    std::visit(
        [&](const auto& op) {
          using Op = std::decay_t<decltype(op)>;
          if constexpr (std::is_same_v<Op, Fill>) {
            // Fills and strokes use the target's public calls, so a cover open on the target still
            // drops them.
            target.fill(op.shape, op.brush, op.rule);
          } else if constexpr (std::is_same_v<Op, Stroke>) {
            target.stroke(op.shape, op.style, op.brush);
          } else if constexpr (std::is_same_v<Op, PushLayer>) {
            target.push_clip_layer(op.clip, op.opacity);
          } else if constexpr (std::is_same_v<Op, PopLayer>) {
            // Only layers this replay opened are closed; the target's own stay open.
            if (target.layer_depth() > depth_before) target.pop_layer();
          } else if constexpr (std::is_same_v<Op, DrawImage>) {
            target.draw_image(op.image, op.dest, op.opacity);
          } else if constexpr (std::is_same_v<Op, DrawText>) {
            // The renderer draws onto the target under the transform set just above.
            text.draw_style(target, op.text, op.top_left, op.style);
          } else if constexpr (std::is_same_v<Op, DrawIcon>) {
            icons::draw_icon(target, op.glyph, op.rect, op.color);
          }
        },
        command.operation);
  }
  while (target.layer_depth() > depth_before) target.pop_layer();
  // Puts back the target's own transform, which the loop replaced for every command.
  target.set_transform(base);
}

}  // namespace vesk_ui
