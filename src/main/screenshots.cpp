/*
 * Builds the live screenshot run in a fixed order: the yt-dlp back end, then the watch still, then
 * the live back end, then the search, home and playlist stills. Each still gets its own model,
 * filled from back end replies. Its images are requested from an image store and waited on before
 * a fresh ZunoApp is drawn off screen by write_offscreen_shot. The search and home stills share
 * one model and one store. The watch and playlist stills each build their own store from the
 * services.
 */
#include "src/main/screenshots.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "lib/base/text_format.h"
#include "lib/base/unicode.h"
#include "platform/dedi_riduze_zare/atomic_write.h"
#include "platform/vesk_ui/qt/offscreen.h"
#include "platform/vesk_ui/qt/qt_text_renderer.h"
#include "platform/vesk_ui/store/image_store.h"
#include "src/app/zuno_app.h"
#include "src/main/probe_text.h"
#include "src/model/links.h"

namespace zuno::main {

namespace {

using namespace std::chrono_literals;
using vesk_ui::image_store::ImageStore;

// Limits passed to block_until_idle before a still is drawn; the search step prints how many
// images are still pending after its wait, so a still can be drawn with some images missing.
constexpr std::chrono::milliseconds AVATAR_WAIT = 20s;
constexpr std::chrono::milliseconds SEARCH_IMAGES_WAIT = 45s;
constexpr std::chrono::milliseconds PLAYLIST_IMAGES_WAIT = 30s;
// Creators whose avatars the search did not give are looked up on their channel pages, the busiest first.
constexpr std::size_t AVATAR_LOOKUPS = 5;
// Set as the model's source label on the watch and search stills; the playlist still leaves the
// model's own label.
constexpr std::string_view LIVE_SOURCE_LABEL = "live";
// How much of a folder name from the command line an error quotes.
constexpr std::size_t QUOTED_PATH_CHARS = 100;

// An unset variable gives nullopt and a variable set to nothing gives an empty view; shots_theme
// turns both into the dark theme.
std::optional<std::string_view> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// Used when yt-dlp cannot describe the video, so the watch still can still render. Both seeds take
// the id, channel_id is left empty, and the thumbnail is the default image URL for that id.
model::Video fallback_video(std::string_view id) {
  model::Video video;
  video.id = std::string(id);
  video.channel_seed = video.id;
  video.seed = video.id;
  video.title = std::string(FALLBACK_VIDEO_TITLE);
  video.channel_name = std::string(FALLBACK_VIDEO_CREATOR);
  video.thumbnail_url = model::default_thumbnail_url(id);
  video.category = "Video";
  return video;
}

// Only the request matters; the returned image is discarded. Empty URLs, from rows without a
// thumbnail or avatar, are skipped.
void prewarm_images(ImageStore& store, const std::vector<std::string>& urls) {
  for (const std::string& url : urls) {
    if (!url.empty()) (void)store.get(url);
  }
}

// Errors are dropped on purpose: run_live_shots checks is_directory straight after, and a failed
// write reports its own error.
void create_directories_quietly(const std::filesystem::path& dir) {
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
}

// A fresh application at the still's size, showing `model` with images from `store`.
std::unique_ptr<app::ZunoApp> still_app(model::Model model, std::shared_ptr<ImageStore> store) {
  auto app = std::make_unique<app::ZunoApp>();
  app->set_window_size(SHOT_WIDTH, SHOT_HEIGHT);
  app->use_model(std::move(model));
  app->set_image_store(std::move(store));
  return app;
}

// One shape for a stream from either source, so the watch still does not care which one answered.
struct Stream {
  std::string url;
  std::string quality;
};

std::optional<Stream> resolve_stream(backend::ytdlp::YtDlpBackend& ytdlp, std::string_view id,
                                     const DiagnosticServices& services) {
  // yt-dlp is tried first and the proxy instances only when it gives nothing; nullopt only when
  // both fail.
  if (auto stream = ytdlp.resolve_stream(id); stream.has_value()) return Stream{stream->url, stream->quality};
  if (auto proxy = services.probe_proxy_instances(id); proxy.has_value()) return Stream{proxy->url, proxy->quality};
  return std::nullopt;
}

// Step 2: the watch page of the default video, playing its real stream.
Result<void> watch_still(backend::ytdlp::YtDlpBackend& ytdlp, const std::filesystem::path& dir,
                         const DiagnosticServices& services, Console console) {
  const std::string_view id = DEFAULT_PROBE_VIDEO_ID;
  console.out << "live-shots[watch]: metadata + rangeable stream for [" << id << "]…\n";
  auto described = ytdlp.video(id);
  const model::Video video =
      described.has_value() && described->as_video() != nullptr ? *described->as_video() : fallback_video(id);
  const std::optional<Stream> stream = resolve_stream(ytdlp, id, services);
  // A missing stream returns success, so the run goes on to the search stills without watch.png.
  if (!stream.has_value()) {
    console.err << "live-shots[watch]: no Invidious proxy served bytes and no direct URL resolved — skipped the "
                   "watch still (reported honestly, not faked).\n";
    return {};
  }
  console.out << "  resolved " << stream->quality << " stream; decoding a real frame via the media engine…\n";
  model::Model model = model::initial_library_state();
  model.ensure_channel(video.channel_id, video.channel_name);
  model.upsert_video(video);
  model.source_label = std::string(LIVE_SOURCE_LABEL);
  model.source_live = true;
  const std::shared_ptr<ImageStore> store = services.make_image_store();
  // The avatar is fetched and waited on before the app is built, so it can be decoded when the
  // still is drawn; an empty avatar URL skips the wait.
  if (auto channel = ytdlp.channel(video.channel_id); channel.has_value() && channel->as_channel() != nullptr) {
    const model::Channel& found = channel->as_channel()->channel;
    model.fill_channel_avatar(found.id, found.avatar_url);
    if (!found.avatar_url.empty()) {
      console.out << "  creator avatar: " << short_url(found.avatar_url) << '\n';
      (void)store->get(found.avatar_url);
      store->block_until_idle(AVATAR_WAIT);
    }
  }
  auto app = still_app(std::move(model), store);
  // The stream starts before the shot so the rendered page shows the player with the resolved
  // stream.
  app->play_live_stream(std::string(id), stream->url);
  const std::filesystem::path path = dir / "watch.png";
  ZUNO_TRY(write_offscreen_shot(*app, path, console));
  console.out << "  wrote " << path.string() << '\n';
  return {};
}

// Step 4: the search's rows as model records.
model::Model search_model(const api::SearchItems& items) {
  // Videos come first so their channels exist before playlists and creator rows add to them.
  // share_avatars_by_name runs last, after every avatar has been set.
  model::Model model = model::initial_library_state();
  for (const model::Video& v : items.videos) {
    model.ensure_channel(v.channel_id, v.channel_name);
    model.set_channel_avatar(v.channel_id, v.channel_name, v.channel_avatar_url);
    model.upsert_video(v);
  }
  for (const model::Playlist& p : items.playlists) {
    model.ensure_channel(p.channel_id, p.channel_name);
    model.upsert_playlist(p);
  }
  for (const model::Channel& c : items.channels) {
    model.set_channel_avatar(c.id, c.name, c.avatar_url);
    model.upsert_channel(c);
  }
  model.share_avatars_by_name();
  return model;
}

// Step 5: channel pages of the creators still without an avatar, the ones with most videos first.
void fill_missing_avatars(model::Model& model, const api::SearchItems& items, backend::ytdlp::YtDlpBackend& ytdlp,
                          Console console) {
  // Pairs of channel id and video count, only for creators still lacking an avatar, kept in
  // first-seen order by the linear find.
  std::vector<std::pair<std::string, std::size_t>> counts;
  for (const model::Video& v : items.videos) {
    const model::Channel* known = model.find_channel(v.channel_id);
    if (known != nullptr && !known->avatar_url.empty()) continue;
    auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == v.channel_id; });
    if (found == counts.end()) {
      counts.emplace_back(v.channel_id, 1);
    } else {
      ++found->second;
    }
  }
  // The stable sort keeps first-seen order among ties, so counts A:3, B:1, C:3 become A, C, B
  // before the cut to five.
  std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (counts.size() > AVATAR_LOOKUPS) counts.resize(AVATAR_LOOKUPS);
  for (const auto& [id, count] : counts) {
    auto channel = ytdlp.channel(id);
    // A channel that cannot be fetched, or whose reply is not a channel, is skipped without a
    // message.
    if (!channel.has_value() || channel->as_channel() == nullptr) continue;
    const model::Channel& found = channel->as_channel()->channel;
    model.set_channel_avatar(found.id, found.name, found.avatar_url);
    console.out << "  fetched avatar for " << debug_quote(found.name) << ": " << short_url(found.avatar_url) << '\n';
  }
  // Run again so avatars just fetched reach records that share a creator's name.
  model.share_avatars_by_name();
}

