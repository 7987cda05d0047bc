// The one dispatcher of commands: the messages the window's widgets and keys queue, and the operations the
// platform action system routes to the window, are carried out by execute_command.

#include <algorithm>
#include <utility>

#include "lib/base/log.h"
#include "lib/base/overloaded.h"
#include "lib/blake3/blake3.h"
#include "platform/vesk_ui/media/video_player.h"
#include "src/actions/resource_tree.h"
#include "src/app/app_rules.h"
#include "src/app/library_change.h"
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

// A queued command that needs the platform's say (the player's play/pause and share controls, the device
// commands) becomes the matching control invocation; the platform routes it back as an operation, and that
// operation does the work. An operation names what it opens by a resource tree that may be older than the model,
// so it checks that the model still knows the thing; a queued command comes from the screen built from the
// current model.
void ZunoApp::execute_command(const command::Command& command, CommandSource source, crdt::Document* document) {
  // Only Queued commands come from the screen built from the current model; the branches below
  // trust them and check or reroute the rest.
  const bool queued = source == CommandSource::Queued;
  std::visit(
      Overloaded{
          [&](const command::Navigate& c) { go_to(c.route); },
          [&](const command::OpenVideo& c) {
            // An operation may name a video the model has dropped since its resource tree was
            // built; still_known then posts the notice and nothing opens.
            if (!queued && !still_known(m_model.find_video(c.video_id), "That video is no longer available")) return;
            open_video(c.video_id);
            hide_sidebar_if_compact();
          },
          [&](const command::OpenChannel& c) {
            if (!queued && !still_known(m_model.find_channel(c.channel_id), "That creator is no longer available")) {
              return;
            }
            open_channel(c.channel_id);
          },
          [&](const command::OpenPlaylist& c) {
            if (!queued && !still_known(m_model.find_playlist(c.playlist_id), "That playlist is no longer available")) {
              return;
            }
            open_playlist(c.playlist_id);
          },
          [&](const command::ClearHistory&) { clear_history(source); },
          [&](const command::ToggleResultType& c) { m_model.toggle_result_type(c.result_type); },
          [&](const command::Back&) { go_back(); },
          [&](const command::Seek& c) { seek_fraction(c.fraction); },
          [&](const command::TogglePlayback&) { toggle_playback(source); },
          [&](const command::SkipSegment& c) { skip_to(c.target_seconds); },
          [&](const command::Search&) { start_search(m_search_text_cell->copy_text()); },
          [&](const command::ToggleSubscription&) { change_library(command, document); },
          [&](const command::CycleSegmentMode&) { change_library(command, document); },
          [&](const command::ToggleSetting&) { change_library(command, document); },
          [&](const command::SetQuality&) { change_library(command, document); },
          [&](const command::ToggleLike&) { change_library(command, document); },
          [&](const command::Share& c) { share(c.video_id, source); },
          [&](const command::ToggleSidebar&) { toggle_sidebar(); },
          [&](const command::OpenPalette&) { open_palette(); },
          [&](const command::ClosePalette&) { m_model.palette_open = false; },
          [&](const command::OpenSearchResult& c) { open_search_result(c.result_id); },
          [&](const command::PairDevice&) { device_message("pair", std::nullopt, PAIR_REFUSED_NOTICE); },
          [&](const command::PairWithInvite& c) { device_pair(c.invite); },
          [&](const command::SyncDevices&) {
            // A queued device command does not act directly. device_message binds it to the device
            // resource's action and queues an invocation, which comes back as an operation and
            // reaches device_sync_now. The notice shows only when binding fails.
            if (queued) return device_message("sync", std::nullopt, "Device sync is unavailable");
            device_sync_now();
          },
          [&](const command::ApproveDevice& c) {
            if (queued) return device_message("approve", c.peer_id, "Device approval is unavailable");
            device_approve(c.peer_id);
          },
          [&](const command::RevokeDevice& c) {
            if (queued) return device_message("revoke", c.peer_id, "Device revocation is unavailable");
            device_revoke(c.peer_id);
          },
          [&](const command::TryAgain&) { try_again(); },
          [&](const command::ControlPlayer& c) { control_player(c.action); },
          [&](const command::Download& c) {
            // Every download request ends in this notice; nothing is fetched or stored.
            m_model.push_notice("Downloads are unavailable for " + c.video_id + ": no storage capability");
          },
          [&](const command::RecordHistory& c) {
            // The model records the entry only after the history store accepts it, so a failed
            // write leaves the screen in step with the store.
            if (record_history_entry(
                    history_store::OwnerHistoryAction::watched(m_model.profile_id, c.video_id, now_ms()))) {
              m_model.record_history(c.video_id);
            }
          },
          [&](const command::RemoveHistory& c) {
            if (record_history_entry(
                    history_store::OwnerHistoryAction::removed(m_model.profile_id, c.video_id, now_ms()))) {
              m_model.remove_history(c.video_id);
            }
          },
      },
      command);
}

