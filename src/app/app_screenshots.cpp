// The screenshot preparations of the watch page: a paused frame of the demonstration clip for the scroll
// benchmark, and a real stream played until it shows a picture for the screenshot driver. Both block the UI
// thread, which is acceptable only because they run in the command-line modes, never in a window.

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "lib/crdt/document.h"
#include "platform/dore_devad/media_engine.h"
#include "platform/vesk_ui/video_player.h"
#include "src/app/zuno_app.h"

namespace zuno::app {

namespace {

using namespace std::chrono_literals;
using vesk_ui::widget::video_player::VideoPlayer;

// The synthesized engine draws its own pictures whatever the address.
constexpr std::string_view WATCH_FRAME_CLIP_URL = "http://localhost/zuno-demo/donut.mp4";
constexpr std::uint64_t WATCH_FRAME_POSITION_MS = 30000;
constexpr std::chrono::seconds FIRST_PICTURE_WAIT = 25s;
constexpr std::chrono::seconds SEEK_WAIT = 15s;
constexpr std::chrono::milliseconds PLAYER_POLL_PAUSE = 15ms;
// A stream longer than this is shown from LIVE_STREAM_SEEK_MS, past any intro.
constexpr std::uint64_t LIVE_STREAM_SEEK_AFTER_MS = 40000;
constexpr std::uint64_t LIVE_STREAM_SEEK_MS = 32000;
constexpr std::uint64_t LIVE_STREAM_SHOWN_FROM_MS = 29999;

void sync_player_once(VideoPlayer& player, crdt::Document& document) {
  vesk_ui::widget::SyncContext context;
  context.document = &document;
  player.sync(context);
}

// Syncs the player every PLAYER_POLL_PAUSE until `done` holds or `timeout` passes; running out of time is not
// a failure, the still shows whatever the player has.
void wait_for_player(crdt::Document& document, VideoPlayer& player, std::chrono::seconds timeout,
                     const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    sync_player_once(player, document);
    if (done()) return;
    std::this_thread::sleep_for(PLAYER_POLL_PAUSE);
  }
}

}  // namespace

void ZunoApp::show_watch_frame(std::string video_id) {
  m_model.route = model::Route::watch(video_id);
  m_player =
      std::make_shared<VideoPlayer>(VideoPlayer().with_engine(dore_devad::engine::MediaEngine::new_synthesized()));
  m_player->open(WATCH_FRAME_CLIP_URL);
  m_player->seek_to_ms(WATCH_FRAME_POSITION_MS);
  crdt::Document document;
  sync_player_once(*m_player, document);
  m_player->pause();
  m_loaded_stream = std::move(video_id);
}

void ZunoApp::play_live_stream(std::string video_id, std::string_view stream_url) {
  m_model.route = model::Route::watch(video_id);
  VideoPlayer& player = *m_player;
  player.open(stream_url);
  player.play();
  player.reveal_controls();
  crdt::Document document;
  wait_for_player(document, player, FIRST_PICTURE_WAIT, [&] { return player.has_first_picture(); });
  if (player.duration_ms() > LIVE_STREAM_SEEK_AFTER_MS) {
    player.seek_to_ms(LIVE_STREAM_SEEK_MS);
    wait_for_player(document, player, SEEK_WAIT,
                    [&] { return player.engine().position_ms() > LIVE_STREAM_SHOWN_FROM_MS; });
  }
  m_loaded_stream = std::move(video_id);
}

}  // namespace zuno::app
