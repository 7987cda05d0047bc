// What each reply of the fetch worker changes: the model, the player's stream and the pages' failure states.

#include <algorithm>
#include <array>
#include <utility>

#include "lib/base/log.h"
#include "lib/base/overloaded.h"
#include "lib/base/unicode.h"
#include "platform/vesk_ui/media/video_player.h"
#include "src/api/image_fetch.h"
#include "src/app/app_rules.h"
#include "src/app/zuno_app.h"

namespace zuno::app {

namespace {

// At most this many creators of one page of search results are asked for their avatars.
constexpr std::size_t MAX_SEARCH_CHANNEL_REQUESTS = 6;

void register_video(model::Model& model, model::Video video) {
  model.ensure_channel(video.channel_id, video.channel_name);
  model.set_channel_avatar(video.channel_id, video.channel_name, video.channel_avatar_url);
  model.upsert_video(std::move(video));
}

// A creator of a search page merged into the known record: only what the known one lacks is taken.
void merge_channel(model::Model& model, model::Channel channel) {
  model::Channel* known = model.find_channel(channel.id);
  if (known == nullptr) {
    model.channels.push_back(std::move(channel));
    return;
  }
  if (known->avatar_url.empty()) known->avatar_url = channel.avatar_url;
  if (known->subscribers == 0) known->subscribers = channel.subscribers;
  if (known->handle == known->id && !channel.handle.empty()) known->handle = channel.handle;
  known->verified = known->verified || channel.verified;
}

}  // namespace

// Channel ids collected while one drain applies its replies, requested after its last reply.
struct ZunoApp::ReplyDrain {
  std::vector<std::string> channels;
};
bool ZunoApp::apply_replies() {
  if (!m_fetch.has_value()) return false;
  std::vector<api::FetchReply> replies = api::drain_fetch_replies(m_fetch->replies);
  ReplyDrain drain;
  bool changed = false;
  for (api::FetchReply& reply : replies) changed = apply_reply(reply, drain) || changed;
  for (const std::string& channel_id : drain.channels) request_channel(channel_id);
  return changed;
}

bool ZunoApp::apply_reply(api::FetchReply& reply, ReplyDrain& drain) {
  namespace r = api::reply;
  return std::visit(Overloaded{
                        [&](r::Segments& segments) {
                          model::Video* video = m_model.find_video(segments.video_id);
                          if (video == nullptr) return false;
                          // The community service's bounds are not trusted: the skip rules and the timeline get finite,
                          // ordered ranges inside the video.
                          video->sponsor = sanitize_segments(segments.segments, static_cast<double>(video->duration));
                          return true;
                        },
                        [&](r::Branding& branding) {
                          bool changed = false;
                          if (model::Video* video = m_model.find_video(branding.video_id)) {
                            if (branding.title.has_value()) video->dearrow_title = branding.title;
                            video->dearrow_thumb = branding.thumbnail_url.has_value();
                            changed = true;
                          }
                          if (branding.thumbnail_url.has_value() && !branding.thumbnail_url->empty()) {
                            m_model.community_thumbnails[branding.video_id] = *branding.thumbnail_url;
                            changed = true;
                          }
                          return changed;
                        },
                        [&](r::Dislikes& dislikes) {
                          m_model.dislikes[dislikes.video_id] = dislikes.count;
                          return true;
                        },
                        [&](r::SearchResults& results) {
                          apply_search_results(results, drain);
                          return true;
                        },
                        [&](r::Playlist& playlist) {
                          for (model::Video& video : playlist.entries) {
                            m_model.ensure_channel(video.channel_id, video.channel_name);
                            m_model.fill_channel_avatar(video.channel_id, video.channel_avatar_url);
                            m_model.upsert_video(std::move(video));
                          }
                          m_model.ensure_channel(playlist.playlist.channel_id, playlist.playlist.channel_name);
                          m_model.upsert_playlist(std::move(playlist.playlist));
                          return true;
                        },
                        [&](r::Trending& trending) {
                          m_model.replace_videos(std::move(trending.videos), "live (rustypipe)");
                          m_model.home_loading = false;
                          m_model.home_error.reset();
                          m_model.home_failed = false;
                          return true;
                        },
                        [&](r::Video& video) {
                          apply_video(video, drain);
                          return true;
                        },
                        [&](r::Comments& comments) {
                          model::Video* video = m_model.find_video(comments.video_id);
                          if (video == nullptr) return false;
                          video->comments = std::move(comments.comments);
                          return true;
                        },
                        [&](r::Channel& channel) {
                          api::ChannelPage& page = channel.page;
                          show_answered_channel(channel.requested_id, page.channel.id);
                          m_model.set_channel_avatar(page.channel.id, page.channel.name, page.channel.avatar_url);
                          m_model.upsert_channel(std::move(page.channel));
                          for (model::Video& upload : page.uploads) register_video(m_model, std::move(upload));
                          m_model.share_avatars_by_name();
                          return true;
                        },
                        [&](r::Status& status) { return apply_status(status); },
                        [&](r::Stream& stream) { return apply_stream(stream); },
                        [&](r::Note& note) {
                          log::debug(LOG_TARGET, "zuno worker note", {{"note", note.text}});
                          return false;
                        },
                        [&](r::Failure& failure) { return apply_failure(failure); },
                    },
                    reply);
}

void ZunoApp::apply_search_results(api::reply::SearchResults& results, ReplyDrain& drain) {
  m_model.search_pending = false;
  m_model.search_error.reset();
  m_model.search_failed = false;
  std::vector<std::string> video_ids, playlist_ids, channel_ids;
  for (model::Video& video : results.videos) {
    video_ids.push_back(video.id);
    register_video(m_model, std::move(video));
  }
  for (model::Playlist& playlist : results.playlists) {
    playlist_ids.push_back(playlist.id);
    m_model.ensure_channel(playlist.channel_id, playlist.channel_name);
    m_model.upsert_playlist(std::move(playlist));
  }
  for (model::Channel& channel : results.channels) {
    channel_ids.push_back(channel.id);
    m_model.set_channel_avatar(channel.id, channel.name, channel.avatar_url);
    merge_channel(m_model, std::move(channel));
  }
  m_model.share_avatars_by_name();
  m_model.search_query = results.query;
  m_model.video_results = std::move(video_ids);
  m_model.playlist_results = std::move(playlist_ids);
  m_model.creator_results = std::move(channel_ids);
  if (m_model.route.kind() == model::Route::Kind::Search) m_model.route = model::Route::search(results.query);

  std::vector<std::string> selected;
  for (const std::string& id : m_model.video_results) {
    if (selected.size() >= MAX_SEARCH_CHANNEL_REQUESTS) break;
    const model::Video* video = m_model.find_video(id);
    if (video == nullptr || video->channel_id.empty()) continue;
    if (std::find(selected.begin(), selected.end(), video->channel_id) != selected.end()) continue;
    const model::Channel* channel = m_model.find_channel(video->channel_id);
    if (channel != nullptr && !channel->avatar_url.empty()) continue;
    selected.push_back(video->channel_id);
  }
  drain.channels.insert(drain.channels.end(), selected.begin(), selected.end());
}

void ZunoApp::apply_video(api::reply::Video& reply, ReplyDrain& drain) {
  const std::string id = reply.video.id;
  const std::string channel_id = reply.video.channel_id;
  register_video(m_model, std::move(reply.video));
  if (!channel_id.empty() && channel_needs_details(m_model, channel_id)) drain.channels.push_back(channel_id);
  std::vector<std::string> related_ids;
  for (model::Video& related : reply.related) {
    related_ids.push_back(related.id);
    register_video(m_model, std::move(related));
  }
  m_model.share_avatars_by_name();
  if (!related_ids.empty()) {
    m_model.related_for = id;
    m_model.related = std::move(related_ids);
  }
}

bool ZunoApp::apply_status(const api::reply::Status& status) {
  if (!status.live && to_lower(status.text).find("offline") != std::string::npos) {
    m_model.home_loading = false;
    m_model.search_pending = false;
  }
  // A run without live services shows the offline sample whatever the worker connects to for a search: it is
  // never "connecting", and its label stays the sample's.
  if (!m_live) {
    log::debug(LOG_TARGET, "catalogue status of a run without live services", {{"status", status.text}});
    return false;
  }
  if (status.live == m_model.source_live && status.text == m_model.source_label) return false;
  m_model.source_label = status.text;
  m_model.source_live = status.live;
  return true;
}

bool ZunoApp::apply_stream(const api::reply::Stream& stream) {
  if (m_model.route != model::Route::watch(stream.video_id)) return false;
  std::optional<std::array<std::string, 3>> now_playing;
  if (const model::Video* video = m_model.find_video(stream.video_id)) {
    const bool community =
        m_model.settings.flag(model::SettingFlag::DeArrow) && m_model.settings.flag(model::SettingFlag::DeArrowTitles);
    // The desktop shell fetches the picture itself: it gets the address the window's own images come from.
    now_playing =
        std::array<std::string, 3>{video->display_title(community), video->channel_name,
                                   api::image_url_on_host(api::image_request_url(video->thumbnail_url), m_image_base)};
  }
  open_stream(stream.video_id, stream.url);
  if (now_playing.has_value()) m_player->set_now_playing((*now_playing)[0], (*now_playing)[1], (*now_playing)[2]);
  if (m_live && !m_mpris_enabled) {
    m_player->enable_mpris(MPRIS_IDENTITY, DEVICE_NAME);
    m_mpris_enabled = true;
  }
  m_model.stream_quality = stream.quality;
  m_model.stream_problem.reset();
  log::debug(LOG_TARGET, "stream loaded into player",
             {{"quality", stream.quality}, {"has_audio", stream.has_audio ? "true" : "false"}});
  return true;
}

void ZunoApp::show_answered_channel(const std::string& requested_id, const std::string& answered_id) {
  if (answered_id.empty() || answered_id == requested_id) return;
  if (m_model.route != model::Route::channel(requested_id)) return;
  // The page still waits for the creator it asked for, which came back under another id (a handle answered
  // with the channel id): it shows the answer in its place, and Back goes where it would have gone.
  model::Route answered = model::Route::channel(answered_id);
  m_nav.replace(answered);
  m_model.route = std::move(answered);
}

bool ZunoApp::apply_failure(const api::reply::Failure& failure) {
  const std::string& text = failure.request.text();
  switch (failure.request.kind()) {
    case api::FetchRequest::Kind::Search:
      // A failure of an earlier query leaves the page of the newer one alone.
      if (text != m_model.search_text) return false;
      m_model.search_pending = false;
      m_model.search_error = failure_sentence(SEARCH_FAILED_LEAD, failure.reason);
      m_model.search_failed = true;
      return true;
    case api::FetchRequest::Kind::Trending:
      m_model.home_loading = false;
      m_model.home_error = failure_sentence(FEED_FAILED_LEAD, failure.reason);
      m_model.home_failed = true;
      return true;
    case api::FetchRequest::Kind::Stream:
      // Only the stream the watch page still waits for; a late failure of an earlier page is dropped.
      if (m_requested_stream != text || m_model.route != model::Route::watch(text)) return false;
      m_model.stream_problem = model::StreamProblem{text, failure_sentence(STREAM_FAILED_LEAD, failure.reason), true};
      return true;
    default:
      log::debug(LOG_TARGET, "zuno worker failure", {{"request", text}, {"reason", failure.reason}});
      return false;
  }
}

}  // namespace zuno::app
