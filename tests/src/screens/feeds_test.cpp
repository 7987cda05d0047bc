/*
 * Checks the list screens in feeds.h: home, trending, subscriptions, queue and history. Each
 * screen is built through laid_out, which wraps it in a Scrollable, frames it with framed at a
 * FrameRules width and scale, and lays it out at a fixed height. The tests then find parts of the
 * tree by widget id prefix (video_card_, skeleton_card, try_again, queue_btn_) and by shown text.
 * Most checks run at both SIZES, so each screen is tested with and without the rail.
 */
#include "src/screens/feeds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "src/sample/sample_catalogue.h"
#include "src/widgets/thumbnail.h"
#include "support/model_history.h"
#include "tests/src/screens/screen_testing.h"

namespace zuno::screens {
namespace {

using namespace zuno::screen_testing;
using zuno::testing::seed_history;

// One shared dark theme, so the padding and colour values read from theme() match the ones used in
// building.
const vesk_ui::Theme& theme() {
  static const vesk_ui::Theme t = vesk_ui::Theme::dark();
  return t;
}

// Builds a minimal video: the title and seed come from the id, and the views and a fixed publish
// text are set. Every other field keeps its default, so no channel record matches it.
model::Video video(std::string id, std::uint64_t views) {
  model::Video v;
  v.id = id;
  v.title = "Title " + id;
  v.seed = id;
  v.views = views;
  v.published = "1 day ago";
  return v;
}

// Collects the full widget ids, such as "video_card_b", in the order find_id_prefix returns them.
// The trending test relies on that order for the sort.
std::vector<std::string> card_ids(const Widget& root) {
  std::vector<std::string> ids;
  for (const Widget* w : find_id_prefix(root, "video_card_")) ids.emplace_back(*w->widget_id());
  return ids;
}

// The two window sizes every structure check runs at: a wide window with the rail and a compact one without.
const FrameRules SIZES[] = {{1280.0, 1.0}, {700.0, 1.0}};
// Only the width and scale vary between runs, while the height stays at 860.
constexpr double HEIGHT = 860.0;

// Builds the screen, frames it, lays it out at the size, and hands back the laid-out tree.
template <typename Build>
std::unique_ptr<Widget> laid_out(const model::Model& model, const FrameRules& rules, Build build) {
  const vesk_ui::widget::BuildContext context(theme(), rules.ui_scale);
  // Each call gets its own message queue, so the builds do not share queued messages.
  const auto queue = command::new_ui_message_queue();
  auto screen = std::make_unique<vesk_ui::widget::Scrollable>(build(model, context, queue));
  auto root = framed(model, context, queue, std::move(screen), rules);
  // The returned root owns the framed screen, and its bounds are real after lay_out.
  lay_out(*root, rules.width, HEIGHT, context);
  return root;
}

// This adapter gives every builder the same three-argument shape that laid_out calls.
auto home = [](const model::Model& m, const BuildContext& c, const command::UiMessageQueue& q) {
  return build_home_screen(m, c, q, nullptr);
};

TEST(HomeScreen, ChoosesTheFirstRuleThatApplies) {
  struct Row {
    std::string name;
    bool videos, loading;
    std::optional<std::string> error;
    std::string status;
    std::size_t cards, skeletons;
    std::string title, body;
    // Only the "failed feed" row sets failed, which switches the error title from "Home refresh
    // delayed" to "Feed unavailable".
    bool failed = false;
  };
  // The rows are ordered by priority. Videos beat loading and errors, loading shows 12 skeletons,
  // then a stored error, then the offline state and finally the nothing-yet state. The first two
  // rows carry an error and an offline label, yet the error stays hidden.
  const Row rows[] = {
      {"videos win over loading and error", true, true, "refused", "offline", 3, 0, "", ""},
      {"loading shows skeletons", false, true, "refused", "offline", 0, 12, "", ""},
      {"stored error", false, false, "Too many requests are pending. Please try again.", "offline", 0, 0,
       "Home refresh delayed", "Too many requests are pending. Please try again."},
      {"failed feed", false, false, "The trending feed could not be loaded: No connection.", "offline", 0, 0,
       "Feed unavailable", "The trending feed could not be loaded: No connection.", true},
      {"offline in any case", false, false, std::nullopt, "OffLine \u2014 no live data", 0, 0, "You're offline",
       "Reconnect, then search or return Home to load videos. Your subscriptions and watch history remain "
       "available."},
      {"nothing yet", false, false, std::nullopt, "connecting\u2026", 0, 0, "Nothing to show yet",
       "Search for something, or check back when the trending feed loads."},
  };
  for (const Row& row : rows) {
    model::Model m;
    if (row.videos) m.videos = {video("a", 1), video("b", 2), video("c", 3)};
    m.home_loading = row.loading;
    m.home_error = row.error;
    m.home_failed = row.failed;
    m.source_label = row.status;
    for (const FrameRules& size : SIZES) {
      SCOPED_TRACE(row.name + " at " + std::to_string(int(size.width)));
      const auto root = laid_out(m, size, home);
      EXPECT_TRUE(has_text(*root, "Home"));
      EXPECT_TRUE(has_text(*root, "Recent and popular"));
      EXPECT_EQ(card_ids(*root).size(), row.cards);
      EXPECT_EQ(find_id_prefix(*root, "skeleton_card").size(), row.skeletons);
      if (!row.title.empty()) {
        EXPECT_TRUE(has_text(*root, row.title));
        EXPECT_TRUE(has_text(*root, row.body));
      }
      // A stored error can be asked again; the other states have nothing to retry.
      const bool error_shown = row.cards == 0 && row.skeletons == 0 && row.error.has_value();
      EXPECT_EQ(!find_id_prefix(*root, "try_again").empty(), error_shown);
    }
  }
}

TEST(HomeScreen, ShowsEveryKnownVideoWhateverTheSubscriptionsAndMarksWatchedOnes) {
  struct Row {
    std::string name;
    std::vector<std::string> subscriptions;
    std::vector<std::string> history;
  };
  // The home screen shows every video in the model whatever the subscriptions hold. Only videos in
  // the seeded history get a progress bar on their thumbnail.
  const model::Model sample = sample::sample_catalogue();
  const Row rows[] = {
      {"sample lists", sample.subscriptions, {}},
      {"no subscriptions", {}, {}},
      {"watched two", sample.subscriptions, {"vid_donut", "vid_privacy"}},
  };
  for (const Row& row : rows) {
    model::Model m = sample;
    m.subscriptions = row.subscriptions;
    seed_history(m, row.history);
    for (const FrameRules& size : SIZES) {
      SCOPED_TRACE(row.name + " at " + std::to_string(int(size.width)));
      const auto root = laid_out(m, size, home);
      ASSERT_EQ(card_ids(*root).size(), m.videos.size());
      for (const model::Video& v : m.videos) {
        const Widget* card = find_id(*root, "video_card_" + v.id);
        ASSERT_NE(card, nullptr);
        const widgets::thumbnail::Thumbnail* thumb = nullptr;
        walk(*card, [&](const Widget& w) {
          if (thumb == nullptr) thumb = dynamic_cast<const widgets::thumbnail::Thumbnail*>(&w);
        });
        ASSERT_NE(thumb, nullptr);
        // A video counts as watched only if this row's history lists its id.
        const bool watched = std::find(row.history.begin(), row.history.end(), v.id) != row.history.end();
        EXPECT_EQ(thumb->progress().has_value(), watched) << v.id;
      }
    }
  }
}

TEST(HomeScreen, GridFillsAsManyColumnsAsTheContentWidthHolds) {
  const model::Model m = sample::sample_catalogue();
  const std::size_t expected_columns[] = {3, 2};  // 1194 - 48 wide, then 700 - 48 wide, tracks of 300 + 18
  for (std::size_t i = 0; i < std::size(SIZES); ++i) {
    SCOPED_TRACE(SIZES[i].width);
    const auto root = laid_out(m, SIZES[i], home);
    ASSERT_EQ(card_ids(*root).size(), m.videos.size());
    std::set<double> lefts;
    // Distinct left edges give the number of grid columns.
    for (const Widget* card : find_id_prefix(*root, "video_card_")) lefts.insert(card->bounds().x0);
    EXPECT_EQ(lefts.size(), expected_columns[i]);
    const Widget* grid = find_id(*root, "video_grid");
    ASSERT_NE(grid, nullptr);
    // The grid ends one page padding short of the window's right edge.
    EXPECT_NEAR(grid->bounds().x1, SIZES[i].width - theme().page_padding, 1.0);
  }
}

TEST(TrendingScreen, SortsByViewsAndKeepsTiesInStoredOrder) {
  model::Model m;
  // The expected order is descending by views with ties kept stable: b and d (10), then a and c
  // (5), then e (0).
  m.videos = {video("a", 5), video("b", 10), video("c", 5), video("d", 10), video("e", 0)};
  for (const FrameRules& size : SIZES) {
    SCOPED_TRACE(size.width);
    const auto root = laid_out(m, size, [](const model::Model& mm, const BuildContext& c, const auto& q) {
      return build_trending_screen(mm, c, q, nullptr);
    });
    EXPECT_EQ(card_ids(*root), (std::vector<std::string>{"video_card_b", "video_card_d", "video_card_a", "video_card_c",
                                                         "video_card_e"}));
    EXPECT_TRUE(has_text(*root, "Most-watched right now"));
  }
}

TEST(TrendingScreen, WithoutVideosSaysWhyLikeHome) {
  struct Row {
    std::string name;
    bool loading;
    std::optional<std::string> error;
    std::size_t skeletons;
    std::string title;
    bool retry;
  };
  // These are the same empty states as home. The "failed feed" row sets home_failed from the
  // error, so it shows "Feed unavailable" along with the error text and a try-again control.
  const Row rows[] = {
      {"loading", true, std::nullopt, 12, "", false},
      {"failed feed", false, "The trending feed could not be loaded: No connection.", 0, "Feed unavailable", true},
      {"nothing yet", false, std::nullopt, 0, "Nothing to show yet", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    model::Model m;
    m.home_loading = row.loading;
    m.home_error = row.error;
    m.home_failed = row.error.has_value();
    m.source_label = "connecting…";
    const auto root = laid_out(m, SIZES[0], [](const model::Model& mm, const BuildContext& c, const auto& q) {
      return build_trending_screen(mm, c, q, nullptr);
    });
    EXPECT_TRUE(has_text(*root, "Most-watched right now"));
    EXPECT_EQ(find_id_prefix(*root, "skeleton_card").size(), row.skeletons);
    if (!row.title.empty()) {
      EXPECT_TRUE(has_text(*root, row.title));
    }
    if (row.error.has_value()) {
      EXPECT_TRUE(has_text(*root, *row.error));
    }
    EXPECT_EQ(!find_id_prefix(*root, "try_again").empty(), row.retry);
  }
}

auto subscriptions = [](const model::Model& m, const BuildContext& c, const command::UiMessageQueue& q) {
  return build_subscriptions_screen(m, c, q, nullptr);
};

TEST(SubscriptionsScreen, TilesForKnownCreatorsAndASubtitleForEveryId) {
  const model::Model sample = sample::sample_catalogue();
  for (const FrameRules& size : SIZES) {
    SCOPED_TRACE(size.width);
    const auto root = laid_out(sample, size, subscriptions);
    // The three sample subscription ids all have channel records, so there are three tiles and the
    // count reads "3 channels".
    EXPECT_TRUE(has_text(*root, "3 channels"));
    EXPECT_EQ(find_id_prefix(*root, "creator_tile_").size(), 3u);
    EXPECT_TRUE(has_text(*root, "Latest from your subscriptions"));
    // There is one card for each video in subscription_feed_videos, and the sample feed is not
    // empty.
    EXPECT_EQ(card_ids(*root).size(), sample.subscription_feed_videos().size());
    EXPECT_FALSE(card_ids(*root).empty());
  }
  // Three ids of which two have no channel record: one tile, still "3 channels", and one of exactly one id
  // keeps the plural.
  model::Model m = sample;
  // The count follows the ids (3), while the tiles follow the records that exist (1).
  m.subscriptions = {"ch_missing_1", m.subscriptions.front(), "ch_missing_2"};
  const auto root = laid_out(m, SIZES[0], subscriptions);
  EXPECT_TRUE(has_text(*root, "3 channels"));
  ASSERT_EQ(find_id_prefix(*root, "creator_tile_").size(), 1u);
  m.subscriptions = {"ch_missing_1"};
  const auto one = laid_out(m, SIZES[0], subscriptions);
  EXPECT_TRUE(has_text(*one, "1 channels"));
  // With no known creator the empty-state text appears.
  EXPECT_TRUE(has_text(*one, "No subscriptions yet"));
  EXPECT_TRUE(has_text(*one, "Subscribe to channels and their latest uploads land here."));
}

TEST(QueueScreen, CardWidthIsClamped) {
  struct Row {
    double content, expected;
  };
  // Wide content is clamped to 920 (1194 and 984). At 700 the width is the content less 64, giving
  // 636. Content of 64 or less, zero, negative or NaN gives the floor of 1.
  const Row rows[] = {{1194, 920}, {984, 920}, {700, 636}, {64, 1}, {0, 1}, {-50, 1}, {std::nan(""), 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.content);
    EXPECT_EQ(queue_card_width(row.content), row.expected);
  }
}

TEST(QueueScreen, EntriesSubtitleAndMissingMetadata) {
  struct Row {
    std::string name;
    std::vector<std::string> ids;
    std::vector<std::string> buttons;
    std::string subtitle;
    std::optional<std::string> missing;
    bool empty_state;
  };
  // Ids that are not in the catalogue still count in the subtitle but get no button, and they
  // raise the missing-metadata notice with their count. The empty state shows when no entry can be
  // drawn. One entry gives the singular "1 saved video" and zero gives "0 saved videos".
  const Row rows[] = {
      {"sample",
       {"vid_black_holes", "vid_donut"},
       {"queue_btn_vid_black_holes", "queue_btn_vid_donut"},
       "2 saved videos",
       std::nullopt,
       false},
      {"one missing",
       {"vid_donut", "vid_gone", "vid_privacy"},
       {"queue_btn_vid_donut", "queue_btn_vid_privacy"},
       "3 saved videos",
       "1 queued item(s) need metadata before they can be shown.",
       false},
      {"exactly one", {"vid_donut"}, {"queue_btn_vid_donut"}, "1 saved video", std::nullopt, false},
      {"all missing",
       {"x", "y"},
       {},
       "2 saved videos",
       "2 queued item(s) need metadata before they can be shown.",
       true},
      {"none", {}, {}, "0 saved videos", std::nullopt, true},
  };
  model::Model m = sample::sample_catalogue();
  for (const Row& row : rows) {
    m.queue = row.ids;
    for (const FrameRules& size : SIZES) {
      SCOPED_TRACE(row.name + " at " + std::to_string(int(size.width)));
      const auto root = laid_out(m, size, [&size](const model::Model& mm, const BuildContext& c, const auto& q) {
        // The content width from the same FrameRules is passed in, so the card width rule sees the
        // width the frame leaves.
        return build_queue_screen(mm, c, q, nullptr, size.content_width());
      });
      std::vector<std::string> buttons;
      for (const Widget* w : find_id_prefix(*root, "queue_btn_")) buttons.emplace_back(*w->widget_id());
      EXPECT_EQ(buttons, row.buttons);
      EXPECT_TRUE(has_text(*root, row.subtitle));
      EXPECT_TRUE(has_text(*root, "Shared membership; each person controls local playback order."));
      EXPECT_EQ(find_id(*root, "queue_missing_metadata") != nullptr, row.missing.has_value());
      if (row.missing) {
        EXPECT_TRUE(has_text(*root, *row.missing));
      }
      EXPECT_EQ(find_id(*root, "queue_empty_state") != nullptr, row.empty_state);
      // Every queued video that is shown says it is queued.
      const std::vector<std::string> shown = texts(*root);
      // Every shown entry is queued, so "Add to queue" must never appear and "In queue" must
      // appear once per button.
      EXPECT_EQ(std::count(shown.begin(), shown.end(), "Add to queue"), 0);
      EXPECT_EQ(static_cast<std::size_t>(std::count(shown.begin(), shown.end(), "In queue")), row.buttons.size());
      const Widget* page = find_id(*root, "queue_page");
      ASSERT_NE(page, nullptr);
      // The page never grows wider than QUEUE_MAX_WIDTH.
      EXPECT_LE(page->bounds().width(), QUEUE_MAX_WIDTH);
    }
  }
}

TEST(QueueScreen, LargeFormHeadingAndEmptyState) {
  model::Model m = sample::sample_catalogue();
  m.queue = {"gone"};
  // A scale of 1.5 gives the large-form heading and empty-state parts, each found by its own id.
  const FrameRules rules{1280.0, 1.5};
  const auto root = laid_out(m, rules, [&rules](const model::Model& mm, const BuildContext& c, const auto& q) {
    return build_queue_screen(mm, c, q, nullptr, rules.content_width());
  });
  for (const char* id : {"queue_heading_title", "queue_heading_count", "queue_heading_membership",
                         "queue_heading_order", "queue_empty_title", "queue_empty_add", "queue_empty_sync"}) {
    SCOPED_TRACE(id);
    EXPECT_NE(find_id(*root, id), nullptr);
  }
  // The single unknown id counts as "1 saved" while the queue still shows as empty.
  EXPECT_TRUE(has_text(*root, "1 saved"));
  EXPECT_TRUE(has_text(*root, "Queue empty"));
  // Compact at this scale: the content is the whole window, less 64, clamped to 920.
  ASSERT_NE(find_id(*root, "queue_heading"), nullptr);
  // For example, 1280 less 64 is 1216, which is clamped to 920.
  EXPECT_NEAR(find_id(*root, "queue_heading")->bounds().width(), 920.0, 1.0);
}

auto history = [](const model::Model& m, const BuildContext& c, const command::UiMessageQueue& q) {
  return build_history_screen(m, c, q, nullptr);
};

TEST(HistoryScreen, ClearChipRowsAndRecoveryNotice) {
  struct Row {
    std::string name;
    std::vector<std::string> history;
    std::optional<std::string> banner;
    bool chip;
    std::size_t rows;
    bool nothing_watched;
  };
  // The clear chip shows whenever the history has ids, even unknown ones. Rows appear only for
  // known videos, the "Nothing watched yet" state appears when no row is shown, and a banner adds
  // a recovery notice.
  const Row rows[] = {
      {"empty", {}, std::nullopt, false, 0, true},
      {"watched", {"vid_donut", "vid_privacy"}, std::nullopt, true, 2, false},
      {"unknown ids only", {"vid_gone"}, std::nullopt, true, 0, true},
      {"notice on empty", {}, "The history file could not be read.", false, 0, true},
      {"notice after rows", {"vid_donut"}, "The history file could not be read.", true, 1, false},
  };
  model::Model m = sample::sample_catalogue();
  for (const Row& row : rows) {
    seed_history(m, row.history);
    m.history_banner = row.banner;
    for (const FrameRules& size : SIZES) {
      SCOPED_TRACE(row.name + " at " + std::to_string(int(size.width)));
      const auto root = laid_out(m, size, history);
      EXPECT_TRUE(has_text(*root, "Watch history"));
      EXPECT_EQ(find_id(*root, "clear_history") != nullptr, row.chip);
      EXPECT_EQ(has_text(*root, "Clear history"), row.chip);
      const Widget* list = find_id(*root, "history_list");
      ASSERT_NE(list, nullptr);
      // History entries are rows, not video cards.
      EXPECT_EQ(find_id_prefix(*list, "video_card_").size(), 0u);
      EXPECT_EQ(has_text(*list, "Nothing watched yet"), row.nothing_watched);
      const auto children = list->children();
      // The list holds the rows, plus the empty state and the banner when they apply. For example,
      // "notice after rows" gives 1 + 0 + 1 = 2 children.
      const std::size_t states = (row.nothing_watched ? 1 : 0) + (row.banner ? 1 : 0);
      EXPECT_EQ(children.size(), row.rows + states);
      if (row.banner) {
        // The recovery notice comes last, after any rows.
        EXPECT_EQ(children.back()->widget_id(), std::optional<std::string_view>("history_recovery"));
        EXPECT_TRUE(has_text(*children.back(), "History recovery needed"));
        EXPECT_TRUE(has_text(*children.back(), *row.banner));
      }
      const Widget* page = find_id(*root, "history_page");
      ASSERT_NE(page, nullptr);
      // The history page never grows wider than 820, at either window size.
      EXPECT_LE(page->bounds().width(), 820.0);
    }
  }
}

}  // namespace
}  // namespace zuno::screens