// Works for any row type with an id field, keeping the rows' order.
std::vector<std::string> ids_of(const auto& rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.id);
  return ids;
}

// Steps 6 to 8: the search state, and the images of the search and home stills loaded into `store`.
void prepare_search_still(model::Model& model, const api::SearchItems& items, std::string_view query, ImageStore& store,
                          Console console) {
  // Both the text box and the applied query get the same text, so the still shows a finished
  // search.
  model.search_text = std::string(query);
  model.search_query = std::string(query);
  model.video_results = ids_of(items.videos);
  model.playlist_results = ids_of(items.playlists);
  model.creator_results = ids_of(items.channels);
  model.route = model::Route::search(std::string(query));
  model.source_label = std::string(LIVE_SOURCE_LABEL);
  model.source_live = true;

  std::vector<std::string> urls;
  for (const model::Video& v : items.videos) urls.push_back(v.thumbnail_url);
  // Avatars come from model.channels, not the search rows, so those filled in step 5 are included.
  for (const model::Channel& c : model.channels) urls.push_back(c.avatar_url);
  for (const model::Playlist& p : items.playlists) urls.push_back(p.thumbnail_url);
  prewarm_images(store, urls);
  console.out << "  prewarming " << std::count_if(urls.begin(), urls.end(), [](const auto& u) { return !u.empty(); })
              << " thumbnails + avatars…\n";
  store.block_until_idle(SEARCH_IMAGES_WAIT);
  console.out << "  images settled: " << store.pending() << " still pending\n";
  console.out << "  -- render-time channel-record state --\n";
  // Diagnostic dump after the wait: a set URL the store cannot return is shown as miss.
  for (const model::Channel& c : model.channels) {
    console.out << "     id=" << debug_quote(c.id) << " name=" << debug_quote(c.name)
                << " avatar=" << (c.avatar_url.empty() ? "<EMPTY>" : "set")
                << " store=" << (store.get(c.avatar_url).has_value() ? "DECODED" : "miss") << '\n';
  }
}

