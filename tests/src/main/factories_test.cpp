/*
 * Builds ZunoApp instances through the entry point's factories and checks the state each starts
 * in. make_zuno_app_from_args takes LaunchArgs, must apply only the first preview state, must
 * search the sample catalogue offline, and is never live. make_live_app must yield a live ZunoApp
 * behind the Widget interface. fetch_worker_setup reads the community service bases from the
 * environment. A fixture points HOME and the XDG data and state folders at a per-process temporary
 * directory, because the factories write there.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/vesk_ui/widgets/scrollable.h"
#include "src/app/zuno_app.h"
#include "src/main/entry.h"
#include "support/scoped_env.h"
#include "tests/platform/vesk_ui/launch_test_support.h"

namespace zuno::main {
namespace {

// The factories write the owner id and history under the user's data directory: keep them in a private one.
class FactoryTest : public ::testing::Test {
 protected:
  // The process id in the folder name keeps parallel test processes apart. The ScopedEnv members
  // are built after m_home because they are declared after it; swapping the declarations would
  // make them read an unbuilt path.
  FactoryTest()
      : m_home(std::filesystem::temp_directory_path() / ("zuno-factory-test-" + std::to_string(::getpid()))),
        m_env_home("HOME", m_home.c_str()),
        m_env_data("XDG_DATA_HOME", (m_home / "data").c_str()),
        m_env_state("XDG_STATE_HOME", (m_home / "state").c_str()) {
    std::filesystem::create_directories(m_home);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~FactoryTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(m_home, ignored);
  }

  std::filesystem::path m_home;
  zuno::testing::ScopedEnv m_env_home, m_env_data, m_env_state;
};

TEST_F(FactoryTest, LaunchArgumentsApplyTheFirstPreviewStateOnly) {
  using vesk_ui::launch::LaunchArgs;
  // The defaults describe a plain launch: home route, palette closed, not narrow, offline sample
  // label, not loading, width 1280.
  struct Row {
    std::string name;
    LaunchArgs args;
    model::Route route;
    bool palette_open = false;
    std::string palette_query = {};
    bool narrow = false;
    std::string source_label = "offline — sample data";
    bool home_loading = false;
    double width = 1280;
  };
  const auto args = [] { return LaunchArgs(); };
  std::vector<Row> rows;
  rows.push_back({"nothing", args(), model::Route::home()});
  rows.push_back({"empty", args().with_switch("--empty"), model::Route::home(), false, "", false,
                  "offline — network unavailable"});
  // --empty outranks --route, so the route stays home.
  rows.push_back({"empty before route", args().with_switch("--empty").with_value("--route", "settings"),
                  model::Route::home(), false, "", false, "offline — network unavailable"});
  rows.push_back(
      {"loading", args().with_switch("--loading"), model::Route::home(), false, "", false, "sample data", true});
  rows.push_back({"palette default query", args().with_switch("--palette"), model::Route::home(), true, "rust"});
  rows.push_back({"palette query", args().with_switch("--palette").with_value("--palette-query", "cats"),
                  model::Route::home(), true, "cats"});
  // --narrow outranks --route, so "subs" is not applied.
  rows.push_back({"narrow before route", args().with_switch("--narrow").with_value("--route", "subs"),
                  model::Route::home(), false, "", true});
  rows.push_back({"route in capitals", args().with_value("--route", "SUBS"), model::Route::subscriptions()});
  rows.push_back({"watch route", args().with_value("--route", "watch:vid_donut"), model::Route::watch("vid_donut")});
  rows.push_back({"explicit size", args().with_window_size({900, 600}), model::Route::home(), false, "", false,
                  "offline — sample data", false, 900});
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<app::ZunoApp> made = make_zuno_app_from_args(row.args);
    const model::Model& model = made->model();
    EXPECT_EQ(model.route, row.route);
    // The navigator's current route must match the row's route, not only the model's.
    EXPECT_EQ(made->nav().current(), row.route == model::Route::home() ? model::Route::home() : row.route);
    EXPECT_EQ(model.palette_open, row.palette_open);
    EXPECT_EQ(model.palette_query, row.palette_query);
    EXPECT_EQ(made->narrow_preview(), row.narrow);
    // Labels not starting with "offline" are all compared as "sample data", so the loading row
    // only checks that its label is not an offline one. Offline labels must match exactly.
    EXPECT_EQ(model.source_label.starts_with("offline") ? model.source_label : "sample data",
              row.source_label.starts_with("offline") ? row.source_label : "sample data");
    EXPECT_EQ(model.home_loading, row.home_loading);
    // x1 of the bounds serves as the width: 900 for an explicit size, 1280 otherwise, including
    // the narrow row.
    EXPECT_EQ(made->window_bounds().x1, row.width);
    EXPECT_FALSE(made->is_live());
  }
}

// --device-sync opens settings scrolled to 930 with a fixed status message; --play-demo opens the
// watch page with that video's stream loaded.
TEST_F(FactoryTest, DeviceSyncPreviewAndPlayDemo) {
  auto sync_preview = make_zuno_app_from_args(vesk_ui::launch::LaunchArgs().with_switch("--device-sync"));
  EXPECT_EQ(sync_preview->model().route, model::Route::settings());
  EXPECT_EQ(sync_preview->scroll_offset_for("settings")->y, 930.0);
  EXPECT_EQ(sync_preview->device_sync().latest_status().message, "Two devices are ready; one awaits your approval.");

  auto demo = make_zuno_app_from_args(vesk_ui::launch::LaunchArgs().with_switch("--play-demo"));
  EXPECT_EQ(demo->model().route, model::Route::watch("vid_donut"));
  EXPECT_EQ(demo->loaded_stream(), "vid_donut");
}

// A run with launch switches starts no live services: what is typed into its search field is searched in the
// sample catalogue, as the palette searches it, and never fails for want of a network.
TEST_F(FactoryTest, APreviewSearchesTheSampleCatalogue) {
  // Should the search reach for a live back end, it finds no yt-dlp and no way out of this machine.
  zuno::testing::ScopedEnv path("PATH", m_home.c_str());
  // Both proxy spellings point at the loopback address, so any HTTPS request stays on this
  // machine.
  zuno::testing::ScopedEnv proxy("https_proxy", "http://127.0.0.1:9");
  zuno::testing::ScopedEnv proxy_upper("HTTPS_PROXY", "http://127.0.0.1:9");
  std::unique_ptr<app::ZunoApp> made =
      make_zuno_app_from_args(vesk_ui::launch::LaunchArgs().with_value("--route", "trending"));
  const std::string query = "rust";
  std::vector<std::string> expected;
  // Expected ids come from the catalogue's own search for the same query, in its order. The ASSERT
  // keeps the final comparison from passing on two empty lists.
  for (const model::Video* video : made->model().search_catalogue(query)) expected.push_back(video->id);
  ASSERT_FALSE(expected.empty());

  made->submit(api::FetchRequest::search(query));
  // apply_replies moves finished replies into the model. The search counts as answered once its
  // query or an error is recorded, so a failure ends the wait early instead of timing out.
  const auto answered = [&] {
    made->apply_replies();
    return made->model().search_query == query || made->model().search_error.has_value();
  };
  ASSERT_TRUE(vesk_ui::launch_testing::wait_until(answered, std::chrono::seconds(60)))
      << "the search was never answered";
  EXPECT_FALSE(made->model().search_error.has_value()) << *made->model().search_error;
  EXPECT_EQ(made->model().video_results, expected);
}

TEST_F(FactoryTest, LiveFactoryBuildsALiveApplication) {
  std::unique_ptr<vesk_ui::widget::Widget> widget = make_live_app();
  // dynamic_cast yields null unless the widget really is a ZunoApp, which the ASSERT then rejects.
  auto* made = dynamic_cast<app::ZunoApp*>(widget.get());
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->is_live());
  EXPECT_TRUE(made->model().videos.empty());
  EXPECT_TRUE(made->model().home_loading);
  // A live app starts with no videos, home still loading, and a profile id carrying the "user:"
  // prefix.
  EXPECT_TRUE(made->model().profile_id.starts_with("user:"));
}

TEST(FetchWorkerSetup, TheCommunityServicesAreThePublicOnesUnlessTheEnvironmentNamesOthers) {
  {
    // Inside this block the three variables are unset, which leaves the public defaults; the block
    // closes before the overrides are set.
    zuno::testing::ScopedEnv sponsorblock("VESK_ZUNO_SPONSORBLOCK", nullptr);
    zuno::testing::ScopedEnv dearrow("VESK_ZUNO_DEARROW", nullptr);
    zuno::testing::ScopedEnv dislikes("VESK_ZUNO_RETURN_DISLIKE", nullptr);
    const api::FetchWorkerSetup setup = fetch_worker_setup();
    EXPECT_EQ(setup.sponsorblock_base, api::SPONSORBLOCK_API_BASE);
    EXPECT_EQ(setup.dearrow_api_base, api::DEARROW_API_BASE);
    EXPECT_EQ(setup.dearrow_thumbnail_base, api::DEARROW_THUMBNAIL_BASE);
    EXPECT_EQ(setup.return_dislike_base, api::RETURN_DISLIKE_API_BASE);
  }
  zuno::testing::ScopedEnv sponsorblock("VESK_ZUNO_SPONSORBLOCK", "http://127.0.0.1:8001");
  zuno::testing::ScopedEnv dearrow("VESK_ZUNO_DEARROW", "https://dearrow.example/");
  zuno::testing::ScopedEnv dislikes("VESK_ZUNO_RETURN_DISLIKE", "http://ryd.example");
  const api::FetchWorkerSetup setup = fetch_worker_setup();
  EXPECT_EQ(setup.sponsorblock_base, "http://127.0.0.1:8001");
  EXPECT_EQ(setup.dearrow_api_base, "https://dearrow.example");
  EXPECT_EQ(setup.dearrow_thumbnail_base, "https://dearrow.example");
  EXPECT_EQ(setup.return_dislike_base, api::RETURN_DISLIKE_API_BASE) << "plain http elsewhere is refused";
}

}  // namespace
}  // namespace zuno::main
