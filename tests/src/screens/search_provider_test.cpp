/*
 * Tests the search catalogue's upsert rules and the entries register_search_entries builds from a
 * model. It adds one entry for each video, creator and playlist, plus one for each watched video
 * the model knows. Each entry is keyed "zuno.<kind>:<id>" and opens through an action that names
 * the same key. The tests check that the video section stops at a hundred entries, and that a
 * video can be found by both its shown title and its other title. search_providers_for wraps the
 * same catalogue as a single provider, whose ranked answers are checked against the sample
 * catalogue.
 */
#include "src/screens/search_provider.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/sample/sample_catalogue.h"
#include "support/model_history.h"

namespace zuno::screens {
namespace {

using vesk_ui::search::SearchCatalog;
using vesk_ui::search::SearchHit;
using vesk_ui::search::SearchResult;
using vesk_ui::search::UpsertOutcome;
using zuno::testing::seed_history;

// Every title contains "clip", so one query reaches every numbered video. The ids run v0, v1 and
// so on, and the history tests use those ids.
model::Video numbered_video(int i) {
  model::Video v;
  v.id = "v" + std::to_string(i);
  v.title = "Clip number " + std::to_string(i);
  v.channel_name = "Maker";
  v.seed = v.id;
  return v;
}

// A Videos result whose target is the open action on resource. upsert accepts it only under a key
// equal to resource.
SearchResult open_result(std::string_view resource, std::string title) {
  return SearchResult::make("Videos", std::move(title),
                            SearchResult::action_target({std::string(resource), std::string(SEARCH_OPEN_ACTION)}));
}

std::vector<std::string> keys_of(const std::vector<SearchHit>& hits) {
  std::vector<std::string> keys;
  for (const SearchHit& hit : hits) keys.push_back(hit.key);
  return keys;
}

TEST(SearchCatalogUpsert, RefusesKeysThatDoNotNameTheOpenedResource) {
  struct Row {
    std::string name;
    std::string key;
    SearchResult result;
    UpsertOutcome outcome;
  };
  // A plain link instead of an action target, so no resource can be read back from it.
  SearchResult not_action = open_result("zuno.video:a", "A");
  not_action.target = "https://example.invalid/a";
  const Row rows[] = {
      {"empty key", "", open_result("", "A"), UpsertOutcome::EmptyKey},
      {"target of another resource", "zuno.video:a", open_result("zuno.video:b", "A"), UpsertOutcome::TargetNotKey},
      {"target that is no action", "zuno.video:a", not_action, UpsertOutcome::UndecodableTarget},
      {"matching key", "zuno.video:a", open_result("zuno.video:a", "A"), UpsertOutcome::Done},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SearchCatalog catalog{"Zuno"};
    EXPECT_EQ(catalog.upsert(row.key, "alpha words", row.result), row.outcome);
    // A refused upsert adds no entry at all.
    EXPECT_EQ(catalog.stats().entries, row.outcome == UpsertOutcome::Done ? 1u : 0u);
  }
}

TEST(SearchCatalogUpsert, AnIdenticalUpsertKeepsTheGenerationAndAChangeReindexes) {
  SearchCatalog catalog{"Zuno"};
  ASSERT_EQ(catalog.upsert("zuno.video:a", "alpha beta", open_result("zuno.video:a", "A")), UpsertOutcome::Done);
  // The generation counts index changes. The same key, words and result again leave it unchanged,
  // while new words and a new subtitle raise it by one and replace the entry instead of adding a
  // second one.
  const std::uint64_t first = catalog.generation();
  ASSERT_EQ(catalog.upsert("zuno.video:a", "alpha beta", open_result("zuno.video:a", "A")), UpsertOutcome::Done);
  EXPECT_EQ(catalog.generation(), first);

  ASSERT_EQ(catalog.upsert("zuno.video:a", "gamma", open_result("zuno.video:a", "A").with_subtitle("changed")),
            UpsertOutcome::Done);
  EXPECT_EQ(catalog.generation(), first + 1);
  EXPECT_EQ(catalog.stats().entries, 1u);
  // The old words are gone from the index, the new ones found.
  EXPECT_TRUE(catalog.search_limited("alpha", 10).empty());
  ASSERT_EQ(catalog.search_limited("gamma", 10).size(), 1u);
  EXPECT_EQ(catalog.search_limited("gamma", 10)[0].result.subtitle, "changed");
}

TEST(SearchEntries, SectionsKeysTargetsAndIcons) {
  model::Model m = sample::sample_catalogue();
  model::Playlist playlist;
  playlist.id = "pl_space";
  playlist.title = "Space Basics";
  playlist.channel_name = "Deep Field";
  m.playlists.push_back(playlist);
  seed_history(m, {"vid_donut"});
  const SearchCatalog catalog = register_search_entries(m);
  EXPECT_EQ(catalog.provider_name(), "Zuno");
  // Every video and channel, the one added playlist, and one history entry for vid_donut.
  EXPECT_EQ(catalog.stats().entries, m.videos.size() + m.channels.size() + 1 + 1);

  struct Row {
    std::string query;
    std::string key;
    std::string category;
    std::string title;
    std::string subtitle;
    std::uint8_t icon;
  };
  // Each query should put its own entry first, with that section's category, title, subtitle and
  // icon, and an open action on the entry's own key.
  const Row rows[] = {
      {"donut", "zuno.video:vid_donut", "Videos", "Model a Donut from Scratch: Beginner 3D Tutorial", "Render Bench",
       SEARCH_ICON_VIDEO},
      {"opencipher", "zuno.channel:ch_cipher", "Creators", "Open Cipher", "@opencipher", SEARCH_ICON_CREATOR},
      {"space basics", "zuno.playlist:pl_space", "Playlists", "Space Basics", "Deep Field", SEARCH_ICON_PLAYLIST},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    const std::vector<SearchHit> hits = catalog.search_limited(row.query, 10);
    ASSERT_FALSE(hits.empty());
    const SearchHit& hit = hits.front();
    EXPECT_EQ(hit.key, row.key);
    EXPECT_EQ(hit.result.category, row.category);
    EXPECT_EQ(hit.result.title, row.title);
    EXPECT_EQ(hit.result.subtitle, row.subtitle);
    EXPECT_EQ(hit.result.icon, row.icon);
    const auto address = hit.result.action_address();
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->resource, row.key);
    EXPECT_EQ(address->action, "open");
  }
  // A watched, known video is listed twice: as a video and as history.
  const std::vector<std::string> donut = keys_of(catalog.search_limited("vid_donut", 10));
  EXPECT_NE(std::find(donut.begin(), donut.end(), "zuno.video:vid_donut"), donut.end());
  EXPECT_NE(std::find(donut.begin(), donut.end(), "zuno.history:vid_donut"), donut.end());
}

TEST(SearchEntries, SectionsStopAtOneHundredItemsAndUnknownHistoryIdsCount) {
  model::Model m;
  for (int i = 0; i < 150; ++i) m.videos.push_back(numbered_video(i));
  // Ten unknown ids first, then known ones: the unknown ones take ten of the hundred places.
  std::vector<std::string> watched;
  for (int i = 0; i < 10; ++i) watched.push_back(fmt::format("gone{}", i));
  for (int i = 0; i < 40; ++i) watched.push_back(fmt::format("v{}", i));
  seed_history(m, watched);
  const SearchCatalog catalog = register_search_entries(m);
  std::size_t videos = 0;
  std::size_t history = 0;
  for (const SearchHit& hit : catalog.search_limited("clip", 1000)) {
    if (hit.result.category == "Videos") ++videos;
    if (hit.result.category == "Watch history") ++history;
  }
  // 150 videos exist but only the first hundred are entered, so v120 is not found while v99 is.
  EXPECT_EQ(videos, 100u);
  // Only the 40 known watches are listed; the ten unknown ids produce no entry of their own.
  EXPECT_EQ(history, 40u);
  EXPECT_TRUE(catalog.search_limited("v120", 10).empty());
  EXPECT_FALSE(catalog.search_limited("v99", 10).empty());

  // The model's own history cap keeps the section below the hundred: of a longer list of watches, the video
  // watched far back has left the history and is listed only as a video.
  model::Model long_history;
  long_history.videos.push_back(numbered_video(1));
  std::vector<std::string> long_list;
  // Every id except the one at index 110 is unknown, so the single entry counted is v1's video
  // entry.
  for (int i = 0; i < 120; ++i) long_list.push_back(i == 110 ? std::string("v1") : fmt::format("x{}", i));
  seed_history(long_history, long_list);
  EXPECT_EQ(register_search_entries(long_history).stats().entries, 1u);
}

TEST(SearchEntries, CommunityTitleIsShownAndBothTitlesAreSearched) {
  model::Model m = sample::sample_catalogue();
  // Each lambda rebuilds the catalogue from m, so a settings change made between calls shows in
  // the next call.
  const auto hits = [&](std::string_view query) {
    return keys_of(register_search_entries(m).search_limited(query, 5));
  };
  const auto titled = [&](std::string_view query) {
    const auto found = register_search_entries(m).search_limited(query, 5);
    return found.empty() ? std::string() : found.front().result.title;
  };
  // Both DeArrow settings on (the default): the community title shows, the clickbait title still finds it, and
  // so does the title on screen.
  EXPECT_EQ(titled("break your brain"), "How async/await works in Rust: futures, executors and wakers");
  EXPECT_EQ(hits("executors"), std::vector<std::string>{"zuno.video:vid_rust_async"});
  // With community titles off, the original title is shown and the community title's words no
  // longer match.
  m.settings.set_flag(model::SettingFlag::DeArrowTitles, false);
  EXPECT_EQ(titled("break your brain"), "Async Rust Will Break Your Brain (Until You Watch This)");
  EXPECT_TRUE(hits("executors").empty());
}

TEST(SearchEntries, RankedQueriesOverTheSampleCatalogue) {
  const auto providers = search_providers_for(sample::sample_catalogue());
  ASSERT_EQ(providers.size(), 1u);
  const auto& provider = *providers.front();
  EXPECT_EQ(provider.name(), "Zuno");
  // Twelve sample videos and six creators; the sample catalogue adds neither playlist nor history
  // entries.
  EXPECT_EQ(provider.entry_count(), 12u + 6u);
  struct Row {
    std::string query;
    std::vector<std::string> first_keys;
  };
  const Row rows[] = {
      // The creator's own entry (a short text holding the word) ranks before its videos.
      {"deep field", {"zuno.channel:ch_cosmos"}},
      {"ferris", {"zuno.channel:ch_ferris"}},
      {"sky blue", {"zuno.video:vid_color"}},
      {"synth", {"zuno.video:vid_synth"}},
      {"   ", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    const std::vector<std::string> keys = keys_of(provider.search(row.query));
    ASSERT_GE(keys.size(), row.first_keys.size());
    for (std::size_t i = 0; i < row.first_keys.size(); ++i) EXPECT_EQ(keys[i], row.first_keys[i]);
    // A blank query must return nothing at all, not just fewer results.
    if (row.first_keys.empty()) {
      EXPECT_TRUE(keys.empty());
    }
  }
  // The "ferris" query finds the creator and every one of its videos by creator name.
  EXPECT_EQ(provider.search("ferris works").size(), 1u + 3u);
}

}  // namespace
}  // namespace zuno::screens
