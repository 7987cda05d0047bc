// The per-frame work of the application object: the shared document read back, device sync, the owner-local
// history, the stream of the watch page, the palette query, the player's menu and the playback rules.

#include <algorithm>
#include <map>
#include <utility>

#include "lib/base/log.h"
#include "lib/base/numeric.h"
#include "platform/vesk_ui/media/video_player.h"
#include "platform/vesk_ui/store/mergeable_document.h"
#include "src/actions/doc_values.h"
#include "src/actions/library_document.h"
#include "src/api/community_categories.h"
#include "src/app/app_rules.h"
#include "src/app/zuno_app.h"

namespace zuno::app {

namespace {

constexpr std::string_view RESOLUTION_SETTING_KEY = "resolution";
// A loaded stream counts as played to its end this close to the length the player reports.
constexpr std::uint64_t AUTOPLAY_END_MARGIN_MS = 250;

// The option of the player's resolution menu at `index`, when there is one.
std::optional<std::string_view> quality_for_option(std::size_t index) {
  if (index >= model::PREFERRED_QUALITIES.size()) return std::nullopt;
  return model::PREFERRED_QUALITIES[index];
}

}  // namespace

void ZunoApp::sync(vesk_ui::widget::SyncContext& context) {
  crdt::Document* document = vesk_ui::persist::MergeableDocument::document_of(context.document);
  if (document != nullptr && actions::load_library_state(m_model, *document)) m_dirty = true;
  // What other devices sent may have been written into the document; it is read again only when it was.
  const std::vector<crdt::ChangeHash> heads = document != nullptr ? document->heads() : std::vector<crdt::ChangeHash>();
  sync_devices(document);
  if (document != nullptr) {
    if (document->heads() != heads && actions::load_library_state(m_model, *document)) m_dirty = true;
    migrate_legacy_history(*document);
  }
  read_owner_history();
  if (m_live && !m_trending_requested) {
    m_trending_requested = true;
    submit_live(api::FetchRequest::trending());
  }
  sync_player_with_route();
  if (m_model.palette_open) {
    std::string query = m_palette_text_cell->copy_text();
    if (query != m_model.palette_query) {
      m_model.palette_query = std::move(query);
      m_dirty = true;
    }
  }
  if (m_root) m_root->sync(context);
  m_player->pump_media_controls();
  take_player_setting_changes(document);
  apply_playback_rules();
  take_save_trouble(context.save_trouble);
  expire_notices();
  if (m_frame_observer) m_frame_observer(*this);
}

void ZunoApp::take_save_trouble(const vesk_ui::widget::SaveTrouble* trouble) {
  if (trouble == nullptr || trouble->run == m_save_trouble_told) return;
  m_save_trouble_told = trouble->run;
  m_model.push_notice(save_failure_notice(trouble->folder, trouble->reason));
  m_dirty = true;
}

void ZunoApp::expire_notices() {
  if (m_model.notices().empty()) {
    m_notices_seen = m_model.notices_posted();
    m_notices_expire.reset();
    return;
  }
  if (note_new_notices()) return;
  const std::chrono::steady_clock::time_point now = m_steady_clock();
  if (m_model.route == m_notices_route && m_notices_expire.has_value() && now < *m_notices_expire) return;
  m_model.clear_notices();
  m_notices_expire.reset();
  m_dirty = true;
}

bool ZunoApp::note_new_notices() {
  if (m_model.notices_posted() == m_notices_seen) return false;
  m_notices_seen = m_model.notices_posted();
  m_notices_expire = m_steady_clock() + NOTICE_LIFETIME;
  m_notices_route = m_model.route;
  return true;
}

void ZunoApp::migrate_legacy_history(const crdt::Document& document) {
  // One attempt per run: a store that refuses the entries refuses them again until the user repairs it, and
  // every attempt would log again.
  if (m_legacy_migration_tried || m_history.legacy_migration_done()) return;
  std::optional<std::vector<actions::LegacyHistoryEntry>> legacy =
      actions::read_legacy_shared_history(document, m_model.profile_id);
  if (!legacy.has_value()) return;
  m_legacy_migration_tried = true;
  for (actions::LegacyHistoryEntry& entry : *legacy) {
    if (!record_history_entry(history_store::OwnerHistoryAction::SetEntry{
            std::move(entry.video_id), entry.watched_at_ms, entry.present, std::move(entry.mutation_id)})) {
      return;
    }
  }
  log::warn(LOG_TARGET,
            "migrated legacy shared Zuno history locally; existing shared replicas and exports cannot be recalled");
  if (record_history_entry(history_store::OwnerHistoryAction::LegacyMigrationComplete{})) m_dirty = true;
}

void ZunoApp::read_owner_history() {
  const crdt::Document& document = m_history.document();
  // Reading every entry of a long history each frame cost more than the rest of the frame: the entries are
  // read again only when the history document has a change it did not have at the last read.
  std::vector<crdt::ChangeHash> heads = document.heads();
  if (m_owner_history.has_value() && m_owner_history->heads == heads) {
    // The model's list follows the document, also after the list was changed without the document.
    if (m_model.history() == m_owner_history->history) return;
    m_model.replace_history(m_owner_history->history);
    m_dirty = true;
    return;
  }
  m_owner_history.reset();
  if (!actions::doc_get_map(document, crdt::ObjId::root(), "owner_history").has_value()) return;
  std::map<std::string, std::uint64_t> watched;
  for (history_store::VisibleHistoryEntry& entry : history_store::visible_history_entries(document)) {
    watched[std::move(entry.video_id)] = entry.watched_at_ms;
  }
  const std::vector<std::string> before = m_model.history();
  m_model.set_history(watched);
  if (m_model.history() != before) m_dirty = true;
  m_owner_history = OwnerHistoryRead{std::move(heads), m_model.history()};
}

void ZunoApp::take_player_setting_changes(crdt::Document* document) {
  for (const vesk_ui::widget::video_player::SettingChange& change : m_player->take_setting_changes()) {
    if (change.key != RESOLUTION_SETTING_KEY) continue;
    std::optional<std::string_view> quality = quality_for_option(change.option_index);
    if (!quality.has_value() || *quality == m_model.settings.preferred_quality) continue;
    // The choice goes to the shared document like the settings screen's, so that the next read of the document
    // keeps it and it survives a restart.
    execute_command(command::SetQuality{std::string(*quality)}, CommandSource::Queued, document);
    m_dirty = true;
  }
}

void ZunoApp::apply_playback_rules() {
  if (m_model.route.kind() != model::Route::Kind::Watch || m_loaded_stream != m_model.route.text()) return;
  const std::uint64_t position_ms = m_player->position_ms();
  m_model.playing = m_player->is_playing();
  m_model.position = static_cast<double>(position_ms) / 1000.0;

  bool changed = auto_skip_segments();
  std::optional<double> offer;
  const model::Video* video = m_model.find_video(m_model.route.text());
  if (m_model.settings.flag(model::SettingFlag::SponsorBlock) && video != nullptr) {
    for (const model::Segment& segment : sanitize_segments(video->sponsor, static_cast<double>(video->duration))) {
      if (sponsor_category_show_only(m_model.settings, segment.category) && segment.start <= m_model.position &&
          m_model.position < segment.end) {
        offer = segment.end;
        break;
      }
    }
  }
  if (offer != m_skip_offer) {
    m_skip_offer = offer;
    changed = true;
  }
  changed = autoplay_next() || changed;
  if (changed) m_dirty = true;
}

void ZunoApp::sync_player_with_route() {
  const bool watching = m_model.route.kind() == model::Route::Kind::Watch;
  if (!m_live) {
    // A stream handed in from outside (or the demo's) is let go of like a live one when its page is left, and
    // the demo plays again when its page is opened again.
    if (!watching) {
      m_outside_stream = false;
      release_stream();
    } else if (m_loaded_stream.has_value() && *m_loaded_stream != m_model.route.text()) {
      release_stream();
    }
    if (watching && !m_loaded_stream.has_value() && !m_outside_stream) {
      const std::string& id = m_model.route.text();
      if (const auto place = find_place(id); place != m_places.end()) open_stream(id, place->url);
    }
    note_offline_stream();
    return;
  }
  if (watching) {
    const std::string& id = m_model.route.text();
    if (m_requested_stream == id) return;
    // Nothing of the video shown before stays while the new one is on its way.
    release_stream();
    m_requested_stream = id;
    m_model.stream_quality.clear();
    m_model.stream_problem.reset();
    submit_live(api::FetchRequest::stream(id));
    start_media_framework();
    return;
  }
  const bool had = m_requested_stream.has_value();
  m_requested_stream.reset();
  m_model.stream_problem.reset();
  if (had) {
    m_model.stream_quality.clear();
    // Off screen the player would keep its whole pipeline (threads, network buffers, pictures) for the rest of
    // the run; coming back asks for the stream again anyway, and goes on where it was left.
    release_stream();
  }
}

void ZunoApp::release_stream() {
  if (m_loaded_stream.has_value() && m_player->is_open() && m_player->error().empty()) {
    PlaybackPlace place{*m_loaded_stream, m_loaded_url};
    if (!m_player->has_ended()) {
      place.position_ms = m_player->position_ms();
      place.playing = m_player->is_playing();
    }
    if (const auto older = find_place(place.video_id); older != m_places.end()) m_places.erase(older);
    if (m_places.size() >= MAX_PLACES) m_places.erase(m_places.begin());
    m_places.push_back(std::move(place));
  }
  m_loaded_stream.reset();
  m_loaded_url.clear();
  m_player->close();
}

std::vector<ZunoApp::PlaybackPlace>::iterator ZunoApp::find_place(std::string_view video_id) {
  return std::find_if(m_places.begin(), m_places.end(),
                      [&](const PlaybackPlace& kept) { return kept.video_id == video_id; });
}

void ZunoApp::open_stream(const std::string& video_id, const std::string& url) {
  m_player->open(url);
  const auto place = find_place(video_id);
  if (place != m_places.end() && place->position_ms > 0) m_player->seek_to_ms(place->position_ms);
  if (place == m_places.end() || place->playing) m_player->play();
  m_loaded_stream = video_id;
  m_loaded_url = url;
  m_model.playing = m_player->is_playing();
  m_model.position = static_cast<double>(m_player->position_ms()) / 1000.0;
}

void ZunoApp::start_media_framework() {
  // Once: a second start hands back no thread, and taking it would wait for the first.
  if (std::exchange(m_media_start_requested, true)) return;
  m_media_start = m_media_starter();
}

void ZunoApp::note_offline_stream() {
  std::optional<model::StreamProblem> problem;
  if (m_model.route.kind() == model::Route::Kind::Watch && m_loaded_stream != m_model.route.text() &&
      !m_outside_stream) {
    problem = model::StreamProblem{m_model.route.text(), std::string(NO_OFFLINE_STREAM), false};
  }
  if (problem == m_model.stream_problem) return;
  m_model.stream_problem = std::move(problem);
  m_dirty = true;
}

bool ZunoApp::at_video_end(const model::Video& video) const {
  // A loaded stream ends where the player says it does: its length may fall short of the catalogue's whole
  // seconds.
  if (m_loaded_stream == video.id) {
    if (m_player->has_ended()) return true;
    const std::uint64_t duration_ms = m_player->duration_ms();
    return duration_ms > 0 && duration_ms - 1 < m_player->position_ms() + AUTOPLAY_END_MARGIN_MS;
  }
  return m_model.position >= static_cast<double>(video.duration) - 0.001;
}

bool ZunoApp::auto_skip_segments() {
  if (!m_model.settings.flag(model::SettingFlag::SponsorBlock)) return false;
  // Only a position the stream playing now reported after it settled is acted on: while an open, a seek or a
  // restart is under way the player answers its target, and the engine may still hold the position of what
  // played before (the end of the video left, inside its outro). A player without a stream has no position.
  if (!m_player->position_settled()) return false;
  if (m_model.route.kind() != model::Route::Kind::Watch) return false;
  const model::Video* video = m_model.find_video(m_model.route.text());
  if (video == nullptr) return false;
  const auto holds_position = [&](const model::Segment& segment) {
    return segment.start <= m_model.position && m_model.position < segment.end;
  };
  if (m_skipped_segment.has_value() &&
      (m_skipped_segment->video_id != video->id || !holds_position(m_skipped_segment->segment))) {
    m_skipped_segment.reset();
  }
  for (const model::Segment& segment : sanitize_segments(video->sponsor, static_cast<double>(video->duration))) {
    if (!sponsor_category_skips(m_model.settings, segment.category)) continue;
    if (!holds_position(segment)) continue;
    if (m_skipped_segment.has_value() && m_skipped_segment->segment == segment) continue;
    std::string notice = "Skipped " + std::string(api::category_label(segment.category)) + " (" +
                         format_timecode(segment.start) + "\u2013" + format_timecode(segment.end) + ")";
    skip_past(*video, segment);
    m_skipped_segment = SkippedSegment{video->id, segment};
    m_model.push_notice(std::move(notice));
    return true;
  }
  return false;
}

void ZunoApp::skip_past(const model::Video& video, const model::Segment& segment) {
  const std::uint64_t target_ms = saturating_cast<std::uint64_t>(segment.end * 1000.0);
  const std::uint64_t stream_ms = m_loaded_stream == video.id ? m_player->duration_ms() : 0;
  if (stream_ms > 0 && target_ms >= stream_ms) {
    // The stream ends inside the segment (the catalogue's whole seconds often run past it): the skip ends the
    // video as reaching its end does, where a seek would leave it playing at its last picture.
    m_player->stop_at_end();
    m_model.position = static_cast<double>(stream_ms) / 1000.0;
    return;
  }
  m_model.position = segment.end;
  m_player->seek_to_ms(target_ms);
}

bool ZunoApp::autoplay_next() {
  if (!m_model.settings.flag(model::SettingFlag::Autoplay)) return false;
  if (m_model.route.kind() != model::Route::Kind::Watch) return false;
  const std::string id = m_model.route.text();
  const model::Video* video = m_model.find_video(id);
  if (video == nullptr || !at_video_end(*video)) return false;
  // Videos opened before in this run are passed over, so that two videos that list each other first do not
  // take turns for ever.
  for (const model::Video* next : m_model.related_videos(id)) {
    if (next->id == id || m_opened_videos.contains(next->id)) continue;
    open_video(next->id);
    return true;
  }
  return false;
}

}  // namespace zuno::app
