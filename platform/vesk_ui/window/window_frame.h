#pragma once
// vesk_ui::window::FrameDriver: the window's frame loop over a widget tree, without the window system.
// Implements: input delivery (handle_event on the root with the modifiers, scale factor, layout tree,
// shared document and whether the focus ring shows; focus requests; the last pointer position, which is replayed as a
// pointer move after every rebuild so that hover follows a tree rebuilt under a still pointer), and the frame:
// take_structure_dirty then build_layout; layout in a frame node of exactly the viewport's size; sync with the shared
// document; carrying out the control invocations the tree queued (window_actions.h); taking the tree's pending request
// (the document's heads before its latest changes; saving watches the heads themselves); a second rebuild, layout and
// sync when sync changed the structure, so that a frame never shows a tree already known to be stale nor widgets that
// have not taken their state (a third rebuild, when that sync changed it again, is synced in the next frame, which is
// then due at once); the damage to draw
// (everything after a rebuild, a resize or a new scale, else what collect_damage reports); drawing (draw_with_presence,
// then draw_overlay, then mark_drawn); and when the next frame is due: at the display's refresh rate while the tree
// asks for idle syncs, animation frames or another redraw, at the earliest wake deadline otherwise, and never while
// nothing asks (an idle window uses no processor time). Also the pointer shape at the pointer (the deepest widget under
// it that asks for one), the tooltip under the pointer with its box and painting, and the keyboard focus: kept
// across rebuilds by widget id (else by path, focus.h), moved by Tab and Shift+Tab (or the keys set_focus_keys names)
// in reading order and by the arrow keys inside a focus group before the tree sees those keys, given to the focusable
// widget a primary press lands on, moved into a focus trap when one opens and given back to its earlier owner when it
// closes, brought into view by the scroll views around it, and shown by a ring in the theme's focus colour drawn over
// everything while it was moved with the keyboard. SavePolicy decides when the shared document is written: a short
// delay after the first unsaved change, and no more often than MIN_SAVE_INTERVAL. Leaves out: the window system
// (window.cpp converts its events and paints the damage) and accessibility.
//
// Owns the root widget and its layout tree. UI thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "platform/vesk_actions/control_invocation.h"
#include "platform/vesk_ui/core/cursor.h"
#include "platform/vesk_ui/core/deadline.h"
#include "platform/vesk_ui/core/event.h"
#include "platform/vesk_ui/core/geometry.h"
#include "platform/vesk_ui/paint/canvas.h"
#include "platform/vesk_ui/paint/text_renderer.h"
#include "platform/vesk_ui/paint/theme.h"
#include "platform/vesk_ui/widget/widget.h"
#include "platform/vesk_ui/widget/widget_layout_tree.h"
#include "platform/vesk_ui/window/focus.h"

namespace vesk_ui::window {

// When the next frame is due.
struct NextFrame {
  enum class Kind : std::uint8_t {
    Idle,      // nothing asks: wait for input
    Refresh,   // at the display's refresh rate
    Deadline,  // at `deadline`
  };
  Kind kind = Kind::Idle;
  std::optional<Deadline> deadline;
  bool operator==(const NextFrame&) const = default;
};

// What one frame did.
struct FrameReport {
  bool rebuilt = false;
  bool laid_out = false;
  // Rectangles to draw, in logical pixels, inside the viewport; empty when nothing needs drawing.
  std::vector<Rect> damage;
};

class FrameDriver {
 public:
  // Carries out one control invocation the tree queued (window_actions.h route_invocation, in the launcher).
  using InvocationHandler = std::function<void(widget::Widget& root, vesk_actions::ControlInvocation invocation)>;

  // At most this many control invocations are carried out per frame; the rest wait for the next frame.
  static constexpr int MAX_INVOCATIONS_PER_FRAME = 64;

  // `text` measures text during layout (none: measured leaves see no renderer).
  FrameDriver(std::unique_ptr<widget::Widget> root, Theme theme, TextRenderer* text);
  ~FrameDriver();
  FrameDriver(const FrameDriver&) = delete;
  FrameDriver& operator=(const FrameDriver&) = delete;

