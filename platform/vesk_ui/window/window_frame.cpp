#include "platform/vesk_ui/window/window_frame.h"

#include <algorithm>
#include <string>

#include "lib/base/errno_error.h"
#include "lib/base/log.h"
#include "platform/vesk_ui/window/window_actions.h"

namespace vesk_ui::window {

namespace {

constexpr std::string_view LOG_TARGET = "vesk_ui::window";

widget::Widget* find_focused(widget::Widget& widget) {
  if (widget.is_focused()) return &widget;
  for (widget::Widget* child : widget.children_mut()) {
    if (widget::Widget* found = find_focused(*child)) return found;
  }
  return nullptr;
}

// A widget shared between trees (the video player behind its host) may still say it has the focus.
void clear_focus_except(widget::Widget& widget, const widget::Widget* keep) {
  if (&widget != keep && widget.is_focused()) widget.set_focus(false);
  for (widget::Widget* child : widget.children_mut()) clear_focus_except(*child, keep);
}

bool is_arrow(NamedKey key) {
  return key == NamedKey::ArrowUp || key == NamedKey::ArrowDown || key == NamedKey::ArrowLeft ||
         key == NamedKey::ArrowRight;
}

// The deepest widget under `point` that asks for a pointer shape decides; overlays are asked before their
// siblings and later siblings before earlier ones, the order in which they lie over each other.
CursorShape shape_at(const widget::Widget& widget, Point point) {
  const std::optional<Rect> clip = widget.child_clip_rect();
  if (!clip.has_value() || clip->contains(point)) {
    const std::vector<const widget::Widget*> children = widget.children();
    for (const bool overlays : {true, false}) {
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const widget::Widget& child = **it;
        if (child.is_overlay() != overlays || !child.bounds().contains(point)) continue;
        const CursorShape shape = shape_at(child, point);
        if (shape != CursorShape::None) return shape;
      }
    }
  }
  return widget.cursor_shape(point);
}

constexpr double TOOLTIP_FONT_SIZE = 13.0;
constexpr double TOOLTIP_PADDING_X = 8.0;
constexpr double TOOLTIP_PADDING_Y = 5.0;
constexpr double TOOLTIP_GAP = 6.0;
constexpr double TOOLTIP_RADIUS = 6.0;
// The height of the pointer's arrow below its hot spot, which a tooltip under the pointer stays clear of.
constexpr double POINTER_ARROW_HEIGHT = 20.0;
// Long texts wrap at this width rather than run across the window.
constexpr double TOOLTIP_MAX_TEXT_WIDTH = 360.0;

TextStyle tooltip_style(const Theme& theme) {
  TextStyle style;
  style.font_size = TOOLTIP_FONT_SIZE;
  style.color = theme.text;
  style.wrap_width = TOOLTIP_MAX_TEXT_WIDTH;
  return style;
}

}  // namespace

std::optional<widget::Tooltip> tooltip_at(const widget::Widget& widget, Point point) {
  const std::optional<Rect> clip = widget.child_clip_rect();
  if (!clip.has_value() || clip->contains(point)) {
    const std::vector<const widget::Widget*> children = widget.children();
    for (const bool overlays : {true, false}) {
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const widget::Widget& child = **it;
        if (child.is_overlay() != overlays || !child.bounds().contains(point)) continue;
        if (std::optional<widget::Tooltip> found = tooltip_at(child, point)) return found;
      }
    }
  }
  return widget.tooltip_at(point);
}

Rect tooltip_box(const widget::Tooltip& tooltip, Size text_size, Size viewport) {
  const double width = text_size.width + 2 * TOOLTIP_PADDING_X;
  const double height = text_size.height + 2 * TOOLTIP_PADDING_Y;
  double x0 = std::clamp(tooltip.anchor.x0, 0.0, std::max(viewport.width - width, 0.0));
  double y0 = tooltip.anchor.y1 + TOOLTIP_GAP;
  if (y0 + height > viewport.height) y0 = std::max(tooltip.anchor.y0 - TOOLTIP_GAP - height, 0.0);
  return Rect{x0, y0, x0 + width, y0 + height};
}

