#pragma once
// vesk_ui::widget::Widget: the interface through which the window drives every element of an application's
// interface, the application object included.
// Implements: the operations with their inherited bodies, so a widget type overrides only what it needs:
// child access and the walks over children (redraw and layout questions, damage, control invocations and
// bindings, operation namespaces and execution, wake-up deadlines, overlays, revealing a descendant), culling
// in draw_with_presence, tooltips at a point, key-action texts, and semantic_action_bindings(), which derives a
// widget's own control records from its accessibility node. Also the contexts the operations receive
// (SyncContext with SaveTrouble, BuildContext, EventContext; DrawContext comes from paint/draw_context.h) and
// OperationAnswer. Leaves out: the window that calls these operations, and every concrete widget.
//
// Rules every widget type can rely on:
// - A widget owns its children (std::unique_ptr, display order); children() and children_mut() answer fresh
//   lists of the direct children, and every inherited walk asks one of them once per call.
// - The inherited sync() and handle_event() do not visit children: a container forwards them itself.
// - A widget without children that does not override needs_redraw() and is_layout_dirty() answers true to
//   both on every call; leaves override them.
// - build_layout, apply_layout, draw, bounds and type_name have no inherited body.
// - Drawing mutates nothing (draw is const); setters return early when nothing changes.
//
// Threading: every operation runs on the UI thread that owns the tree; nothing here locks or keeps state
// between calls.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <tl/expected.hpp>

#include "lib/layout/style.h"
#include "platform/vesk_actions/action_address.h"
#include "platform/vesk_actions/action_binding.h"
#include "platform/vesk_actions/control_invocation.h"
#include "platform/vesk_actions/resource.h"
#include "platform/vesk_ui/access/access.h"
#include "platform/vesk_ui/core/cursor.h"
#include "platform/vesk_ui/core/deadline.h"
#include "platform/vesk_ui/core/event.h"
#include "platform/vesk_ui/core/geometry.h"
#include "platform/vesk_ui/paint/canvas.h"
#include "platform/vesk_ui/paint/draw_context.h"
#include "platform/vesk_ui/paint/text_renderer.h"
#include "platform/vesk_ui/paint/theme.h"
#include "platform/vesk_ui/widget/clipboard.h"
#include "platform/vesk_ui/widget/display_mode.h"
#include "platform/vesk_ui/widget/document_hook.h"
#include "platform/vesk_ui/widget/widget_layout_tree.h"

namespace vesk_ui::search {
class SearchProvider;
}

namespace vesk_ui::widget {

// The bindings whose actions can currently run, by address.
using AvailableBindings = std::set<vesk_actions::ActionAddress>;

// How arrow keys move the focus among the focusable widgets inside a container (see Widget::focus_group).
enum class FocusGroup : std::uint8_t {
  None,    // arrow keys are left to the widgets
  Column,  // ArrowUp and ArrowDown move to the previous and the next member
  Row,     // ArrowLeft and ArrowRight move to the previous and the next member
  Grid,    // ArrowLeft and ArrowRight in reading order, ArrowUp and ArrowDown to the nearest member a line away
};

// Key-action texts begin with this prefix.
inline constexpr std::string_view KEY_ACTION_PREFIX = "vesk.key-action:";

// What sync() receives once per frame.
// A save of the shared document that failed, as the window tells the application.
struct SaveTrouble {
  // Numbers the runs of failed saves: a run begins with the first failure after a save that succeeded (or
  // with the first failure of the window), so that the application says so once per run.
  std::uint64_t run = 0;
  // The folder the document is kept in.
  std::string folder;
  // Why, in words: the system's reason ("read-only file system") or a sentence of the window's own.
  std::string reason;
};

struct SyncContext {
  // The shared document the window persists; absent when the window has none.
  DocumentHook* document = nullptr;
  // Set while the latest save of the document failed; the window keeps retrying.
  const SaveTrouble* save_trouble = nullptr;
};

// What build_layout() receives.
struct BuildContext {
  explicit BuildContext(const Theme& theme, double ui_scale = 1.0, double display_scale = 1.0)
      : theme(theme), ui_scale(ui_scale), display_scale(display_scale) {}

  const Theme& theme;
  // The user's interface zoom; 1.0 is the normal size.
  double ui_scale = 1.0;
  // The scale of logical pixels on the target.
  double display_scale = 1.0;

  // length × display_scale × max(ui_scale, 1); a fixed length ignores ui_scale, and so does every length
  // while ui_scale is infinite or not a number.
  double scale_length(double length, bool fixed = false) const;
  // The factor scale_length() applies to a length that is not fixed.
  double zoom() const { return scale_length(1.0); }
};

// What handle_event() receives besides the widget's node. Handlers read and write `handled` and may ask for
// the focus to move to a node, or to leave the focused widget.
struct EventContext {
  EventContext(const Event& event, Modifiers modifiers, double scale_factor, const WidgetLayoutTree& tree)
      : event(event), modifiers(modifiers), scale_factor(scale_factor), tree(tree) {}

