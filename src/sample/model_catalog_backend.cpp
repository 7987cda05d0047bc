/*
 * Answers each catalogue call by looking records up in the owned model and copying them into a
 * BackendResult; a lookup that finds nothing becomes a backend failure carrying the id.
 */
#include "src/sample/model_catalog_backend.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace zuno::sample {

namespace {

// Dereferences each pointer into a value copy, so no answer points into m_model; reserve sizes the
// vector once.
std::vector<model::Video> copies(const std::vector<const model::Video*>& videos) {
  std::vector<model::Video> out;
  out.reserve(videos.size());
  for (const model::Video* video : videos) out.push_back(*video);
  return out;
}

}  // namespace

std::string_view ModelCatalogBackend::name() const { return SAMPLE_BACKEND_NAME; }

api::BackendOutcome<api::BackendResult> ModelCatalogBackend::search(std::string_view query) {
  return api::BackendResult::videos(copies(m_model.search_catalogue(query)));
}

api::BackendOutcome<api::BackendResult> ModelCatalogBackend::video(std::string_view video_id) {
  const model::Video* video = m_model.find_video(video_id);
  // A null result means the id is unknown; the message embeds the id as given, e.g. "no sample
  // video abc".
  if (video == nullptr) return api::backend_fail("no sample video " + std::string(video_id));
  return api::BackendResult::video(*video);
}

api::BackendOutcome<api::BackendResult> ModelCatalogBackend::channel(std::string_view channel_id) {
  const model::Channel* channel = m_model.find_channel(channel_id);
  if (channel == nullptr) return api::backend_fail("no sample channel " + std::string(channel_id));
  return api::BackendResult::channel(api::ChannelPage{*channel, copies(m_model.videos_of_channel(channel_id))});
}

api::BackendOutcome<api::BackendResult> ModelCatalogBackend::related(std::string_view video_id) {
  return api::BackendResult::videos(copies(m_model.related_in_catalogue(video_id)));
}

api::BackendOutcome<api::BackendResult> ModelCatalogBackend::trending() {
  // Sorts a copy, so the model's order is untouched; stable_sort keeps equal-view videos in
  // catalogue order. With the sample catalogue, vid_lofi (41000000 views) comes first.
  std::vector<model::Video> videos = m_model.videos;
  std::stable_sort(videos.begin(), videos.end(),
                   [](const model::Video& a, const model::Video& b) { return a.views > b.views; });
  return api::BackendResult::videos(std::move(videos));
}

}  // namespace zuno::sample
