// Navigation and the requests sent to the fetch worker (what their replies change is in app_replies.cpp).

#include <algorithm>
#include <array>
#include <utility>

#include "lib/base/log.h"
#include "lib/base/overloaded.h"
#include "lib/base/unicode.h"
#include "platform/vesk_ui/media/video_player.h"
#include "platform/vesk_ui/widget/wake.h"
#include "src/api/image_fetch.h"
#include "src/app/app_rules.h"
#include "src/app/zuno_app.h"

namespace zuno::app {

void ZunoApp::navigate(model::Route route) {
  (void)note_new_notices();
  if (m_nav.current().kind() == model::Route::Kind::Search && route.kind() == model::Route::Kind::Search) {
    m_nav.replace(route);
  } else {
    m_nav.navigate(route);
  }
  m_model.route = std::move(route);
}

void ZunoApp::open_route(model::Route route) {
  if (route.kind() == model::Route::Kind::Search) {
    m_model.search_text = route.text();
    publish_local_text(m_search_text_cell, route.text());
  }
  m_nav = NavStack(route);
  m_model.route = std::move(route);
}

void ZunoApp::open_video(std::string video_id) {
  // A link without an id names no video: there is nothing to show and nothing to remember.
  if (video_id.empty()) return;
  if (record_history_entry(history_store::OwnerHistoryAction::watched(m_model.profile_id, video_id, now_ms()))) {
    m_model.record_history(video_id);
  }
  m_opened_videos.insert(video_id);
  model::Route route = model::Route::watch(video_id);
  // A video opened from another page starts at its top, with the player in view; only Back returns to a page
  // where it was left.
  if (m_nav.current() != route) {
    if (const auto kept = m_scroll_offsets.find(route.key()); kept != m_scroll_offsets.end() && kept->second) {
      kept->second->y = 0.0;
    }
  }
  navigate(std::move(route));
  m_model.position = 0.0;
  m_model.playing = true;
  submit(api::FetchRequest::enrich(video_id));
  if (const model::Video* video = m_model.find_video(video_id)) {
    const std::string channel_id = video->channel_id;
    request_channel(channel_id);
  }
  submit_live(api::FetchRequest::open_video(std::move(video_id)));
}

void ZunoApp::set_device_sync(sync::DeviceSyncHandle handle) {
  m_device_sync = std::move(handle);
  wake_on_worker_sends();
}

// A worker's reply asks the window for a frame, whose sync drains the queue: an idle window sleeps until then.
void ZunoApp::wake_on_worker_sends() {
  const auto wake = [handle = vesk_ui::wake::WakeHandle()] { handle.request_frame(); };
  if (m_fetch.has_value()) m_fetch->replies.set_notifier(wake);
  m_device_sync.set_update_notifier(wake);
}

void ZunoApp::submit(api::FetchRequest request) {
  if (!m_fetch.has_value()) {
    m_fetch = m_fetch_spawner();
    wake_on_worker_sends();
  }
  auto sent = m_fetch->requests.try_send(std::move(request));
  if (sent.sent()) return;
  if (sent.value.has_value()) place_refusal(*sent.value);
  m_dirty = true;
}

void ZunoApp::place_refusal(const api::FetchRequest& request) {
  const std::string text(TOO_MANY_REQUESTS);
  switch (request.kind()) {
    case api::FetchRequest::Kind::Search:
      if (request.text() == m_model.search_text) {
        m_model.search_pending = false;
        m_model.search_error = text;
        m_model.search_failed = false;
      }
      break;
    case api::FetchRequest::Kind::Trending:
      m_model.home_loading = false;
      m_model.home_error = text;
      m_model.home_failed = false;
      break;
    case api::FetchRequest::Kind::Stream:
      // Said in the player's place, where the picture would be, with a way to ask again.
      m_model.stream_problem = model::StreamProblem{request.text(), text, true};
      break;
    default: m_model.push_notice(text); break;
  }
}

void ZunoApp::submit_live(api::FetchRequest request) {
  if (m_live) submit(std::move(request));
}

void ZunoApp::request_channel(std::string_view channel_id) {
  if (channel_id.empty() || m_requested_channels.contains(std::string(channel_id))) return;
  if (!channel_needs_details(m_model, channel_id)) return;
  m_requested_channels.insert(std::string(channel_id));
  submit_live(api::FetchRequest::channel(std::string(channel_id)));
}
void ZunoApp::start_search(std::string query) {
  m_model.search_text = query;
  m_model.search_error.reset();
  m_model.search_failed = false;
  navigate(model::Route::search(query));
  if (query.empty()) return;
  if (m_live) m_model.search_pending = true;
  submit(api::FetchRequest::search(std::move(query)));
}

void ZunoApp::try_again() {
  const model::Route& route = m_model.route;
  switch (route.kind()) {
    case model::Route::Kind::Search: {
      std::string query = route.text();
      publish_local_text(m_search_text_cell, query);
      start_search(std::move(query));
      return;
    }
    case model::Route::Kind::Home:
    case model::Route::Kind::Trending:
      if (!m_live || !m_model.home_error.has_value()) return;
      m_model.home_error.reset();
      m_model.home_failed = false;
      m_model.home_loading = true;
      submit_live(api::FetchRequest::trending());
      return;
    case model::Route::Kind::Watch:
      if (!m_model.stream_problem.has_value() || !m_model.stream_problem->retry) return;
      // The stream check after the messages asks for it again.
      m_model.stream_problem.reset();
      m_requested_stream.reset();
      return;
    default: return;
  }
}

}  // namespace zuno::app