// Takes a void pointer so that the find_ result of any record type can be checked.
bool ZunoApp::still_known(const void* found, std::string_view gone_notice) {
  if (found != nullptr) return true;
  m_model.push_notice(std::string(gone_notice));
  return false;
}

void ZunoApp::go_to(const model::Route& route) {
  // The search field shows the query of the search page it leads to.
  if (route.kind() == model::Route::Kind::Search) {
    // The model's search text and the search field's cell are set together, so the field shows the
    // same query the route carries.
    m_model.search_text = route.text();
    publish_local_text(m_search_text_cell, route.text());
  }
  navigate(route);
  hide_sidebar_if_compact();
}

void ZunoApp::go_back() {
  // At the start of the history back() fails and the route stays unchanged.
  if (!m_nav.back()) return;
  m_model.route = m_nav.current();
  hide_sidebar_if_compact();
}

void ZunoApp::open_channel(const std::string& channel_id) {
  navigate(model::Route::channel(channel_id));
  hide_sidebar_if_compact();
  submit_live(api::FetchRequest::channel(channel_id));
}

void ZunoApp::open_playlist(const std::string& playlist_id) {
  navigate(model::Route::playlist(playlist_id));
  hide_sidebar_if_compact();
  submit_live(api::FetchRequest::playlist(playlist_id));
}

void ZunoApp::open_search_result(std::string_view result_id) {
  // The id is tried as a watch deep link first, then as a channel link. An id that is neither
  // opens nothing, but the palette still closes below.
  if (std::optional<std::string> video_id = model::parse_watch_deep_link(result_id)) {
    open_video(std::move(*video_id));
  } else if (std::optional<std::string> channel_id = model::parse_channel_deep_link(result_id)) {
    navigate(model::Route::channel(*channel_id));
    submit_live(api::FetchRequest::channel(std::move(*channel_id)));
  }
  m_model.palette_open = false;
  hide_sidebar_if_compact();
}

// The window's own button confirms with a notice; the platform answers an operation itself.
void ZunoApp::clear_history(CommandSource source) {
  // The model's history is cleared only when the store has recorded the clearing.
  if (!record_history_entry(history_store::OwnerHistoryAction::cleared(m_model.profile_id, now_ms()))) return;
  m_model.clear_history();
  if (source == CommandSource::Queued) m_model.push_notice("Watch history cleared for this profile");
}

void ZunoApp::toggle_playback(CommandSource source) {
  // A queued toggle refreshes the emitters for the current watch page and pushes a play-pause
  // invocation. The platform routes it back as an operation, which takes the direct branch below.
  // When the route is not a watch page, m_play_pause is empty and nothing happens.
  if (source == CommandSource::Queued) {
    player_bindings();
    if (m_play_pause) (void)push_control_invocation(*m_play_pause);
    return;
  }
  m_player->toggle_play();
  m_model.playing = m_player->is_playing();
}