  const Event& event;
  Modifiers modifiers;
  // Physical pixels per logical pixel.
  double scale_factor = 1.0;
  const WidgetLayoutTree& tree;
  // The same shared document as in SyncContext.
  DocumentHook* document = nullptr;
  // The desktop clipboard, when the window offers one.
  ClipboardAccess* clipboard = nullptr;
  bool handled = false;
  std::optional<NodeId> focus_request;
  // The focused widget is to give the focus up, so that nothing has it (Escape in a text field); a focus
  // request wins over it.
  bool release_focus = false;
  // The focused widget shows the focus ring: the keyboard (Tab, an arrow) moved the focus there, not a click.
  bool focus_visible = false;
  // Where the primary button went down (physical pixels) while it is held, on the release that ends the press
  // too; absent when no widget let the press through unhandled. The tree may have been rebuilt since the press,
  // so a widget created after it learns from this that the click began on it.
  std::optional<Point> primary_press;

  Point logical(Point physical) const { return {physical.x / scale_factor, physical.y / scale_factor}; }
  // The event's pointer position in logical pixels, for pointer events.
  std::optional<Point> logical_pointer() const;
};

// A tooltip and the rectangle it belongs to.
struct Tooltip {
  Rect anchor;
  std::string text;
  bool operator==(const Tooltip&) const = default;
};

// The answer to execute_operation(): a result (an output text, or a failure text), or handled without a
// result, or not handled.
struct OperationAnswer {
  std::optional<tl::expected<std::string, std::string>> result;
  bool handled = false;

  static OperationAnswer not_handled() { return {}; }
  static OperationAnswer handled_without_result() { return {std::nullopt, true}; }
  static OperationAnswer succeeded(std::string output = {}) { return {std::move(output), true}; }
  static OperationAnswer failed(std::string message) { return {tl::unexpected(std::move(message)), true}; }

  bool operator==(const OperationAnswer&) const = default;
};

class Widget {
 public:
  virtual ~Widget() = default;

  // --- identity ---
  // The full type path, "zuno::widgets::flex::Flex".
  virtual std::string_view type_name() const = 0;
  // The last segment of type_name(), "Flex".
  virtual std::string_view short_name() const;
  virtual std::optional<std::string_view> widget_id() const { return std::nullopt; }
  // A widget that may be recognised by its type answers itself (callers then dynamic_cast); others null.
  virtual const Widget* as_any() const { return nullptr; }

  // --- video surface ---
  virtual const DisplayModeHook* display_mode_hook() const { return nullptr; }
  virtual DisplayModeHook* display_mode_hook_mut() { return nullptr; }

  // --- per-frame work ---
  virtual void sync(SyncContext& /*context*/) {}
  virtual bool update() { return false; }
  virtual bool needs_idle_sync() const { return false; }
  // True when the structure changed and the tree must be built again; asking clears the flag.
  virtual bool take_structure_dirty() { return false; }

  // --- layout ---
  // Creates this widget's node (after its children's) and registers it; answers the node.
  virtual NodeId build_layout(WidgetLayoutTree& tree, const BuildContext& context) = 0;
  // The content size of a measured leaf (WidgetLayoutTree::new_measured_leaf).
  virtual Size measure(std::optional<double> known_width, zuno::layout::AvailableSpace available_width,
                       const MeasureContext& context);
  // Lets a widget change its style before its node is made; answers whether it did.
  virtual bool adjust_layout_style(zuno::layout::Style& /*style*/, const BuildContext& /*context*/) { return false; }
  // Lets a widget correct its node after measuring; answers whether it did.
  virtual bool adjust_layout_with_measure(WidgetLayoutTree& /*tree*/, NodeId /*node*/) { return false; }
  // Stores the rectangle of the computed layout of `node`, offset by `origin`, and passes on to the children.
  virtual void apply_layout(const WidgetLayoutTree& tree, NodeId node, Point origin) = 0;
  // The rectangle stored by the last apply_layout(), in logical pixels.
  virtual Rect bounds() const = 0;
  virtual std::optional<Rect> child_clip_rect() const { return std::nullopt; }
  virtual bool is_layout_dirty() const;
  virtual bool layout_needs_measure() const;