void paint_tooltip(Canvas& canvas, TextRenderer& text, const Theme& theme, const widget::Tooltip& tooltip,
                   Size viewport) {
  const TextStyle style = tooltip_style(theme);
  const Size size = text.measure(tooltip.text, style);
  const Rect box = tooltip_box(tooltip, size, viewport);
  canvas.fill(RoundedRect{box, TOOLTIP_RADIUS}, theme.chrome);
  canvas.stroke(RoundedRect{box, TOOLTIP_RADIUS}, StrokeStyle{1.0}, theme.outline);
  text.draw_style(canvas, tooltip.text, Point{box.x0 + TOOLTIP_PADDING_X, box.y0 + TOOLTIP_PADDING_Y}, style);
}

FrameDriver::FrameDriver(std::unique_ptr<widget::Widget> root, Theme theme, TextRenderer* text)
    : m_root(std::move(root)), m_theme(std::move(theme)) {
  m_tree.measure_context().text = text;
}

FrameDriver::~FrameDriver() {
  // The layout tree points into the widgets; drop it first.
  m_tree.clear();
}

void FrameDriver::set_viewport(Size logical_size, double scale_factor) {
  const Size size{std::max(logical_size.width, 1.0), std::max(logical_size.height, 1.0)};
  const double scale = scale_factor > 0.0 ? scale_factor : 1.0;
  if (size == m_viewport && scale == m_scale_factor) return;
  m_viewport = size;
  m_scale_factor = scale;
  m_tree.measure_context().scale_factor = scale;
  m_viewport_changed = true;
  m_full_damage = true;
}

void FrameDriver::set_theme(Theme theme) {
  if (theme == m_theme) return;
  m_theme = std::move(theme);
  m_theme_changed = true;
  m_full_damage = true;
}

void FrameDriver::rebuild() {
  // The old widgets may be dropped by build_layout; nothing may point at them any more.
  m_focused = nullptr;
  m_theme_changed = false;
  m_tree.clear();
  m_tree.measure_context().scale_factor = m_scale_factor;
  const widget::BuildContext context(m_theme);
  const widget::NodeId node = m_root->build_layout(m_tree, context);
  m_frame_node = m_tree.new_node(zuno::layout::Style{}, {node});
  m_root_node = node;
  ++m_build_count;
  m_viewport_changed = true;
  m_full_damage = true;
  // At once, before any layout: keys that arrive before the next frame belong to the widget focused now.
  restore_focus();
  if (m_root->has_action_control_bindings()) {
    m_root->refresh_control_action_availability(available_bindings(m_root->action_resources()));
  }
}

void FrameDriver::restore_focus() {
  widget::Widget* target = nullptr;
  if (m_focus_key.has_value()) {
    target = focus::find(*m_root, *m_focus_key);
  } else {
    // Nothing had the focus: a widget built with it keeps it.
    target = find_focused(*m_root);
  }
  clear_focus_except(*m_root, target);
  m_focused = target;
  if (target == nullptr) {
    m_focus_key.reset();
    m_focus_visible = false;
    return;
  }
  target->set_focus(true);
  m_focus_key = focus::key_of(*m_root, target);
}

void FrameDriver::rebuild_and_lay_out() {
  rebuild();
  lay_out();
  settle_trap_focus();
}

void FrameDriver::settle_trap_focus() {
  widget::Widget* trap = focus::innermost_trap(*m_root);
  const bool open = trap != nullptr;
  if (open && !m_trap_open) {
    m_key_before_trap = m_focus_key;
    const std::vector<widget::Widget*> stops = focus::tab_order(*trap);
    if (std::find(stops.begin(), stops.end(), m_focused) == stops.end()) {
      set_focus_to(stops.empty() ? nullptr : stops.front(), m_focus_visible);
    }
  } else if (!open && m_trap_open) {
    widget::Widget* before = m_key_before_trap.has_value() ? focus::find(*m_root, *m_key_before_trap) : nullptr;
    if (before != nullptr) set_focus_to(before, m_focus_visible);
    m_key_before_trap.reset();
  }
  m_trap_open = open;
}

