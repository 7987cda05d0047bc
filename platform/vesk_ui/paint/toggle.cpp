/*
 * Paints a switch: a pill-shaped track filled according to its state, a round knob at the left
 * when off and at the right when on, and an optional focus ring drawn outside the track. When the
 * switch is disabled, everything is faded through one clip layer. toggle_accessibility describes
 * the same state as a Switch node.
 */
#include "platform/vesk_ui/paint/toggle.h"

#include <algorithm>
#include <utility>

namespace vesk_ui::widget::toggle {

namespace {

constexpr double KNOB_MARGIN = 3.0;
constexpr double FOCUS_GAP = 3.0;
constexpr double FOCUS_WIDTH = 2.0;
constexpr float DISABLED_OPACITY = 0.4f;

double luminance(const Color& c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

}  // namespace

void Toggle::paint(const DrawContext& context, const Rect& rect, bool checked, bool hovered, bool focused,
                   bool disabled) {
  const Rect r = rect.normalized();
  // No layer has been pushed yet, so this early return leaves the canvas balanced.
  if (r.is_empty()) return;
  const Theme& theme = context.theme;
  Canvas& canvas = context.canvas;
  // Half the shorter side makes the ends fully round; e.g. a 40 by 24 rectangle gives a radius of
  // 12.
  const double radius = std::min(r.width(), r.height()) / 2.0;

  if (disabled) {
    // The whole control fades, the focus ring included, so the layer reaches a little beyond the track.
    const double reach = FOCUS_GAP + FOCUS_WIDTH;
    // Growing the rectangle by 5 on every side covers the focus ring, whose stroke reaches from 3
    // to 5 outside the track.
    canvas.push_clip_layer(r.inset(-reach), DISABLED_OPACITY);
  }

  const RoundedRect track{r, radius};
  if (checked) {
    canvas.fill(track, hovered ? theme.primary_hover : theme.primary);
  } else {
    canvas.fill(track, hovered ? theme.surface_hover : theme.surface);
    // Insetting by half a pixel keeps the default 1-px stroke inside the track.
    canvas.stroke(RoundedRect{r.inset(0.5), std::max(radius - 0.5, 0.0)}, StrokeStyle{}, theme.outline);
  }

  const double knob_radius = std::max(radius - KNOB_MARGIN, 0.0);
  // For 40 by 24 starting at x0 = 0, knob_radius is 9, so the knob's centre is at 12 when off and
  // 28 when on.
  const double knob_x = checked ? r.x1 - KNOB_MARGIN - knob_radius : r.x0 + KNOB_MARGIN + knob_radius;
  Color knob = theme.muted_text;
  // This weighting uses the raw channels, unlike surface::relative_luminance, which linearises
  // them first.
  if (checked) knob = luminance(theme.primary) > 0.5 ? BLACK : WHITE;
  canvas.fill(Circle{{knob_x, r.center().y}, knob_radius}, knob);

  if (focused) {
    // The ring's centre line lies 4 outside the track, so its 2-px stroke spans 3 to 5; the radius
    // grows by the same 4 to stay concentric.
    const Rect ring = r.inset(-(FOCUS_GAP + FOCUS_WIDTH / 2.0));
    StrokeStyle style;
    style.width = FOCUS_WIDTH;
    canvas.stroke(RoundedRect{ring, radius + FOCUS_GAP + FOCUS_WIDTH / 2.0}, style, theme.accent);
  }

  // This pop pairs with the push above, which happens only when the switch is disabled.
  if (disabled) canvas.pop_layer();
}

AccessNode toggle_accessibility(bool checked, bool focused, bool enabled, std::optional<std::string> label) {
  return AccessNode{}
      .with_role(AccessRole::Switch)
      .with_checked(checked)
      .with_focused(focused)
      .with_disabled(!enabled)
      .with_optional_name(std::move(label));
}

}  // namespace vesk_ui::widget::toggle
