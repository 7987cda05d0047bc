#pragma once
// zuno::widgets::flex::Flex: the program's one container. Every screen is a tree of Flex values holding the
// platform widgets and the program's leaves. A Flex lays its children out as a flex row or column, a block or
// an auto-filling grid, paints an optional rounded surface (another one while hovered), clips its children on
// request, and may be made clickable: with a UiMessage it pushes onto the application's message queue, or with
// an action binding it emits as a control invocation through its own ActionEmitter.
//
// Only a clickable Flex is focusable, shows a pointer cursor, a tooltip and an accessibility node, and reacts to
// input itself; any Flex routes events to its children (a capturing child alone, else overlays first).
//
// Built by value with chained setters (Flex::row().with_child(...).with_id("video_grid")); owned by its parent
// until the next rebuild of the screen replaces the tree. UI thread only; the message queue is shared with the
// application object, which drains it.

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/vesk_actions/action_binding.h"
#include "platform/vesk_ui/core/color.h"
#include "platform/vesk_ui/widget/action_emitter.h"
#include "platform/vesk_ui/widget/widget.h"
#include "src/command/ui_message.h"

namespace zuno::widgets::flex {

// The box's own size rule in one axis.
struct FlexSize {
  enum class Kind : std::uint8_t { Auto, Fill, Px, Fraction };
  Kind kind = Kind::Auto;
  // Logical pixels for Px; the share of the parent for Fraction (1.0 is all of it).
  float value = 0.0f;

  static constexpr FlexSize auto_() { return {}; }
  static constexpr FlexSize fill() { return {Kind::Fill, 0.0f}; }
  static constexpr FlexSize px(float length) { return {Kind::Px, length}; }
  static constexpr FlexSize fraction(float share) { return {Kind::Fraction, share}; }
  bool operator==(const FlexSize&) const = default;
};

// Across the main axis: flex-start, center, flex-end, stretch. Along it, Stretch spreads the free space between
// the children (space-between).
enum class FlexAlign : std::uint8_t { Start, Center, End, Stretch };

struct FlexBorder {
  double width = 0.0;
  vesk_ui::Color color;
  bool operator==(const FlexBorder&) const = default;
};

// A painted background: a rounded rectangle with an optional fill and an optional border.
struct FlexSurface {
  double radius = 0.0;
  std::optional<vesk_ui::Color> fill;
  std::optional<FlexBorder> border;
  bool operator==(const FlexSurface&) const = default;
};

// Left, top, right, bottom.
struct FlexPadding {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  bool operator==(const FlexPadding&) const = default;
};

class Flex final : public vesk_ui::widget::Widget {
 public:
  static constexpr std::string_view TYPE_NAME = "zuno::widgets::flex::Flex";
  // The control id of a bound Flex that has no widget id.
  static constexpr std::string_view CUSTOM_CONTROL_ID = "zuno.custom-control";
  // Used for the accessible name of a clickable Flex without a label.
  static constexpr std::string_view DEFAULT_ACCESSIBLE_NAME = "Action";

  // Nothing inside, automatic sizes, no padding or gap, grow and shrink 0 (a Flex does not shrink unless
  // asked), flex layout, children at the start of the main axis and centred across a row (at the start across a
  // column), not clickable, dirty.
  explicit Flex(bool column);
  static Flex row() { return Flex(false); }
  static Flex column() { return Flex(true); }

  Flex(Flex&&) = default;
  Flex& operator=(Flex&&) = default;

  // --- children ---
  Flex with_child(std::unique_ptr<vesk_ui::widget::Widget> child) &&;
  template <std::derived_from<vesk_ui::widget::Widget> W>
  Flex with_child(W child) && {
    return std::move(*this).with_child(std::unique_ptr<vesk_ui::widget::Widget>(std::make_unique<W>(std::move(child))));
  }
  // Appends the child when `condition` holds; otherwise the child is dropped.
  template <typename W>
  Flex with_child_if(bool condition, W child) && {
    if (!condition) return std::move(*this);
    return std::move(*this).with_child(std::move(child));
  }