  // --- drawing ---
  virtual void draw(const DrawContext& context) const = 0;
  // Draws unless the context's clip rectangle and bounds() share no area.
  virtual void draw_with_presence(const DrawContext& context) const;
  virtual void draw_overlay(const DrawContext& context) const;
  virtual bool needs_redraw() const;
  // Appends bounds() when needs_redraw(); children are not visited.
  virtual void collect_damage(std::vector<Rect>& damage) const;
  virtual void mark_drawn();
  virtual bool needs_animation_frame() const;
  // The earliest deadline of any child; none when no child has one.
  virtual std::optional<Deadline> next_wake_deadline() const;
  // True when the widget lies over its siblings (drawn after them, offered events before them).
  virtual bool is_overlay() const { return false; }
  // A rectangle whose every pixel draw() paints opaquely (a video picture), so that what lies under it need not
  // be painted; such a widget calls context.canvas.end_cover() first thing in draw(). None by default.
  virtual std::optional<Rect> opaque_area() const { return std::nullopt; }

  // --- input ---
  virtual void handle_event(EventContext& /*context*/, NodeId /*node*/) {}
  virtual bool wants_pointer_capture() const { return false; }
  // The pointer shape over a point (logical pixels).
  virtual CursorShape cursor_shape(Point /*point*/) const { return CursorShape::None; }
  virtual std::optional<std::string_view> tooltip() const { return std::nullopt; }
  // The tooltip when `point` lies inside bounds() and tooltip() is a non-empty text.
  virtual std::optional<Tooltip> tooltip_at(Point point) const;
  virtual bool is_focusable() const { return false; }
  virtual void set_focus(bool /*focused*/) {}
  virtual bool is_focused() const { return false; }
  virtual std::optional<Rect> ime_cursor_rect() const { return std::nullopt; }
  // A container whose focusable descendants form one list for the arrow keys; the container itself is then
  // no stop of its own for Tab.
  virtual FocusGroup focus_group() const { return FocusGroup::None; }
  // While a widget answering true is in the tree (a modal overlay), Tab moves only among its focusable
  // descendants, and the widget itself is no stop of its own.
  virtual bool traps_focus() const { return false; }
  // Brings `target`, a descendant, into view; true when it was found below this widget.
  virtual bool reveal_descendant(const Widget& target);

  // --- children ---
  virtual std::vector<const Widget*> children() const { return {}; }
  virtual std::vector<Widget*> children_mut() { return {}; }
  virtual void for_each_child(const std::function<void(const Widget&)>& visitor) const;

  // --- accessibility ---
  virtual std::optional<AccessNode> accessibility() const { return std::nullopt; }
  // Answers whether the action was performed.
  virtual bool perform_action(AccessAction /*action*/) { return false; }
  // perform_action() for the same action; the argument is not used by the inherited body.
  virtual bool perform_action_with(AccessAction action, std::string_view argument);
  // perform_action() when `text` is a well-formed key-action text: KEY_ACTION_PREFIX, a scope, ':' and one or
  // more key chords separated by '/' ("vesk.key-action:window:Ctrl+K/Enter"); false otherwise.
  virtual bool perform_key_action(std::string_view text, AccessAction action);

  // --- state ---
  virtual std::optional<std::string> get_state() const { return std::nullopt; }
  virtual void set_state(std::string_view /*state*/) {}
  virtual std::optional<std::string> text_review() const { return std::nullopt; }
  virtual std::optional<std::string> presence_key() const { return std::nullopt; }
  virtual std::optional<std::string> permission_scope() const { return std::nullopt; }

  // --- actions and operations ---
  virtual bool needs_commit() const;
  virtual std::optional<vesk_actions::ControlInvocation> take_control_invocation();
  virtual std::vector<vesk_actions::ControlBindingMetadata> control_action_bindings() const;
  virtual bool has_action_control_bindings() const;
  virtual void refresh_control_action_availability(const AvailableBindings& available);
  virtual std::vector<vesk_actions::Resource> action_resources() const { return {}; }
  virtual std::vector<std::shared_ptr<search::SearchProvider>> search_providers() const { return {}; }
  // The shared document's heads from before the first change made since the last call; none when none.
  virtual std::optional<std::vector<ChangeHash>> take_pending_request() { return std::nullopt; }
  virtual std::vector<std::string> operation_namespaces() const { return {}; }
  virtual std::unordered_set<std::string> collect_operation_namespaces() const;
  // Carries out an operation of a declared kind; kind 0 is never handled.
  virtual OperationAnswer execute_operation(std::uint8_t kind, std::string_view operation_namespace,
                                            std::string_view parameter_json);

 protected:
  Widget() = default;
  Widget(const Widget&) = default;
  Widget(Widget&&) = default;
  Widget& operator=(const Widget&) = default;
  Widget& operator=(Widget&&) = default;
};

// The control records a widget's accessibility node stands for: one record without an action binding, under
// the control id "vesk.semantic." followed by the role keyword and labelled with the node's name, for a node
// of an activatable role (button, link, switch, check box); none for any other node.
std::vector<vesk_actions::ControlBindingMetadata> semantic_action_bindings(const AccessNode& node);

// Whether `text` is a well-formed key-action text (see Widget::perform_key_action).
bool is_key_action(std::string_view text);

}  // namespace vesk_ui::widget