void FrameDriver::lay_out() {
  zuno::layout::Style frame;
  frame.width = zuno::layout::Length::px(static_cast<float>(m_viewport.width));
  frame.height = zuno::layout::Length::px(static_cast<float>(m_viewport.height));
  m_tree.engine().set_style(*m_frame_node, frame);
  // Leaves whose content changed since the last layout must be measured again, not served from the cache.
  const auto count = static_cast<widget::NodeId>(m_tree.engine().node_count());
  for (widget::NodeId node = 0; node < count; ++node) {
    const std::vector<widget::NodeId>* children = m_tree.children(node);
    if (children == nullptr || !children->empty()) continue;
    const widget::Widget* widget = m_tree.widget_for(node);
    if (widget != nullptr && widget->is_layout_dirty()) m_tree.engine().mark_dirty(node);
  }
  auto computed = m_tree.compute_layout(*m_frame_node, zuno::layout::AvailableSpace::definite(frame.width.value),
                                        zuno::layout::AvailableSpace::definite(frame.height.value));
  if (!computed.has_value()) {
    zuno::log::warn(LOG_TARGET, "layout failed", {{"error", computed.error().message()}});
    return;
  }
  m_root->apply_layout(m_tree, *m_root_node, {0.0, 0.0});
  m_viewport_changed = false;
}

bool FrameDriver::deliver(const Event& event, Modifiers modifiers) {
  if (!m_root_node.has_value()) rebuild_and_lay_out();
  m_modifiers = modifiers;
  if (event.kind() == EventKind::PointerLeave) {
    m_pointer.reset();
  } else if (const std::optional<Point> position = event.pointer_position()) {
    m_pointer = position;
  }
  // Focus keys come before the tree: a scroll view would take the arrows of a list for scrolling.
  if (handle_focus_key(event, modifiers)) return true;

  const auto* button = event.get<PointerButtonEvent>();
  const bool primary = button != nullptr && button->button == PointerButton::Primary;
  if (primary && button->state == PressState::Pressed) m_primary_press = button->position;
  widget::EventContext context(event, modifiers, m_scale_factor, m_tree);
  context.document = m_document;
  context.clipboard = m_clipboard;
  context.focus_visible = focus_visible();
  context.primary_press = m_primary_press;
  m_root->handle_event(context, *m_root_node);
  // A press that a widget took (a drag, a seek) is that widget's own; the release ends every press.
  if (primary && (button->state == PressState::Released || context.handled)) m_primary_press.reset();

  if (context.focus_request.has_value()) {
    if (widget::Widget* target = m_tree.widget_for(*context.focus_request)) set_focus_to(target);
  } else if (context.release_focus) {
    set_focus_to(nullptr);
  } else if (primary && button->state == PressState::Pressed) {
    const Point point = context.logical(button->position);
    if (widget::Widget* under = focus::focusable_at(*m_root, point)) {
      set_focus_to(under);
    } else if (m_focused != nullptr && !m_focused->bounds().contains(point) && !m_trap_open) {
      // A press elsewhere that nothing claimed takes the focus away, as on any desktop; inside an open trap
      // (a dialog) the focus stays where it was.
      set_focus_to(nullptr);
    }
  }
  return context.handled;
}

void FrameDriver::set_focus_keys(FocusKeys keys) {
  m_focus_keys = keys ? std::move(keys) : FocusKeys(focus::standard_focus_move);
}

bool FrameDriver::handle_focus_key(const Event& event, Modifiers modifiers) {
  const auto* key = event.get<KeyEvent>();
  if (key == nullptr || key->state != PressState::Pressed) return false;
  const std::optional<focus::FocusMove> move = m_focus_keys(key->key, modifiers);
  if (!move.has_value()) return false;
  switch (*move) {
    case focus::FocusMove::Next:
    case focus::FocusMove::Previous:
      focus_by_keyboard(focus::next_stop(*m_root, m_focused, *move == focus::FocusMove::Previous));
      return true;
    case focus::FocusMove::InGroup: {
      if (!is_arrow(key->key.named)) return false;
      widget::Widget* target = focus::move_in_group(*m_root, m_focused, key->key.named);
      // No member that way: the key goes on to the tree (a list scrolls, the player seeks).
      if (target == nullptr) return false;
      focus_by_keyboard(target);
      return true;
    }
  }
  return false;
}

void FrameDriver::focus_by_keyboard(widget::Widget* widget) {
  set_focus_to(widget, true);
  if (widget == nullptr || !m_root_node.has_value()) return;
  // Scroll views around the widget bring it into view; their content moves without a new layout computation.
  if (m_root->reveal_descendant(*widget)) m_root->apply_layout(m_tree, *m_root_node, {0.0, 0.0});
}

void FrameDriver::set_focus_to(widget::Widget* widget, bool visible) {
  if (visible != m_focus_visible) m_full_damage = true;
  m_focus_visible = visible && widget != nullptr;
  if (widget == m_focused) return;
  if (m_focused != nullptr) m_focused->set_focus(false);
  m_focused = widget;
  if (m_focused != nullptr) m_focused->set_focus(true);
  m_focus_key = focus::key_of(*m_root, m_focused);
  // The ring lies outside the widgets' rectangles, where their own damage does not reach.
  m_full_damage = true;
}

