// Construction of the application object, its live start, the preview states of the launch arguments and the
// small shared operations (text cells, control backlogs, history recording, the player's window state).

#include "src/app/zuno_app.h"

#include <thread>
#include <utility>

#include "lib/base/errno_error.h"
#include "lib/base/log.h"
#include "platform/dore_devad/media_engine.h"
#include "platform/vesk_ui/media/video_player.h"
#include "platform/vesk_ui/store/image_store.h"
#include "platform/vesk_ui/store/mergeable_document.h"
#include "platform/vesk_ui/widgets/scrollable.h"
#include "src/actions/action_registration.h"
#include "src/api/image_fetch.h"
#include "src/history_store/owner_id.h"
#include "src/sample/sample_catalogue.h"
#include "src/sync/transport/desktop_sync.h"

namespace zuno::app {

namespace {

// The clip the play-demo preview opens; the synthesized engine draws its own pictures whatever the address.
constexpr std::string_view DEMO_CLIP_URL = "http://localhost/zuno-demo/donut.mp4";
constexpr std::uint64_t PLAY_DEMO_POSITION_MS = 45000;
constexpr std::uint64_t WATCH_FRAME_POSITION_MS = 30000;
// A real stream longer than this is shown from 0:32, past its opening titles.
constexpr std::uint64_t LIVE_SEEK_MIN_DURATION_MS = 40000;
constexpr std::uint64_t LIVE_SEEK_POSITION_MS = 32000;
constexpr std::uint64_t LIVE_SEEK_REACHED_MS = 29999;
// Where the settings page shows its device-sync section, by window class.
constexpr double DEVICE_SYNC_OFFSET_WIDE = 930.0;
constexpr double DEVICE_SYNC_OFFSET_COMPACT = 1330.0;

SharedPlayer new_player(dore_devad::engine::MediaEngine engine) {
  return std::make_shared<vesk_ui::widget::video_player::VideoPlayer>(
      vesk_ui::widget::video_player::VideoPlayer().with_engine(std::move(engine)));
}

}  // namespace

TextCell new_text_cell(std::string text) {
  return std::make_shared<vesk_ui::local_state::LocalStateInner>(std::move(text));
}

vesk_ui::local_state::LocalStateInner::Publication publish_local_text(const TextCell& cell, std::string text) {
  if (!cell) return {};
  return cell->publish(std::move(text));
}

vesk_actions::ActionResult<void> push_control_invocation(vesk_ui::widget::ActionEmitter& emitter) {
  return emitter.emit(vesk_actions::InvocationOrigin::Control);
}

void refresh_binding_availability(vesk_ui::widget::ActionEmitter& emitter,
                                  const vesk_ui::widget::AvailableBindings& available) {
  emitter.set_available(available.contains(emitter.binding().address()));
}

ZunoApp::ZunoApp()
    : m_model(sample::sample_catalogue()),
      m_history(history_store::HistoryStore::empty_document()),
      m_fetch_spawner([] { return api::spawn_fetch_worker(api::default_fetch_worker_setup({})); }),
      m_clipboard([](std::string_view) {}) {
  m_model.profile_id = history_store::history_owner_id();
  m_history = history_store::HistoryStore::open(m_model.profile_id);
  if (m_history.persistence_disabled()) m_model.history_banner = std::string(HISTORY_DISABLED_BANNER);
  m_ui_messages = command::new_ui_message_queue();
  m_search_text_cell = new_text_cell({});
  m_palette_text_cell = new_text_cell({});
  m_player = new_player(dore_devad::engine::MediaEngine());
}

ZunoApp::~ZunoApp() {
  // A closed window leaves no worker behind: the fetch worker is stopped in the middle of a request if need
  // be, and joined (device sync is stopped and joined when its handle goes).
  if (m_fetch.has_value()) (void)api::stop_fetch_worker(*m_fetch);
  // History kept while another copy held the file's lock is written now, or it would go with the run.
  (void)m_history.write_kept_changes();
}

void ZunoApp::init_live() {
  m_live = true;
  set_device_sync(sync::transport::start_desktop_device_sync(DEVICE_NAME));
  m_model = model::initial_library_state();
  m_model.profile_id = history_store::history_owner_id();
  m_model.home_loading = true;
  m_image_base = api::image_host();
  m_image_store = api::make_image_store(m_image_base);
}

void ZunoApp::set_image_store(std::shared_ptr<vesk_ui::image_store::ImageStore> store) {
  m_image_store = std::move(store);
}

void ZunoApp::use_model(model::Model model) {
  publish_local_text(m_search_text_cell, model.search_text);
  publish_local_text(m_palette_text_cell, model.palette_query);
  m_model = std::move(model);
  m_history = history_store::HistoryStore::empty_document();
}

void ZunoApp::show_empty_state() {
  m_model = model::initial_library_state();
  m_model.source_label = std::string(EMPTY_SOURCE_LABEL);
  m_model.route = model::Route::home();
}

void ZunoApp::show_loading_state() {
  m_model = model::initial_library_state();
  m_model.home_loading = true;
  m_model.route = model::Route::home();
}

void ZunoApp::show_device_sync_state() {
  m_model.route = model::Route::settings();
  m_device_sync = sync::sample_device_sync_state();
  const double width = m_bounds.x1 - m_bounds.x0;
  scroll_offset_for(model::Route::settings().key())->y =
      width >= m_compact_breakpoint_px ? DEVICE_SYNC_OFFSET_WIDE : DEVICE_SYNC_OFFSET_COMPACT;
}

void ZunoApp::show_palette_state(std::string query) {
  m_model.palette_open = true;
  m_model.palette_query = query;
  publish_local_text(m_palette_text_cell, std::move(query));
}

void ZunoApp::set_narrow_preview(bool narrow) {
  m_narrow_preview = narrow;
  if (!narrow) return;
  m_sidebar = SidebarState::Shown;
  // The preview's window is narrower than the size the application was made at; reaching it is no crossing of
  // the breakpoint that would put the sidebar back to automatic.
  m_compact.reset();
}

void ZunoApp::show_play_demo_state() {
  m_model.route = model::Route::watch(std::string(PLAY_DEMO_VIDEO));
  vesk_ui::widget::video_player::VideoPlayer& player = *m_player;
  player.set_engine(dore_devad::engine::MediaEngine::new_synthesized());
  player.open(DEMO_CLIP_URL);
  player.seek_to_ms(PLAY_DEMO_POSITION_MS);
  player.play();
  player.reveal_controls();
  crdt::Document document;
  vesk_ui::persist::MergeableDocument hook(document);
  vesk_ui::widget::SyncContext context;
  context.document = &hook;
  player.sync(context);
  m_loaded_stream = std::string(PLAY_DEMO_VIDEO);
  m_loaded_url = std::string(DEMO_CLIP_URL);
}

void ZunoApp::show_bench_play_state(std::string_view url) {
  // Opened from the home page, as a user opens a video, so that going back leaves the watch page.
  open_route(model::Route::home());
  navigate(model::Route::watch(std::string(PLAY_DEMO_VIDEO)));
  m_player->set_engine(
      dore_devad::engine::MediaEngine(dore_devad::engine::EngineOptions{dore_devad::engine::AudioOutput::Discard}));
  m_player->open(url);
  m_player->play();
  // Not marked as the loaded stream: the playback rules (segment skips, autoplay) stay out of the measurement.
  // The page shows the player as it does for a stream of its own, without the offline note over it.
  m_outside_stream = true;
}

void ZunoApp::show_watch_frame(std::string video_id) {
  m_model.route = model::Route::watch(video_id);
  m_player = new_player(dore_devad::engine::MediaEngine::new_synthesized());
  m_player->open(DEMO_CLIP_URL);
  m_player->seek_to_ms(WATCH_FRAME_POSITION_MS);
  crdt::Document document;
  vesk_ui::persist::MergeableDocument hook(document);
  vesk_ui::widget::SyncContext context;
  context.document = &hook;
  m_player->sync(context);
  m_player->pause();
  m_loaded_stream = std::move(video_id);
  m_loaded_url = std::string(DEMO_CLIP_URL);
}

void ZunoApp::play_live_stream(std::string video_id, std::string_view stream_url) {
  using vesk_ui::widget::video_player::VideoPlayer;
  m_model.route = model::Route::watch(video_id);
  m_player->open(stream_url);
  m_player->play();
  m_player->reveal_controls();
  crdt::Document document;
  wait_for_player(document, *m_player, std::chrono::seconds(25),
                  [](const VideoPlayer& player) { return player.has_first_picture(); });
  if (m_player->duration_ms() > LIVE_SEEK_MIN_DURATION_MS) {
    m_player->seek_to_ms(LIVE_SEEK_POSITION_MS);
    wait_for_player(document, *m_player, std::chrono::seconds(15),
                    [](const VideoPlayer& player) { return player.engine().position_ms() > LIVE_SEEK_REACHED_MS; });
  }
  m_loaded_stream = std::move(video_id);
  m_loaded_url = std::string(stream_url);
}

void wait_for_player(crdt::Document& document, vesk_ui::widget::video_player::VideoPlayer& player,
                     std::chrono::milliseconds timeout,
                     const std::function<bool(const vesk_ui::widget::video_player::VideoPlayer&)>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  vesk_ui::persist::MergeableDocument hook(document);
  vesk_ui::widget::SyncContext context;
  context.document = &hook;
  while (std::chrono::steady_clock::now() < deadline) {
    player.sync(context);
    if (condition(player)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
}

SharedScrollOffset ZunoApp::scroll_offset_for(const std::string& key) {
  SharedScrollOffset& offset = m_scroll_offsets[key];
  if (!offset) offset = std::make_shared<vesk_ui::widget::scrollable::ScrollOffset>();
  return offset;
}

bool ZunoApp::record_history_entry(const history_store::OwnerHistoryAction& action) {
  if (m_history.apply(m_history_host, action)) {
    m_history_save_failing = false;
    return true;
  }
  m_model.history_banner =
      std::string(m_history.persistence_disabled() ? HISTORY_DISABLED_BANNER : HISTORY_NOT_SAVED_BANNER);
  // A store disabled at opening says why in its banner; a write that failed is a fault the user must hear of.
  const std::optional<Error>& failure = m_history.write_error();
  if (failure.has_value() && m_history.path().has_value() && !m_history_save_failing) {
    m_history_save_failing = true;
    m_model.push_notice(save_failure_notice(m_history.path()->parent_path().string(),
                                            failure_reason(*failure, SAVE_FAILED_UNKNOWN_REASON)));
  }
  return false;
}

std::uint8_t ZunoApp::display_mode() const { return m_player->display_mode(); }

vesk_ui::widget::DisplayModeOptions ZunoApp::display_mode_options() const { return m_player->display_mode_options(); }

void ZunoApp::set_display_mode(std::uint8_t mode) { m_player->set_display_mode(mode); }

}  // namespace zuno::app