// Step 10: the first playlist of the search that yt-dlp lists. False when none could be listed.
Result<bool> playlist_still(const api::SearchItems& items, backend::ytdlp::YtDlpBackend& ytdlp,
                            const std::filesystem::path& dir, const DiagnosticServices& services, Console console) {
  // The first playlist that yt-dlp lists wins; the later ones are not tried after a success.
  std::optional<api::PlaylistPage> page;
  for (const model::Playlist& p : items.playlists) {
    console.out << "live-shots[playlist]: fetching " << p.id << " via yt-dlp…\n";
    if (auto listed = ytdlp.playlist(p.id); listed.has_value()) {
      page = std::move(*listed);
      break;
    }
  }
  // False, not an error, so search_stills can log the skip and still finish.
  if (!page.has_value()) return false;
  model::Model model = model::initial_library_state();
  for (const model::Video& v : page->entries) {
    model.ensure_channel(v.channel_id, v.channel_name);
    model.fill_channel_avatar(v.channel_id, v.channel_avatar_url);
    model.upsert_video(v);
  }
  // The playlist's own creator is added after the entries, so its channel exists even if no entry
  // shares it.
  model.ensure_channel(page->playlist.channel_id, page->playlist.channel_name);
  model.upsert_playlist(page->playlist);
  model.route = model::Route::playlist(page->playlist.id);

  // A store separate from the search store, filled only with this page's images.
  const std::shared_ptr<ImageStore> store = services.make_image_store();
  std::vector<std::string> urls = {page->playlist.thumbnail_url};
  for (const model::Video& v : page->entries) urls.push_back(v.thumbnail_url);
  prewarm_images(*store, urls);
  store->block_until_idle(PLAYLIST_IMAGES_WAIT);

  auto app = still_app(std::move(model), store);
  const std::filesystem::path path = dir / "playlist.png";
  ZUNO_TRY(write_offscreen_shot(*app, path, console));
  console.out << "  wrote " << path.string() << " (" << page->entries.size() << " videos)\n";
  return true;
}