void FrameDriver::paint_focus_ring(Canvas& canvas) const {
  if (!focus_visible()) return;
  const Rect bounds = m_focused->bounds();
  if (bounds.is_empty()) return;
  // Square corners: the band covers the corners of a square widget's edge and stays out of a rounded one.
  canvas.stroke(RoundedRect{focus::ring_gap_rect(bounds), 0.0}, StrokeStyle{focus::RING_GAP, LineJoin::Miter},
                m_theme.background);
  const Rect ring = focus::ring_rect(bounds);
  const double radius = std::min(focus::RING_MAX_RADIUS, std::min(ring.width(), ring.height()) / 2.0);
  canvas.stroke(RoundedRect{ring, radius}, StrokeStyle{focus::RING_WIDTH}, m_theme.focus);
}

void FrameDriver::route_invocations() {
  if (!m_invocation_handler) return;
  for (int i = 0; i < MAX_INVOCATIONS_PER_FRAME; ++i) {
    std::optional<vesk_actions::ControlInvocation> invocation = m_root->take_control_invocation();
    if (!invocation.has_value()) return;
    m_invocation_handler(*m_root, std::move(*invocation));
  }
}

FrameReport FrameDriver::run_frame() {
  FrameReport report;
  const auto rebuild_and_lay_out = [&] {
    this->rebuild_and_lay_out();
    report.rebuilt = true;
    report.laid_out = true;
    // Hover follows a tree that was rebuilt under a still pointer.
    if (m_pointer.has_value()) deliver(Event::pointer_move(*m_pointer), m_modifiers);
  };

  // Asked on every frame: the application takes its background results here.
  const bool structure_changed = m_root->take_structure_dirty() || m_theme_changed;
  if (structure_changed || !m_root_node.has_value()) {
    rebuild_and_lay_out();
  } else if (m_viewport_changed || m_root->is_layout_dirty()) {
    lay_out();
    report.laid_out = true;
  }

  widget::SyncContext sync;
  sync.document = m_document;
  sync.save_trouble = m_save_trouble.has_value() ? &*m_save_trouble : nullptr;
  const auto sync_tree = [&] {
    m_root->sync(sync);
    route_invocations();
    // The document's state before the tree's latest changes. Saving follows the document's heads, which cover
    // these changes and every other, so the request itself is only taken, leaving none behind.
    (void)m_root->take_pending_request();
  };
  m_sync_owed = false;
  sync_tree();

  // What sync changed is shown in this frame rather than the next. The widgets the rebuild made have not taken
  // their state yet (a picture the store already holds, for one): they sync before they are drawn. What that
  // sync changes in turn is built at once and synced in the next frame.
  if (m_root->take_structure_dirty()) {
    rebuild_and_lay_out();
    sync_tree();
    if (m_root->take_structure_dirty()) {
      rebuild_and_lay_out();
      m_sync_owed = true;
    } else if (m_root->is_layout_dirty()) {
      lay_out();
    }
  } else if (!report.laid_out && m_root->is_layout_dirty()) {
    lay_out();
    report.laid_out = true;
  }

  const Rect whole{0.0, 0.0, m_viewport.width, m_viewport.height};
  // A layout may have moved anything, and the old places need drawing too.
  if (m_full_damage || report.laid_out) {
    report.damage.push_back(whole);
    m_full_damage = false;
  } else {
    std::vector<Rect> damage;
    m_root->collect_damage(damage);
    for (const Rect& rect : damage) {
      const Rect visible = rect.normalized().intersect(whole);
      if (!visible.is_empty()) report.damage.push_back(visible);
    }
    // Nothing visible to draw (a widget outside the window, or of no size): it counts as drawn, or it would
    // keep asking for frames.
    if (report.damage.empty() && m_root->needs_redraw()) m_root->mark_drawn();
  }
  return report;
}