  // --- clickability and naming ---
  // Sets the accessible name, and the tooltip too while none is set.
  Flex with_label(std::string label) &&;
  Flex with_tooltip(std::string tooltip) &&;
  Flex with_id(std::string id) &&;
  // Makes the box push a copy of `message` onto `queue` when activated; label and tooltip become the message's
  // title.
  Flex with_message(command::UiMessageQueue queue, command::UiMessage message) &&;
  // Makes the box emit `binding` as a control invocation when activated (an available emitter with an empty
  // backlog); any message is dropped.
  Flex with_binding(vesk_actions::ActionBinding binding) &&;
  // Makes a clickable box a toggle button for assistive technology: its node says whether it is on (pressed).
  Flex with_toggled(bool on) &&;

  // --- layout ---
  Flex with_wrap(bool wrap = true) &&;
  // Block layout instead of flex layout; ignored in grid mode.
  Flex with_block(bool block = true) &&;
  // An auto-filling grid of columns at least `min_track_width` wide (scaled with the UI zoom).
  Flex with_grid(float min_track_width) &&;
  Flex with_width(FlexSize width) &&;
  Flex with_height(FlexSize height) &&;
  Flex with_min_width(float width) &&;
  Flex with_min_height(float height) &&;
  Flex with_max_width(float width) &&;
  // The same spacing on all four sides.
  Flex with_padding(float padding) &&;
  Flex with_padding_edges(FlexPadding padding) &&;
  Flex with_gap(float gap) &&;
  Flex with_grow(float grow) &&;
  Flex with_shrink(float shrink) &&;
  Flex with_cross_align(FlexAlign align) &&;
  Flex with_main_align(FlexAlign align) &&;
  // Clip the children to the box and hide what overflows.
  Flex with_clip(bool clip = true) &&;
  // Lies over the siblings (absolutely placed over the parent) and takes every pointer event.
  Flex with_captures_pointer(bool captures = true) &&;
  // Lies over the siblings: drawn after them, offered events before them.
  Flex with_overlay(bool overlay = true) &&;
  // Makes the focusable boxes inside one list for the arrow keys (the box itself is then no Tab stop).
  Flex with_focus_group(vesk_ui::widget::FocusGroup group) &&;
  // A modal box: while it is in the tree Tab stays among the focusable boxes inside it (it is no stop itself).
  Flex with_focus_trap(bool trap = true) &&;

  // --- painting ---
  Flex with_surface(FlexSurface surface) &&;
  // Painted instead of the surface while the pointer is over the box.
  Flex with_hover_surface(FlexSurface surface) &&;

  // --- readings ---
  bool is_column() const { return m_column; }
  bool is_clickable() const { return m_emitter.has_value() || m_message.has_value(); }
  bool is_hovered() const { return m_hovered; }
  bool is_pressed() const { return m_pressed; }
  const std::optional<std::string>& label() const { return m_label; }
  const std::optional<command::UiMessage>& message() const { return m_message; }
  const std::optional<vesk_ui::widget::ActionEmitter>& emitter() const { return m_emitter; }
  std::size_t child_count() const { return m_children.size(); }
  // The node style build_layout() gives this box, for a context of the given UI scale.
  zuno::layout::Style layout_style(double ui_scale) const;