  // The shared document handed to sync and to event handlers; null offers none. Not owned.
  void set_document(widget::DocumentHook* document) { m_document = document; }
  // What every sync tells the tree about the document's saves: none while they succeed.
  void set_save_trouble(std::optional<widget::SaveTrouble> trouble) { m_save_trouble = std::move(trouble); }
  // The clipboard handed to event handlers; null offers none. Not owned.
  void set_clipboard(widget::ClipboardAccess* clipboard) { m_clipboard = clipboard; }
  void set_invocation_handler(InvocationHandler handler) { m_invocation_handler = std::move(handler); }
  // Which focus move a pressed key asks for, decided before the tree sees the key; an application that keeps
  // its own key table hands it in. Without one (or with an empty one) the window's usual keys
  // (focus::standard_focus_move) move the focus.
  using FocusKeys = std::function<std::optional<focus::FocusMove>(const Key& key, Modifiers modifiers)>;
  void set_focus_keys(FocusKeys keys);
  // The window's size in logical pixels and its physical pixels per logical pixel. A change lays the tree
  // out again and damages everything.
  void set_viewport(Size logical_size, double scale_factor);
  Size viewport() const { return m_viewport; }
  double scale_factor() const { return m_scale_factor; }
  // Everything is drawn at the next frame (the window was exposed again).
  void damage_all() { m_full_damage = true; }
  // Builds the tree again with `theme` at the next frame; the same theme again changes nothing.
  void set_theme(Theme theme);

  // Hands an input event to the root (building the tree first when it was never built). Pointer positions
  // are physical pixels. Answers whether a widget handled it.
  bool deliver(const Event& event, Modifiers modifiers);

  FrameReport run_frame();
  // Draws the tree for the damaged area `clip` (logical pixels) and marks it drawn. The caller has cleared
  // the damage to the theme's background colour, except what opaque_cover(clip) covers.
  void paint(Canvas& canvas, TextRenderer& text, const Rect& clip);
  // The part of the tree's opaque area (Widget::opaque_area, within its ancestors' rectangles) that covers all
  // of `clip`, when a widget paints one; paint() then leaves out the fills under it, and the caller need not
  // clear what it covers.
  std::optional<Rect> opaque_cover(const Rect& clip) const;
  // The window cannot be drawn now (hidden): the damage is dropped and everything is drawn once it shows.
  void skip_paint();
  NextFrame next_frame() const;

  // The pointer shape at the last pointer position; Default when no widget asks for one or the pointer is
  // outside the window.
  CursorShape cursor_shape() const;
  // The tooltip of the deepest widget under the pointer that has one, anchored at the pointer (so its box goes
  // below the pointer's arrow, or above the pointer without room below); none without a pointer or a tree.
  std::optional<widget::Tooltip> tooltip_at_pointer() const;
  widget::Widget* focused() const { return m_focused; }
  // Whether the focus ring shows: the focus was last moved with the keyboard.
  bool focus_visible() const { return m_focused != nullptr && m_focus_visible; }
  // The input method's cursor rectangle of the focused widget, in logical pixels.
  std::optional<Rect> ime_cursor_rect() const;

  widget::Widget& root() { return *m_root; }
  const widget::Widget& root() const { return *m_root; }
  const widget::WidgetLayoutTree& tree() const { return m_tree; }
  const Theme& theme() const { return m_theme; }
  // Counts rebuilds; widgets seen before a rebuild may be gone after it.
  std::uint64_t build_count() const { return m_build_count; }

 private:
  void rebuild();
  void lay_out();
  // A rebuild and its layout, then the focus moved into a trap that opened or back from one that closed.
  void rebuild_and_lay_out();
  void set_focus_to(widget::Widget* widget, bool visible = false);
  // Focuses the widget of the new tree that the focus key names (the stale flags of others cleared).
  void restore_focus();
  void settle_trap_focus();
  // The focus keys (m_focus_keys): answers whether the key moved (or kept) the focus.
  bool handle_focus_key(const Event& event, Modifiers modifiers);
  void focus_by_keyboard(widget::Widget* widget);
  void paint_focus_ring(Canvas& canvas) const;
  void route_invocations();

