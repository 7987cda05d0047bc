#pragma once
// vesk_ui::widget::scrollable::Scrollable: a container that shows one child (its content) through a viewport
// and scrolls it vertically.
// Implements: the viewport's layout node (block layout, filling its parent, clipping its content, which keeps
// its own height), scrolling by the wheel (line and pixel deltas) and by keys (ArrowUp, ArrowDown, PageUp,
// PageDown, Home, End) once the content left the event unhandled, a scroll bar drawn over the right edge while
// the content overflows (drag its thumb, press the track to page), the offset kept in a shared cell so that it
// survives rebuilds (with_persisted_offset), clamping of the offset to the content, repositioning of the
// content without a new layout computation, and the clip rectangle passed down for culling.
// Revealing a descendant (the focused widget) scrolls just enough to show it with REVEAL_MARGIN around it (its
// top when it is taller than the viewport).
// Leaves out: horizontal scrolling, smooth (animated) scrolling, momentum.
//
// Wheel and key events reach a Scrollable wherever the pointer is, as with a page's main scroll area; a
// Scrollable inside another sees them first (its content is asked before itself) and leaves them to the
// outer one once it cannot move further that way. Pointer events outside the viewport reach the content only
// as a stand-in far away (pointer_routing.h), so content scrolled out of sight cannot be hovered or pressed.
//
// Owns its content. The shared offset cell is owned jointly with whoever keeps it between rebuilds (the
// application's per-screen map). UI thread only.

#include <concepts>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

#include "platform/vesk_ui/widget/widget.h"

namespace vesk_ui::widget::scrollable {

// A scroll position kept across rebuilds: how far the content is scrolled up, in logical pixels. The value is
// what the user last asked for; a Scrollable clamps it to its content when it uses it.
struct ScrollOffset {
  double y = 0.0;
};
using SharedScrollOffset = std::shared_ptr<ScrollOffset>;

class Scrollable : public Widget {
 public:
  static constexpr std::string_view TYPE_NAME = "vesk_ui::widget::scrollable::Scrollable";
  // Logical pixels per wheel line and per arrow key.
  static constexpr double LINE_STEP = 40.0;
  static constexpr double DEFAULT_BAR_WIDTH = 8.0;
  static constexpr double MIN_THUMB_LENGTH = 24.0;
  // Room left around a revealed descendant, so that its focus ring shows too.
  static constexpr double REVEAL_MARGIN = 8.0;

  // No content, a fresh offset cell at 0, the default scroll bar width.
  Scrollable();
  Scrollable(Scrollable&&) = default;
  Scrollable& operator=(Scrollable&&) = default;

  // Sets the content (replacing any earlier one).
  Scrollable with_child(std::unique_ptr<Widget> child) &&;
  template <typename W>
  requires std::derived_from<std::decay_t<W>, Widget> Scrollable with_child(W&& child) && {
    return std::move(*this).with_child(std::make_unique<std::decay_t<W>>(std::forward<W>(child)));
  }
  // Keeps the offset in `offset` (shared with the caller), so a rebuilt Scrollable continues where the last one
  // was. A null cell is ignored.
  Scrollable with_persisted_offset(SharedScrollOffset offset) &&;
  // Width of the scroll bar in logical pixels; ignored unless positive and finite.
  Scrollable with_bar_width(double width) &&;

  // The offset in use: the shared value clamped to [0, max_offset()] once the content was laid out.
  double offset() const;
  // How far the content can scroll; 0 before the first layout and when the content fits.
  double max_offset() const { return m_max_offset; }
  const SharedScrollOffset& persisted_offset() const { return m_offset; }
  double bar_width() const { return m_bar_width; }
  Widget* content() { return m_child.get(); }
  const Widget* content() const { return m_child.get(); }
  // Scrolls to `y` (clamped once the content was laid out); answers whether the offset in use changed. The
  // content is repositioned at the next apply_layout.
  bool scroll_to(double y);
  // The scroll bar's thumb rectangle; none while the content fits.
  std::optional<Rect> thumb_rect() const;

  // Widget
  std::string_view type_name() const override { return TYPE_NAME; }
  const Widget* as_any() const override { return this; }
  void sync(SyncContext& context) override;
  NodeId build_layout(WidgetLayoutTree& tree, const BuildContext& context) override;
  void apply_layout(const WidgetLayoutTree& tree, NodeId node, Point origin) override;
  Rect bounds() const override { return m_rect; }
  std::optional<Rect> child_clip_rect() const override { return m_rect; }
  bool is_layout_dirty() const override;
  bool layout_needs_measure() const override;
  void draw(const DrawContext& context) const override;
  bool needs_redraw() const override;
  // The whole viewport after a scroll or a new layout, else the content's damage inside the viewport.
  void collect_damage(std::vector<Rect>& damage) const override;
  void mark_drawn() override;
  void handle_event(EventContext& context, NodeId node) override;
  bool wants_pointer_capture() const override;
  // Scrolls `target` into view when it lies in the content; the content moves at the next apply_layout.
  bool reveal_descendant(const Widget& target) override;
  void set_focus(bool focused) override { m_focused = focused; }
  bool is_focused() const override { return m_focused; }
  std::vector<const Widget*> children() const override;
  std::vector<Widget*> children_mut() override;
  std::optional<AccessNode> accessibility() const override;

 private:
  struct Drag {
    double start_pointer_y = 0.0;
    double start_offset = 0.0;
  };

  double clamp_offset(double y) const;
  Rect bar_track() const;
  // Handles the scroll bar's part of a pointer event; answers whether the event was the bar's.
  bool handle_bar_pointer(EventContext& context);
  bool handle_scroll_keys(const EventContext& context);
  void reposition_content(const WidgetLayoutTree& tree, NodeId node);

  std::unique_ptr<Widget> m_child;
  SharedScrollOffset m_offset;
  double m_bar_width = DEFAULT_BAR_WIDTH;
  Rect m_rect;
  double m_max_offset = 0.0;
  double m_content_height = 0.0;
  bool m_laid_out = false;
  bool m_focused = false;
  bool m_bar_hovered = false;
  std::optional<Drag> m_drag;
  bool m_dirty = true;
};

}  // namespace vesk_ui::widget::scrollable

namespace vesk_ui::widget {
using scrollable::Scrollable;
}