  // --- Widget ---
  std::string_view type_name() const override { return TYPE_NAME; }
  std::optional<std::string_view> widget_id() const override;
  void sync(vesk_ui::widget::SyncContext& context) override;
  vesk_ui::widget::NodeId build_layout(vesk_ui::widget::WidgetLayoutTree& tree,
                                       const vesk_ui::widget::BuildContext& context) override;
  void apply_layout(const vesk_ui::widget::WidgetLayoutTree& tree, vesk_ui::widget::NodeId node,
                    vesk_ui::Point origin) override;
  vesk_ui::Rect bounds() const override { return m_rect; }
  bool is_layout_dirty() const override;
  void draw(const vesk_ui::widget::DrawContext& context) const override;
  void draw_with_presence(const vesk_ui::widget::DrawContext& context) const override;
  bool needs_redraw() const override;
  // The whole row or column after a change of its own, else what its children report.
  void collect_damage(std::vector<vesk_ui::Rect>& damage) const override;
  void mark_drawn() override;
  bool is_overlay() const override { return m_overlay; }
  bool take_structure_dirty() override;
  void handle_event(vesk_ui::widget::EventContext& context, vesk_ui::widget::NodeId node) override;
  bool wants_pointer_capture() const override;
  vesk_ui::CursorShape cursor_shape(vesk_ui::Point point) const override;
  std::optional<std::string_view> tooltip() const override;
  bool is_focusable() const override { return is_clickable(); }
  void set_focus(bool focused) override;
  bool is_focused() const override { return m_focused; }
  vesk_ui::widget::FocusGroup focus_group() const override { return m_focus_group; }
  bool traps_focus() const override { return m_focus_trap; }
  std::vector<const vesk_ui::widget::Widget*> children() const override;
  std::vector<vesk_ui::widget::Widget*> children_mut() override;
  std::optional<vesk_ui::AccessNode> accessibility() const override;
  bool perform_action(vesk_ui::AccessAction action) override;
  std::optional<vesk_actions::ControlInvocation> take_control_invocation() override;
  std::vector<vesk_actions::ControlBindingMetadata> control_action_bindings() const override;
  void refresh_control_action_availability(const vesk_ui::widget::AvailableBindings& available) override;

 private:
  void paint_surface(const vesk_ui::widget::DrawContext& context) const;
  void draw_contents(const vesk_ui::widget::DrawContext& context, bool with_presence) const;
  // Offers the event to the children; answers true when a capturing child took it alone.
  bool route_to_children(vesk_ui::widget::EventContext& context, vesk_ui::widget::NodeId node);
  void handle_own_event(vesk_ui::widget::EventContext& context);
  void set_hovered(bool hovered);
  // Emits the binding, else pushes the message; answers whether the box did its job.
  bool activate();

  std::vector<std::unique_ptr<vesk_ui::widget::Widget>> m_children;
  bool m_column = false;
  bool m_wrap = false;
  bool m_block = false;
  bool m_grid = false;
  float m_min_track_width = 0.0f;
  FlexSize m_width;
  FlexSize m_height;
  std::optional<float> m_min_width;
  std::optional<float> m_min_height;
  std::optional<float> m_max_width;
  FlexPadding m_padding;
  float m_gap = 0.0f;
  float m_grow = 0.0f;
  float m_shrink = 0.0f;
  FlexAlign m_cross_align = FlexAlign::Center;
  FlexAlign m_main_align = FlexAlign::Start;
  bool m_clip = false;
  bool m_captures_pointer = false;
  bool m_overlay = false;
  vesk_ui::widget::FocusGroup m_focus_group = vesk_ui::widget::FocusGroup::None;
  bool m_focus_trap = false;
  std::optional<FlexSurface> m_surface;
  std::optional<FlexSurface> m_hover_surface;
  std::optional<command::UiMessage> m_message;
  command::UiMessageQueue m_message_queue;
  std::optional<vesk_ui::widget::ActionEmitter> m_emitter;
  std::optional<std::string> m_label;
  std::optional<std::string> m_tooltip;
  std::optional<std::string> m_id;
  std::optional<bool> m_toggled;
  vesk_ui::Rect m_rect;
  bool m_hovered = false;
  bool m_pressed = false;
  bool m_focused = false;
  bool m_dirty = true;
};

}  // namespace zuno::widgets::flex
