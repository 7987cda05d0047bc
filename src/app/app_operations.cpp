// The UI messages the widgets and the key handling queue, and the operations the platform routes to the
// window.

#include <algorithm>
#include <utility>

#include "lib/base/log.h"
#include "lib/base/overloaded.h"
#include "lib/blake3/blake3.h"
#include "platform/vesk_ui/media/video_player.h"
#include "src/actions/resource_tree.h"
#include "src/app/app_rules.h"
#include "src/app/zuno_app.h"
#include "src/model/links.h"

namespace zuno::app {

namespace {

// The digest under which a payload handed to the window is remembered: the payload itself may hold a pairing
// invite, which is never kept.
std::string payload_digest(std::string_view json) { return blake3::to_hex(blake3::hash(json)); }

// At most this many window invocations wait to be matched; the window carries each out in the frame that
// takes it, so more only accumulate when the window drops some.
constexpr std::size_t MAX_REMEMBERED_INVOCATIONS = 64;

}  // namespace

void ZunoApp::execute_message(const action::UiMessage& message, crdt::Document* document) {
  using M = action::UiMessage;
  std::visit(
      Overloaded{
          [&](const M::Navigate& m) {
            if (m.route.kind() == model::Route::Kind::Search) {
              m_model.search_text = m.route.text();
              publish_local_text(m_search_text_cell, m.route.text());
            }
            navigate(m.route);
            hide_sidebar_if_compact();
          },
          [&](const M::OpenVideo& m) {
            open_video(m.video_id);
            hide_sidebar_if_compact();
          },
          [&](const M::ClearHistory&) {
            const std::uint64_t t = now_ms();
            if (record_history_entry(history_store::OwnerHistoryAction::Clear{
                    t, m_model.profile_id + ":clear:all:" + std::to_string(t)})) {
              m_model.clear_history();
              m_model.push_notice("Watch history cleared for this profile");
            }
          },
          [&](const M::OpenChannel& m) {
            navigate(model::Route::channel(m.channel_id));
            hide_sidebar_if_compact();
            submit_live(api::FetchRequest::channel(m.channel_id));
          },
          [&](const M::OpenPlaylist& m) {
            navigate(model::Route::playlist(m.playlist_id));
            hide_sidebar_if_compact();
            submit_live(api::FetchRequest::playlist(m.playlist_id));
          },
          [&](const M::ToggleResultType& m) { toggle_result_type(m.result_type); },
          [&](const M::Back&) {
            if (!m_nav.back()) return;
            m_model.route = m_nav.current();
            hide_sidebar_if_compact();
          },
          [&](const M::ToggleSubscription& m) {
            const std::string* entry = m_model.find_subscription(m.channel_id);
            dispatch_library_action(document,
                                    actions::ZunoAction::SetSubscription{entry != nullptr ? *entry : m.channel_id,
                                                                         !m_model.is_subscribed(m.channel_id)});
            m_model.toggle_subscription(m.channel_id);
          },
          [&](const M::Seek& m) { seek_fraction(m.fraction); },
          [&](const M::TogglePlayback&) {
            player_bindings();
            if (m_play_pause) (void)push_control_invocation(*m_play_pause);
          },
          [&](const M::CycleSegmentMode& m) {
            const model::SponsorMode next = next_sponsor_mode(m_model.settings.sponsor_mode(m.category));
            dispatch_library_action(document, actions::ZunoAction::SetSponsorCategory{m.category, next});
            cycle_sponsor_mode(m_model.settings, m.category);
          },
          [&](const M::SkipSegment& m) { skip_to(m.target_seconds); },
          [&](const M::ToggleSetting& m) {
            const bool enabled = !m_model.settings.flag(m.setting);
            dispatch_library_action(document, actions::ZunoAction::SetSetting{m.setting, enabled});
            m_model.settings.set_flag(m.setting, enabled);
          },
          [&](const M::Search&) { start_search(m_search_text_cell->copy_text()); },
          [&](const M::SetQuality& m) { set_preferred_quality(m.quality, document); },
          [&](const M::ToggleLike& m) {
            dispatch_library_action(document,
                                    actions::ZunoAction::SetVideoLiked{m.video_id, !m_model.is_liked(m.video_id)});
            m_model.toggle_like(m.video_id);
          },
          [&](const M::Share& m) {
            if (m_model.route != model::Route::watch(m.video_id)) return;
            player_bindings();
            if (m_share) (void)push_control_invocation(*m_share);
          },
          [&](const M::ToggleSidebar&) { toggle_sidebar(); },
          [&](const M::OpenPalette&) { m_model.palette_open = true; },
          [&](const M::ClosePalette&) { m_model.palette_open = false; },
          [&](const M::OpenSearchResult& m) {
            if (std::optional<std::string> video_id = model::parse_watch_deep_link(m.result_id)) {
              open_video(std::move(*video_id));
            } else if (std::optional<std::string> channel_id = model::parse_channel_deep_link(m.result_id)) {
              navigate(model::Route::channel(*channel_id));
              submit_live(api::FetchRequest::channel(std::move(*channel_id)));
            }
            m_model.palette_open = false;
            hide_sidebar_if_compact();
          },
          [&](const M::PairDevice&) { device_message("pair", std::nullopt, PAIR_REFUSED_NOTICE); },
          [&](const M::SyncDevices&) { device_message("sync", std::nullopt, "Device sync is unavailable"); },
          [&](const M::ApproveDevice& m) { device_message("approve", m.peer_id, "Device approval is unavailable"); },
          [&](const M::RevokeDevice& m) { device_message("revoke", m.peer_id, "Device revocation is unavailable"); },
          [&](const M::TryAgain&) { try_again(); },
      },
      message.value());
}

bool ZunoApp::set_preferred_quality(std::string_view quality, crdt::Document* document) {
  const auto& qualities = model::PREFERRED_QUALITIES;
  if (std::find(qualities.begin(), qualities.end(), quality) == qualities.end()) return false;
  dispatch_library_action(document, actions::ZunoAction::SetPreferredQuality{std::string(quality)});
  m_model.settings.preferred_quality = std::string(quality);
  return true;
}

std::optional<vesk_actions::ControlInvocation> ZunoApp::take_control_invocation() {
  std::optional<vesk_actions::ControlInvocation> invocation;
  if (!m_device_invocations.empty()) {
    invocation = std::move(m_device_invocations.front());
    m_device_invocations.pop_front();
  } else if (m_play_pause && m_play_pause->pending() > 0) {
    invocation = m_play_pause->take_invocation();
  } else if (m_share && m_share->pending() > 0) {
    invocation = m_share->take_invocation();
  } else if (m_root) {
    invocation = m_root->take_control_invocation();
  }
  if (invocation.has_value()) remember_window_invocation(*invocation);
  return invocation;
}

void ZunoApp::remember_window_invocation(const vesk_actions::ControlInvocation& invocation) {
  if (!vesk_actions::is_window_origin(invocation.origin)) return;
  if (m_window_invocations.size() >= MAX_REMEMBERED_INVOCATIONS) m_window_invocations.pop_front();
  m_window_invocations.push_back(payload_digest(invocation.action.json()));
}

bool ZunoApp::take_window_invocation(std::string_view parameter_json) {
  const std::string digest = payload_digest(parameter_json);
  auto found = std::find(m_window_invocations.begin(), m_window_invocations.end(), digest);
  if (found == m_window_invocations.end()) return false;
  m_window_invocations.erase(found);
  return true;
}

vesk_ui::widget::OperationAnswer ZunoApp::execute_operation(std::uint8_t kind, std::string_view operation_namespace,
                                                            std::string_view parameter_json) {
  const OperationOrigin origin =
      kind != 0 && operation_namespace == actions::ZunoOperation::NAMESPACE && take_window_invocation(parameter_json)
          ? OperationOrigin::Window
          : OperationOrigin::Outside;
  return execute_operation_from(origin, kind, operation_namespace, parameter_json);
}

vesk_ui::widget::OperationAnswer ZunoApp::execute_operation_from(OperationOrigin origin, std::uint8_t kind,
                                                                 std::string_view operation_namespace,
                                                                 std::string_view parameter_json) {
  using Answer = vesk_ui::widget::OperationAnswer;
  if (kind == 0) return Answer::not_handled();
  std::optional<Result<actions::ZunoOperation>> parsed =
      actions::parse_operation_param(operation_namespace, parameter_json);
  if (!parsed.has_value()) return Answer::not_handled();
  if (!parsed->has_value()) return Answer::failed(parsed->error().message());
  const actions::ZunoOperation& operation = **parsed;
  if (static_cast<std::uint8_t>(operation.kind()) != kind) {
    return Answer::failed("Zuno operation kind does not match its declared contract");
  }
  if (origin != OperationOrigin::Window && actions::operation_needs_window(operation)) {
    return Answer::failed(std::string(operation.variant_name()) + " runs only from the Zuno window's own controls");
  }
  run_operation(operation);
  m_dirty = true;
  return Answer::handled_without_result();
}

void ZunoApp::run_operation(const actions::ZunoOperation& operation) {
  using O = actions::ZunoOperation;
  std::visit(
      Overloaded{
          [&](const O::TogglePlayback&) {
            m_player->toggle_play();
            m_model.playing = m_player->is_playing();
          },
          [&](const O::ToggleSidebar&) { toggle_sidebar(); },
          [&](const O::Share& o) {
            const std::string link = std::string(SHORT_LINK_PREFIX) + o.video_id;
            m_clipboard(link);
            m_model.push_notice("Link copied: " + link);
          },
          [&](const O::Navigate& o) {
            navigate(o.route);
            hide_sidebar_if_compact();
          },
          [&](const O::OpenVideo& o) {
            if (m_model.find_video(o.video_id) == nullptr) {
              m_model.push_notice("That video is no longer available");
              return;
            }
            open_video(o.video_id);
            hide_sidebar_if_compact();
          },
          [&](const O::OpenChannel& o) {
            if (m_model.find_channel(o.channel_id) == nullptr) {
              m_model.push_notice("That creator is no longer available");
              return;
            }
            navigate(model::Route::channel(o.channel_id));
            hide_sidebar_if_compact();
            submit_live(api::FetchRequest::channel(o.channel_id));
          },
          [&](const O::OpenPlaylist& o) {
            if (m_model.find_playlist(o.playlist_id) == nullptr) {
              m_model.push_notice("That playlist is no longer available");
              return;
            }
            navigate(model::Route::playlist(o.playlist_id));
            hide_sidebar_if_compact();
            submit_live(api::FetchRequest::playlist(o.playlist_id));
          },
          [&](const O::Download& o) {
            m_model.push_notice("Downloads are unavailable for " + o.video_id + ": no storage capability");
          },
          [&](const O::PairDevice& o) { device_pair(o.invite); },
          [&](const O::SyncDevices&) { device_sync_now(); },
          [&](const O::ApproveDevice& o) { device_approve(o.peer_id); },
          [&](const O::RevokeDevice& o) { device_revoke(o.peer_id); },
          [&](const O::RecordHistory& o) {
            const std::uint64_t t = now_ms();
            if (record_history_entry(history_store::OwnerHistoryAction::SetEntry{
                    o.video_id, t, true, m_model.profile_id + ":watch:" + o.video_id + ":" + std::to_string(t)})) {
              m_model.record_history(o.video_id);
            }
          },
          [&](const O::RemoveHistory& o) {
            const std::uint64_t t = now_ms();
            if (record_history_entry(history_store::OwnerHistoryAction::SetEntry{
                    o.video_id, t, false, m_model.profile_id + ":remove:" + o.video_id + ":" + std::to_string(t)})) {
              m_model.remove_history(o.video_id);
            }
          },
          [&](const O::ClearHistory&) {
            const std::uint64_t t = now_ms();
            if (record_history_entry(history_store::OwnerHistoryAction::Clear{
                    t, m_model.profile_id + ":clear:all:" + std::to_string(t)})) {
              m_model.clear_history();
            }
          },
      },
      operation.value());
}

}  // namespace zuno::app