void ZunoApp::share(const std::string& video_id, CommandSource source) {
  if (source == CommandSource::Queued) {
    // A queued share acts only for the video on the current watch page; for any other video it is
    // dropped silently.
    if (m_model.route != model::Route::watch(video_id)) return;
    player_bindings();
    if (m_share) (void)push_control_invocation(*m_share);
    return;
  }
  // For example, with id "abc" the clipboard receives SHORT_LINK_PREFIX followed by "abc".
  const std::string link = std::string(SHORT_LINK_PREFIX) + video_id;
  m_clipboard(link);
  m_model.push_notice("Link copied: " + link);
}

void ZunoApp::change_library(const command::Command& command, crdt::Document* document) {
  // library_change gives nothing when the command would change nothing, and then neither the
  // document nor the model is touched.
  std::optional<actions::ZunoAction> change = library_change(m_model, command);
  if (!change.has_value()) return;
  // The action goes to the shared document first, then the same change is applied to the local
  // model.
  dispatch_library_action(document, *change);
  make_local_change(m_model, command);
}

std::optional<vesk_actions::ControlInvocation> ZunoApp::take_control_invocation() {
  std::optional<vesk_actions::ControlInvocation> invocation;
  // One invocation per call, taken in a fixed priority: queued device invocations, then
  // play-pause, then share, then the root widget's own.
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
  // Remembering it lets execute_operation recognise the payload when the platform routes it back.
  if (invocation.has_value()) remember_window_invocation(*invocation);
  return invocation;
}

void ZunoApp::remember_window_invocation(const vesk_actions::ControlInvocation& invocation) {
  if (!vesk_actions::is_window_origin(invocation.origin)) return;
  // At 64 remembered entries the oldest is dropped to make room.
  if (m_window_invocations.size() >= MAX_REMEMBERED_INVOCATIONS) m_window_invocations.pop_front();
  // Only the digest is kept, so a payload holding a pairing invite is not stored.
  m_window_invocations.push_back(payload_digest(invocation.action.json()));
}

bool ZunoApp::take_window_invocation(std::string_view parameter_json) {
  const std::string digest = payload_digest(parameter_json);
  // Only the first matching entry is erased. Two identical remembered payloads therefore match two
  // operations, one each.
  auto found = std::find(m_window_invocations.begin(), m_window_invocations.end(), digest);
  if (found == m_window_invocations.end()) return false;
  m_window_invocations.erase(found);
  return true;
}

vesk_ui::widget::OperationAnswer ZunoApp::execute_operation(std::uint8_t kind, std::string_view operation_namespace,
                                                            std::string_view parameter_json) {
  // The origin is Window only when the kind is nonzero, the namespace is Zuno's and the payload
  // matches a remembered invocation. Matching consumes the entry, so a repeated payload counts as
  // Outside. Short-circuiting keeps a wrong kind or namespace from consuming an entry.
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
  // Kind 0 is never handled here.
  if (kind == 0) return Answer::not_handled();
  std::optional<Result<actions::ZunoOperation>> parsed =
      actions::parse_operation_param(operation_namespace, parameter_json);
  // No parse result means the namespace is not Zuno's, so the operation is left to other handlers;
  // a parse error fails with its message.
  if (!parsed.has_value()) return Answer::not_handled();
  if (!parsed->has_value()) return Answer::failed(parsed->error().message());
  const actions::ZunoOperation& operation = **parsed;
  // The kind the platform declared must equal the kind the parameters decode to.
  if (static_cast<std::uint8_t>(operation.kind()) != kind) {
    return Answer::failed("Zuno operation kind does not match its declared contract");
  }
  // Operations marked as needing the window are refused from any outside origin.
  if (origin != OperationOrigin::Window && actions::operation_needs_window(operation)) {
    return Answer::failed(std::string(operation.variant_name()) + " runs only from the Zuno window's own controls");
  }
  // Operations change no library state, so they need no shared document.
  execute_command(command::to_command(operation.value()), CommandSource::Operation, nullptr);
  // Marks the window for redraw after any operation that ran.
  m_dirty = true;
  return Answer::handled_without_result();
}

}  // namespace zuno::app
