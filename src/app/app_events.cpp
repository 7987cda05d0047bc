// Input events and the operations the platform routes to the window.

#include <algorithm>
#include <cmath>
#include <utility>

#include "lib/base/log.h"
#include "lib/base/numeric.h"
#include "platform/vesk_ui/media/video_player.h"
#include "platform/vesk_ui/store/mergeable_document.h"
#include "platform/vesk_ui/widget/ime_target.h"
#include "src/actions/action_registration.h"
#include "src/app/app_rules.h"
#include "src/app/zuno_app.h"
#include "src/model/links.h"
#include "src/widgets/player_host.h"

namespace zuno::app {

namespace {

bool is_pressed_key(const vesk_ui::KeyEvent* key) {
  return key != nullptr && key->state == vesk_ui::PressState::Pressed;
}

const vesk_ui::widget::Widget* find_focused(const vesk_ui::widget::Widget& widget) {
  if (widget.is_focused()) return &widget;
  for (const vesk_ui::widget::Widget* child : widget.children()) {
    if (child == nullptr) continue;
    if (const vesk_ui::widget::Widget* found = find_focused(*child)) return found;
  }
  return nullptr;
}

}  // namespace

void ZunoApp::handle_event(vesk_ui::widget::EventContext& context, vesk_ui::widget::NodeId node) {
  track_edge_swipe(context);
  go_back_on_mouse_button(context);
  const KeyBinding* binding = decide_key(context);
  // Before the tree: the page's scroll view would take Home and End for itself, and a focused control Space.
  if (binding != nullptr) carry_out_key_before_tree(*binding, context.event.get<vesk_ui::KeyEvent>()->repeat, context);
  if (m_root) m_root->handle_event(context, node);
  if (binding != nullptr) carry_out_key_after_tree(*binding, context);
  std::vector<command::UiMessage> messages = command::take_ui_messages(m_ui_messages);
  crdt::Document* document = vesk_ui::persist::MergeableDocument::document_of(context.document);
  for (const command::UiMessage& message : messages) {
    execute_command(command::to_command(message.value()), CommandSource::Queued, document);
  }
  sync_player_with_route();
  const bool replies_changed = apply_replies();
  if (!messages.empty() || replies_changed) m_dirty = true;
}

KeyContexts ZunoApp::key_contexts(const vesk_ui::widget::EventContext& context) const {
  KeyContexts contexts;
  contexts.palette = m_model.palette_open;
  contexts.watch_page = m_model.route.kind() == model::Route::Kind::Watch && !m_model.palette_open && m_root;
  const vesk_ui::widget::Widget* focused = m_root ? find_focused(*m_root) : nullptr;
  if (focused == nullptr) return contexts;
  contexts.text_field = dynamic_cast<const vesk_ui::widget::ImeTarget*>(focused) != nullptr;
  contexts.search_field = contexts.text_field && focused->widget_id() == SEARCH_INPUT_ID;
  contexts.ringed_control = context.focus_visible && !contexts.text_field &&
                            focused->widget_id() != widgets::player_host::PlayerHost::WIDGET_ID;
  return contexts;
}

const KeyBinding* ZunoApp::decide_key(const vesk_ui::widget::EventContext& context) const {
  const auto* key = context.event.get<vesk_ui::KeyEvent>();
  if (!is_pressed_key(key)) return nullptr;
  return find_key_binding(key->key, context.modifiers, key_contexts(context));
}

void ZunoApp::carry_out_key_before_tree(const KeyBinding& binding, bool repeat,
                                        vesk_ui::widget::EventContext& context) {
  switch (binding.command) {
    case KeyCommand::TogglePalette:
      command::push_ui_message(m_ui_messages, m_model.palette_open
                                                  ? command::UiMessage(command::UiMessage::ClosePalette{})
                                                  : command::UiMessage(command::UiMessage::OpenPalette{}));
      context.handled = true;
      return;
    case KeyCommand::Search: command::push_ui_message(m_ui_messages, command::UiMessage::Search{}); return;
    case KeyCommand::Back:
      if (m_nav.can_go_back()) {
        command::push_ui_message(m_ui_messages, command::UiMessage::Back{});
        context.handled = true;
      }
      return;
    case KeyCommand::Player:
      if (context.handled) return;
      // A repeat of a key that does not repeat is still the player's: it reaches nothing else.
      context.handled = true;
      if (repeat && !binding.repeats) return;
      execute_command(command::ControlPlayer{binding.player_action}, CommandSource::Queued,
                      vesk_ui::persist::MergeableDocument::document_of(context.document));
      return;
    case KeyCommand::None:
    case KeyCommand::MoveFocusNext:
    case KeyCommand::MoveFocusPrevious:
    case KeyCommand::MoveFocusInGroup:
    case KeyCommand::Activate:
    case KeyCommand::ClosePalette:
    case KeyCommand::LeaveField:
    case KeyCommand::CloseInnermost: return;
  }
}

void ZunoApp::carry_out_key_after_tree(const KeyBinding& binding, vesk_ui::widget::EventContext& context) {
  // A widget that used the key (the player closing its menu) had the innermost thing open.
  if (context.handled) return;
  if (binding.command == KeyCommand::ClosePalette) {
    command::push_ui_message(m_ui_messages, command::UiMessage::ClosePalette{});
    context.handled = true;
  } else if (binding.command == KeyCommand::LeaveField) {
    context.release_focus = true;
    context.handled = true;
  } else if (binding.command == KeyCommand::CloseInnermost) {
    close_innermost(context);
  }
}

void ZunoApp::go_back_on_mouse_button(vesk_ui::widget::EventContext& context) {
  const auto* button = context.event.get<vesk_ui::PointerButtonEvent>();
  if (button == nullptr || button->button != vesk_ui::PointerButton::Back ||
      button->state != vesk_ui::PressState::Pressed) {
    return;
  }
  // The mouse's back button is the Back key.
  const KeyBinding* binding = find_key_binding(vesk_ui::Key::named_key(vesk_ui::NamedKey::BrowserBack),
                                               context.modifiers, key_contexts(context));
  if (binding != nullptr) carry_out_key_before_tree(*binding, false, context);
}

void ZunoApp::track_edge_swipe(const vesk_ui::widget::EventContext& context) {
  if (const auto* move = context.event.get<vesk_ui::PointerMoveEvent>()) {
    m_pointer = context.logical(move->position);
    if (m_edge_swipe.active && !m_edge_swipe.fired) {
      const double dx = m_pointer.x - m_edge_swipe.start_x;
      const double dy = m_pointer.y - m_edge_swipe.start_y;
      if (dx >= m_edge_swipe.min_distance && dx > std::fabs(dy)) {
        m_edge_swipe.fired = true;
        if (m_nav.can_go_back()) command::push_ui_message(m_ui_messages, command::UiMessage::Back{});
      }
    }
    return;
  }
  const auto* button = context.event.get<vesk_ui::PointerButtonEvent>();
  if (button == nullptr || button->button != vesk_ui::PointerButton::Primary) return;
  if (button->state == vesk_ui::PressState::Pressed) {
    m_edge_swipe.fired = false;
    m_edge_swipe.start_x = m_pointer.x;
    m_edge_swipe.start_y = m_pointer.y;
    m_edge_swipe.active = m_pointer.x <= m_edge_swipe.edge_width;
  } else {
    m_edge_swipe.active = false;
    m_edge_swipe.fired = false;
  }
}

void ZunoApp::control_player(command::PlayerAction action) {
  vesk_ui::widget::video_player::VideoPlayer& player = *m_player;
  const auto seek_by = [&](std::int64_t delta_ms) {
    const std::int64_t position = static_cast<std::int64_t>(player.position_ms()) + delta_ms;
    player.seek_to_ms(static_cast<std::uint64_t>(std::max<std::int64_t>(position, 0)));
  };
  switch (action) {
    case command::PlayerAction::TogglePlay: player.toggle_play(); break;
    case command::PlayerAction::SeekBack: seek_by(-SEEK_STEP_MS); break;
    case command::PlayerAction::SeekForward: seek_by(SEEK_STEP_MS); break;
    case command::PlayerAction::JumpBack: seek_by(-JUMP_STEP_MS); break;
    case command::PlayerAction::JumpForward: seek_by(JUMP_STEP_MS); break;
    case command::PlayerAction::ToStart: player.seek_to_ms(0); break;
    case command::PlayerAction::ToEnd: player.seek_to_ms(player.duration_ms()); break;
    case command::PlayerAction::ToggleDisplayMode:
      player.set_display_mode(player.display_mode() == vesk_ui::widget::DisplayModeHook::MODE_FULL_SCREEN
                                  ? vesk_ui::widget::DisplayModeHook::MODE_WINDOWED
                                  : vesk_ui::widget::DisplayModeHook::MODE_FULL_SCREEN);
      break;
    case command::PlayerAction::ToggleMute: player.set_muted(!player.is_muted()); break;
  }
  m_model.playing = player.is_playing();
  m_model.position = static_cast<double>(player.position_ms()) / 1000.0;
  // The player draws its own controls. What the page shows of the position (a skip offer) follows at the next
  // sync's playback rules, and a new display mode asks for its own rebuild (take_structure_dirty).
  player.reveal_controls();
}

void ZunoApp::close_innermost(vesk_ui::widget::EventContext& context) {
  if (m_player->display_mode() == vesk_ui::widget::DisplayModeHook::MODE_FULL_SCREEN) {
    m_player->set_display_mode(vesk_ui::widget::DisplayModeHook::MODE_WINDOWED);
    m_dirty = true;
    context.handled = true;
  } else if (is_compact() && sidebar_visible()) {
    m_sidebar = SidebarState::Hidden;
    // The drawer closes on this frame, not at the next unrelated rebuild.
    m_dirty = true;
  } else if (m_nav.can_go_back()) {
    command::push_ui_message(m_ui_messages, command::UiMessage::Back{});
    context.handled = true;
  }
}

void ZunoApp::dispatch_library_action(crdt::Document* document, const actions::ZunoAction& action) {
  // Without a shared document there is nothing to write to; the local half of the change still happens and
  // lasts until the next read of a document.
  if (document == nullptr) return;
  actions::dispatch_ui_action(m_library_host, *document, APP_ID, action);
}

void ZunoApp::toggle_sidebar() { m_sidebar = sidebar_visible() ? SidebarState::Hidden : SidebarState::Shown; }

void ZunoApp::open_palette() {
  if (m_model.palette_open) return;
  m_model.palette_open = true;
  const std::size_t length = m_palette_text_cell->copy_text().size();
  m_palette_text_cell->remember_selection({length, 0, m_palette_text_cell->generation()});
}

void ZunoApp::seek_fraction(double fraction) {
  if (m_model.route.kind() != model::Route::Kind::Watch) return;
  const model::Video* video = m_model.find_video(m_model.route.text());
  if (video == nullptr) return;
  const double duration = static_cast<double>(video->duration);
  const double target = fraction * duration;
  m_model.position = std::isnan(target) ? 0.0 : std::clamp(target, 0.0, duration);
  m_player->seek_to_ms(saturating_cast<std::uint64_t>(m_model.position * 1000.0));
  (void)auto_skip_segments();
  (void)autoplay_next();
}

void ZunoApp::skip_to(double seconds) {
  if (m_model.route.kind() != model::Route::Kind::Watch) return;
  const model::Video* video = m_model.find_video(m_model.route.text());
  if (video == nullptr) return;
  const double duration = static_cast<double>(video->duration);
  m_model.position = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, duration);
  m_player->seek_to_ms(saturating_cast<std::uint64_t>(m_model.position * 1000.0));
  m_model.push_notice("Skipped to " + format_timecode(m_model.position));
}

}  // namespace zuno::app
