/*
 * Tests what ZunoApp holds when first made and what each preview state sets up. Model, navigation,
 * player, device sync status and text cells are read directly from a fresh app per case. The cases
 * also cover the banner when the owner's history file can't be opened, the live start, text-cell
 * generations, the millisecond clock and the display-mode hook.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "app_fixture.h"
#include "platform/vesk_ui/media/video_player.h"
#include "platform/vesk_ui/widgets/scrollable.h"
#include "src/app/app_rules.h"
#include "src/history_store/history_store.h"
#include "src/sample/sample_catalogue.h"

namespace zuno::app {
namespace {

using testing::AppTest;

// A new app holds the sample catalogue's videos under a "user:" owner id. It sits on the home
// route with an empty back list, is not live, has no fetch worker, an automatic sidebar and an
// unset display mode.
TEST_F(AppTest, NewAppHoldsTheSampleCatalogueUnderTheHistoryOwner) {
  ZunoApp& app = make_app();
  model::Model sample = sample::sample_catalogue();
  EXPECT_EQ(app.model().videos, sample.videos);
  EXPECT_TRUE(app.model().profile_id.starts_with("user:")) << app.model().profile_id;
  EXPECT_EQ(app.model().route, model::Route::home());
  EXPECT_EQ(app.nav().current(), model::Route::home());
  EXPECT_TRUE(app.nav().back_list().empty());
  EXPECT_FALSE(app.model().history_banner.has_value());
  EXPECT_FALSE(app.is_live());
  EXPECT_FALSE(app.has_fetch_worker());
  EXPECT_EQ(app.sidebar(), SidebarState::Automatic);
  EXPECT_FALSE(app.compact_known().has_value());
  EXPECT_EQ(app.device_sync().latest_status().message, "Start the live app to initialize device sync.");
  EXPECT_EQ(app.search_text_cell()->copy_text(), "");
  EXPECT_EQ(app.palette_text_cell()->copy_text(), "");
  EXPECT_EQ(app.display_mode(), vesk_ui::widget::DisplayModeHook::MODE_UNSET);
}

TEST_F(AppTest, DisabledHistoryStoreShowsTheBannerAndRefusesEveryEntry) {
  // A directory where the history file belongs is a file the store must not touch.
  const std::string owner = make_app().model().profile_id;
  std::filesystem::create_directories(history_store::history_file_path(m_home / "data", owner));
  ZunoApp& app = make_app();
  ASSERT_EQ(app.model().history_banner, std::string(HISTORY_DISABLED_BANNER));
  // The banner is cleared so the next check proves a refused entry raises it again.
  app.model_mut().history_banner.reset();
  EXPECT_FALSE(app.record_history_entry(history_store::OwnerHistoryAction::SetEntry{"vid", 1, true, "m"}));
  EXPECT_EQ(app.model().history_banner, std::string(HISTORY_DISABLED_BANNER));
  // Opening a video still navigates, but the disabled store adds no history entry for it.
  app.open_video("vid_donut");
  EXPECT_TRUE(app.model().history().empty() || app.model().history().front() != "vid_donut");
  EXPECT_EQ(app.model().route, model::Route::watch("vid_donut"));
}

TEST_F(AppTest, PreviewStatesSetWhatTheyPromise) {
  {
    ZunoApp& app = make_app();
    app.show_empty_state();
    EXPECT_TRUE(app.model().videos.empty());
    EXPECT_EQ(app.model().source_label, "offline — network unavailable");
    EXPECT_EQ(app.model().route, model::Route::home());
  }
  {
    ZunoApp& app = make_app();
    app.show_loading_state();
    EXPECT_TRUE(app.model().videos.empty());
    EXPECT_TRUE(app.model().home_loading);
  }
  {
    ZunoApp& app = make_app();
    app.show_palette_state("rust");
    EXPECT_TRUE(app.model().palette_open);
    EXPECT_EQ(app.model().palette_query, "rust");
    EXPECT_EQ(app.palette_text_cell()->copy_text(), "rust");
  }
  {
    ZunoApp& app = make_app();
    app.show_play_demo_state();
    EXPECT_EQ(app.model().route, model::Route::watch("vid_donut"));
    EXPECT_EQ(app.loaded_stream(), "vid_donut");
    EXPECT_TRUE(app.player()->engine().is_synthesized());
    EXPECT_TRUE(app.player()->is_playing());
  }
}

TEST_F(AppTest, WatchFrameShowsAPausedSynthesizedClip) {
  ZunoApp& app = make_app();
  // The player is held before the call so the check after it can show that the watch frame
  // installed a new one.
  const SharedPlayer before = app.player();
  app.show_watch_frame("vid_donut");
  EXPECT_EQ(app.model().route, model::Route::watch("vid_donut"));
  EXPECT_NE(app.player(), before) << "a player of its own";
  EXPECT_TRUE(app.player()->engine().is_synthesized());
  EXPECT_FALSE(app.player()->is_playing());
  // The clip is left paused at 30 s, i.e. 30000 ms.
  EXPECT_EQ(app.player()->position_ms(), 30000u);
  EXPECT_EQ(app.loaded_stream(), "vid_donut");
}

TEST_F(AppTest, DeviceSyncPreviewOpensSettingsAtTheSectionForTheWindowClass) {
  struct Row {
    double width;
    double offset;
  };
  // The settings scroll offset for the device sync section changes between widths 759 and 760:
  // 1330 below 760, 930 at 760 and above.
  for (const Row& row : {Row{759.0, 1330.0}, Row{760.0, 930.0}, Row{1280.0, 930.0}}) {
    SCOPED_TRACE(row.width);
    ZunoApp& app = make_app();
    app.set_window_size(row.width, 800.0);
    app.show_device_sync_state();
    EXPECT_EQ(app.model().route, model::Route::settings());
    EXPECT_EQ(app.scroll_offset_for("settings")->y, row.offset);
    EXPECT_EQ(app.device_sync().latest_status().peers.size(), 2u);
  }
}

TEST_F(AppTest, LiveStartEmptiesTheModelAndWaitsForTheFeed) {
  ZunoApp& app = make_app();
  const std::string owner = app.model().profile_id;
  // init_live clears the catalogue and marks home as loading but keeps the owner id. No fetch
  // worker starts until the first sync.
  app.init_live();
  EXPECT_TRUE(app.is_live());
  EXPECT_TRUE(app.model().videos.empty());
  EXPECT_TRUE(app.model().home_loading);
  EXPECT_EQ(app.model().profile_id, owner);
  EXPECT_FALSE(app.has_fetch_worker()) << "nothing is requested before the first sync";
  EXPECT_EQ(app.needs_idle_sync(), app.images_pending());
}

// Publishing advances the generation from 0 to 1 and replaces the text. Once the generation is at
// the uint64 maximum, publish refuses and leaves "b", so the counter never wraps.
TEST_F(AppTest, TextCellPublicationAdvancesTheGeneration) {
  TextCell cell = new_text_cell("a");
  EXPECT_EQ(cell->generation(), 0u);
  auto first = publish_local_text(cell, "b");
  EXPECT_TRUE(first.published);
  EXPECT_EQ(first.generation, 1u);
  EXPECT_EQ(cell->copy_text(), "b");
  cell->set_generation(std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(publish_local_text(cell, "c").published);
  EXPECT_EQ(cell->copy_text(), "b");
}

TEST(AppClock, MillisecondsSinceTheEpochSaturate) {
  using namespace std::chrono;
  // Times before the epoch saturate to 0, and sub-millisecond parts are dropped: 2 s plus 999,999
  // ns is 2000.999 ms, which gives 2000.
  EXPECT_EQ(ms_since_epoch(system_clock::time_point(seconds(-5))), 0u);
  EXPECT_EQ(ms_since_epoch(system_clock::time_point(milliseconds(1234))), 1234u);
  EXPECT_EQ(ms_since_epoch(system_clock::time_point(seconds(2) + nanoseconds(999'999))), 2000u);
  EXPECT_GT(now_ms(), 1'600'000'000'000u);
}

TEST_F(AppTest, WindowStateHookWritesThePlayersModeOnce) {
  ZunoApp& app = make_app();
  // Setting a new mode flags the player once. Setting the same mode again leaves nothing to take.
  app.set_display_mode(1);
  EXPECT_EQ(app.display_mode(), 1);
  EXPECT_TRUE(app.player()->take_display_mode_changed());
  app.set_display_mode(1);
  EXPECT_FALSE(app.player()->take_display_mode_changed());
  EXPECT_EQ(app.display_mode_options(), app.player()->display_mode_options());
}

}  // namespace
}  // namespace zuno::app