namespace {

// The opaque area of `widget` or of a descendant that covers all of `clip`, cut to the rectangles of the
// widgets around it (a scroll view clips its content to its own rectangle; cutting to the others as well only
// makes the cover smaller).
std::optional<Rect> find_opaque_cover(const widget::Widget& widget, const Rect& clip, const Rect& around) {
  const Rect within = around.intersect(widget.bounds());
  if (!within.overlaps(clip)) return std::nullopt;
  if (const std::optional<Rect> area = widget.opaque_area()) {
    const Rect cover = area->intersect(within);
    if (cover.x0 <= clip.x0 && cover.y0 <= clip.y0 && cover.x1 >= clip.x1 && cover.y1 >= clip.y1) return cover;
  }
  for (const widget::Widget* child : widget.children()) {
    if (std::optional<Rect> found = find_opaque_cover(*child, clip, within)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Rect> FrameDriver::opaque_cover(const Rect& clip) const {
  if (!m_root_node.has_value() || clip.is_empty()) return std::nullopt;
  return find_opaque_cover(*m_root, clip, Rect{0.0, 0.0, m_viewport.width, m_viewport.height});
}

void FrameDriver::paint(Canvas& canvas, TextRenderer& text, const Rect& clip) {
  const widget::DrawContext context(canvas, text, m_theme, clip);
  // Playing video damages only the picture: the backgrounds under it are not painted each frame.
  if (opaque_cover(clip).has_value()) canvas.begin_cover();
  m_root->draw_with_presence(context);
  canvas.end_cover();
  m_root->draw_overlay(context);
  // Over everything, so that no scroll view's edge clips it.
  paint_focus_ring(canvas);
  m_root->mark_drawn();
}

void FrameDriver::skip_paint() {
  m_root->mark_drawn();
  m_full_damage = true;
}

NextFrame FrameDriver::next_frame() const {
  if (m_sync_owed || m_root->needs_idle_sync() || m_root->needs_animation_frame() || m_root->needs_redraw()) {
    return {NextFrame::Kind::Refresh, std::nullopt};
  }
  if (std::optional<Deadline> deadline = m_root->next_wake_deadline()) return {NextFrame::Kind::Deadline, deadline};
  return {};
}

CursorShape FrameDriver::cursor_shape() const {
  if (!m_pointer.has_value() || !m_root_node.has_value()) return CursorShape::Default;
  const Point logical{m_pointer->x / m_scale_factor, m_pointer->y / m_scale_factor};
  const CursorShape shape = shape_at(*m_root, logical);
  return shape == CursorShape::None ? CursorShape::Default : shape;
}

std::optional<widget::Tooltip> FrameDriver::tooltip_at_pointer() const {
  if (!m_pointer.has_value() || !m_root_node.has_value()) return std::nullopt;
  const Point at{m_pointer->x / m_scale_factor, m_pointer->y / m_scale_factor};
  std::optional<widget::Tooltip> tip = tooltip_at(*m_root, at);
  // Placed against the widget's own rectangle, a tall row's tooltip would land on the next row's content;
  // placed against the pointer's arrow, it sits where the user is looking and covers only what lies under it.
  if (tip.has_value()) tip->anchor = Rect{at.x, at.y, at.x, at.y + POINTER_ARROW_HEIGHT};
  return tip;
}

std::optional<Rect> FrameDriver::ime_cursor_rect() const {
  if (m_focused == nullptr) return std::nullopt;
  return m_focused->ime_cursor_rect();
}

std::optional<SavePolicy::Clock::time_point> SavePolicy::note(bool unsaved, Clock::time_point now) {
  if (!unsaved) {
    m_due.reset();
    return std::nullopt;
  }
  if (m_due.has_value()) return m_due;
  Clock::time_point due = now + SAVE_DELAY;
  if (m_last_save.has_value()) due = std::max(due, *m_last_save + MIN_SAVE_INTERVAL);
  if (m_retry_after.has_value()) due = std::max(due, *m_retry_after);
  m_due = due;
  return m_due;
}

void SavePolicy::saved(bool succeeded, Clock::time_point now) {
  m_due.reset();
  m_last_save = now;
  if (succeeded) {
    m_retry_after.reset();
  } else {
    m_retry_after = now + RETRY_DELAY;
  }
}

bool SaveTroubleReport::saved(const zuno::Result<void>& outcome, const std::string& folder) {
  if (outcome.has_value()) {
    m_trouble.reset();
    return false;
  }
  const bool began = !m_trouble.has_value();
  if (began) ++m_runs;
  // Within a run the reason follows the latest failure; the run, which the application reports, stays.
  m_trouble = widget::SaveTrouble{m_runs, folder, zuno::failure_reason(outcome.error(), UNKNOWN_REASON)};
  return began;
}

}  // namespace vesk_ui::window