  std::unique_ptr<widget::Widget> m_root;
  Theme m_theme;
  widget::WidgetLayoutTree m_tree;
  std::optional<widget::NodeId> m_root_node;
  std::optional<widget::NodeId> m_frame_node;
  widget::DocumentHook* m_document = nullptr;
  std::optional<widget::SaveTrouble> m_save_trouble;
  widget::ClipboardAccess* m_clipboard = nullptr;
  InvocationHandler m_invocation_handler;
  FocusKeys m_focus_keys = focus::standard_focus_move;
  Size m_viewport{1.0, 1.0};
  double m_scale_factor = 1.0;
  bool m_viewport_changed = true;
  bool m_full_damage = true;
  std::optional<Point> m_pointer;  // physical pixels
  // Where the primary button went down while it is held, when no widget took the press (physical pixels). It
  // outlives rebuilds, so the release can still end the click on the widget built in the pressed one's place.
  std::optional<Point> m_primary_press;
  Modifiers m_modifiers;
  widget::Widget* m_focused = nullptr;
  std::optional<focus::FocusKey> m_focus_key;
  bool m_focus_visible = false;
  bool m_trap_open = false;
  // Who had the focus when the open trap appeared.
  std::optional<focus::FocusKey> m_key_before_trap;
  bool m_theme_changed = false;
  std::uint64_t m_build_count = 0;
  // The last frame built widgets that no sync has reached yet: the next frame is due at once.
  bool m_sync_owed = false;
};

// When to write the shared document.
class SavePolicy {
 public:
  using Clock = std::chrono::steady_clock;
  // Changes made within this delay of the first are written together.
  static constexpr std::chrono::milliseconds SAVE_DELAY{250};
  // Saves never follow each other closer than this: at most a few writes a second.
  static constexpr std::chrono::milliseconds MIN_SAVE_INTERVAL{500};
  // After a failed save the next attempt waits this long.
  static constexpr std::chrono::seconds RETRY_DELAY{5};

  // Called whenever the document may have changed: answers when the next save is due (none when nothing is
  // unsaved). Keeps an earlier due time.
  std::optional<Clock::time_point> note(bool unsaved, Clock::time_point now);
  // Called after a save attempt at `now`.
  void saved(bool succeeded, Clock::time_point now);
  const std::optional<Clock::time_point>& due() const { return m_due; }

 private:
  std::optional<Clock::time_point> m_due;
  std::optional<Clock::time_point> m_last_save;
  std::optional<Clock::time_point> m_retry_after;
};

// What the application is told about the shared document's saves: a failure that follows a save that
// succeeded (or comes first) begins a new run of trouble, which lasts until a save succeeds.
class SaveTroubleReport {
 public:
  // The reason shown for a failure that carries no system error number.
  static constexpr std::string_view UNKNOWN_REASON = "the file could not be written";

  // Called after every save attempt of the document kept in `folder`. Answers true when a run began.
  bool saved(const zuno::Result<void>& outcome, const std::string& folder);
  const std::optional<widget::SaveTrouble>& trouble() const { return m_trouble; }

 private:
  std::uint64_t m_runs = 0;
  std::optional<widget::SaveTrouble> m_trouble;
};

// The tooltip of the deepest widget under `point` (logical pixels) that has one, overlays and later siblings
// first, as they lie over each other.
std::optional<widget::Tooltip> tooltip_at(const widget::Widget& root, Point point);
// Where a tooltip's box lies: below its anchor (above it when there is no room below), inside the viewport.
Rect tooltip_box(const widget::Tooltip& tooltip, Size text_size, Size viewport);
// Draws the tooltip's box and text over whatever was drawn.
void paint_tooltip(Canvas& canvas, TextRenderer& text, const Theme& theme, const widget::Tooltip& tooltip,
                   Size viewport);

}  // namespace vesk_ui::window