// Steps 3 to 10.
Result<void> search_stills(backend::ytdlp::YtDlpBackend& ytdlp, api::EnrichmentBackend& live, const LiveShotsMode& mode,
                           const DiagnosticServices& services, Console console) {
  const std::filesystem::path dir = mode.out_dir;
  console.out << "live-shots[search]: rustypipe search for " << debug_quote(mode.query) << "…\n";
  const auto items = live.map_search_items(mode.query);
  // A failed or empty search returns success; watch.png may already be written and nothing else
  // is.
  if (!items.has_value()) {
    console.err << "live-shots[search]: rustypipe search failed: " << items.error().text() << '\n';
    return {};
  }
  if (items->videos.empty() && items->playlists.empty() && items->channels.empty()) {
    console.err << "live-shots[search]: empty result set — skipping search/home/playlist stills.\n";
    return {};
  }
  console.out << "  " << items->videos.size() << " videos, " << items->playlists.size() << " playlists, "
              << items->channels.size() << " creators\n";
  model::Model model = search_model(*items);
  fill_missing_avatars(model, *items, ytdlp, console);
  const std::shared_ptr<ImageStore> store = services.make_image_store();
  prepare_search_still(model, *items, mode.query, *store, console);

  // A copy with only the route changed, so the home still shows the same records and reuses the
  // already loaded store.
  model::Model home = model;
  home.route = model::Route::home();
  const std::pair<const model::Model*, const char*> stills[] = {{&model, "search.png"}, {&home, "home.png"}};
  for (const auto& [still, name] : stills) {
    auto app = still_app(*still, store);
    const std::filesystem::path path = dir / name;
    ZUNO_TRY(write_offscreen_shot(*app, path, console));
    console.out << "  wrote " << path.string() << '\n';
  }
  // ZUNO_TRY returns render or write errors at once; only a plain false is logged as a skip.
  if (!ZUNO_TRY(playlist_still(*items, ytdlp, dir, services, console))) {
    console.err << "live-shots[playlist]: no listed playlist resolved — skipping playlist still.\n";
  }
  return {};
}

}  // namespace

vesk_ui::Theme shots_theme(std::optional<std::string_view> value) {
  // A nullopt compares unequal to both texts, so an unset variable gives the dark theme.
  if (value == "light") return vesk_ui::Theme::light();
  if (value == "high-contrast") return vesk_ui::Theme::high_contrast();
  return vesk_ui::Theme::dark();
}

Result<void> write_offscreen_shot(vesk_ui::widget::Widget& widget, const std::filesystem::path& path, Console console) {
  // The variable is read again for each shot, so every still of one run uses the theme it names at
  // that moment.
  const vesk_ui::Theme theme = shots_theme(env_value(SHOTS_THEME_ENV_VAR));
  const vesk_ui::offscreen::State state;
  vesk_ui::QtTextRenderer text;
  vesk_ui::offscreen::OffscreenRenderer renderer(SHOT_WIDTH, SHOT_HEIGHT);
  ZUNO_TRY(renderer.render_tree(widget, theme, text));
  // The parent folder is made before encoding; any failure here is left to the write below.
  create_directories_quietly(path.parent_path());
  const std::vector<std::uint8_t> png = ZUNO_TRY(renderer.encode_png());
  ZUNO_TRY(dedi_riduze_zare::write_creating_parent(path, png));
  console.out << "zuno: wrote shot to " << path.string() << '\n';
  return {};
}

ModeOutcome run_live_shots(const LiveShotsMode& mode, const DiagnosticServices& services, Console console) {
  // Checked before any fetch: an empty name would put the stills in the current folder, and a file in the way
  // would fail only at the first write, after the watch still's fetches.
  if (mode.out_dir.empty()) return mode_fail("--live-shots needs a folder to write the stills into");
  const std::filesystem::path dir = mode.out_dir;
  // Made first and checked after, so both a missing folder and a file in the way are caught before
  // any fetch.
  create_directories_quietly(dir);
  std::error_code not_a_folder;
  // The error_code form does not throw; an error makes is_directory false, which is reported like
  // a file in the way.
  if (!std::filesystem::is_directory(dir, not_a_folder)) {
    // Only the first 100 characters of the folder name are quoted, keeping a long argument out of
    // the message.
    return mode_fail("--live-shots: " + debug_quote(take_chars(mode.out_dir, QUOTED_PATH_CHARS)) +
                     " is not a folder and cannot be made one");
  }
  auto ytdlp = services.make_ytdlp_backend();
  if (!ytdlp.has_value()) return mode_fail("yt-dlp backend: " + ytdlp.error().text());
  // The watch still is made before the live back end is built, so a live back end failure ends the
  // run with watch.png already written.
  if (auto watch = watch_still(*ytdlp, dir, services, console); !watch.has_value()) return mode_fail(watch.error());
  auto live = services.make_live_backend();
  if (!live.has_value()) return mode_fail("rustypipe backend: " + live.error().message());
  if (auto stills = search_stills(*ytdlp, **live, mode, services, console); !stills.has_value()) {
    return mode_fail(stills.error());
  }
  console.out << "live-shots: done (" << mode.out_dir << ")\n";
  return EXIT_OK;
}

}  // namespace zuno::main
