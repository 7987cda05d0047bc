/*
 * Tests palette_creator_results, which merges a catalogue search with locally known channels into
 * palette rows. FixedCatalogue implements the backend interface by returning one preset outcome
 * for every search and recording each query text, so a test can check both what was asked and what
 * came back. The table test checks that video rows come before channel rows, that the total stops
 * at fifty, and that a blank query triggers no search. RowFields then checks the fields of each
 * row kind and the effect of the last flag, which swaps in the community title.
 */
#include "src/actions/palette_results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuno::actions {
namespace {

// A catalogue that answers every search with a fixed outcome and remembers the queries.
class FixedCatalogue : public api::CatalogBackend {
 public:
  // The outcome is moved in once, and search hands back a copy of it on every call.
  explicit FixedCatalogue(api::BackendOutcome<api::BackendResult> answer) : m_answer(std::move(answer)) {}

  // Public so a test can read it after the call. Each search appends its exact text, so a query
  // that never reaches the catalogue leaves this empty.
  std::vector<std::string> queries;

  std::string_view name() const override { return "fixed"; }
  api::BackendOutcome<api::BackendResult> search(std::string_view query) override {
    queries.emplace_back(query);
    return m_answer;
  }
  // Every lookup other than search answers with a failure outcome; only the search answer is
  // preset.
  api::BackendOutcome<api::BackendResult> video(std::string_view) override { return api::backend_fail("no"); }
  api::BackendOutcome<api::BackendResult> channel(std::string_view) override { return api::backend_fail("no"); }
  api::BackendOutcome<api::BackendResult> related(std::string_view) override { return api::backend_fail("no"); }
  api::BackendOutcome<api::BackendResult> trending() override { return api::backend_fail("no"); }

 private:
  api::BackendOutcome<api::BackendResult> m_answer;
};

// Gives videos ids v0 upward, distinct plain and community titles, one shared channel name and a
// 61-second duration, so RowFields can tell which title was chosen.
std::vector<model::Video> videos(std::size_t count) {
  std::vector<model::Video> out;
  for (std::size_t i = 0; i < count; ++i) {
    model::Video v;
    v.id = "v" + std::to_string(i);
    v.title = "Title " + std::to_string(i);
    v.dearrow_title = "Community " + std::to_string(i);
    v.channel_name = "Maker";
    v.seed = "s" + std::to_string(i);
    v.duration = 61;
    out.push_back(v);
  }
  return out;
}

// For example, channels(3, "Dog") yields names "Dog 0" to "Dog 2" and handles "@h0" to "@h2", so
// the query "@H1" can only match the second channel, by handle after case folding.
std::vector<model::Channel> channels(std::size_t count, std::string_view name) {
  std::vector<model::Channel> out;
  for (std::size_t i = 0; i < count; ++i) {
    model::Channel c;
    c.id = "c" + std::to_string(i);
    c.name = std::string(name) + " " + std::to_string(i);
    c.handle = "@h" + std::to_string(i);
    c.seed = "cs" + std::to_string(i);
    out.push_back(c);
  }
  return out;
}

TEST(PaletteResults, VideosFirstThenMatchingCreatorsAtMostFifty) {
  struct Row {
    const char* name;
    std::string query;
    api::BackendOutcome<api::BackendResult> answer;
    std::vector<model::Channel> known;
    std::size_t video_rows;
    std::size_t creator_rows;
  };
  // The last two rows show the shared cap. Sixty videos fill all 50 rows, leaving no room for
  // creators. Forty-five videos leave 5 slots, so only 5 of the 10 matching "Cat" channels appear.
  const std::vector<Row> rows = {
      {"blank query asks nothing", "  \t", api::BackendResult::videos(videos(3)), channels(3, "Cat"), 0, 0},
      {"videos then creators by name", "cat", api::BackendResult::videos(videos(3)), channels(3, "Cat"), 3, 3},
      {"creator matched by handle, case-folded", "@H1", api::BackendResult::videos({}), channels(3, "Dog"), 0, 1},
      {"a failing search still lists creators", "cat", api::backend_fail("offline"), channels(2, "Cat"), 0, 2},
      {"a non-list answer gives no video rows", "cat", api::BackendResult::video(videos(1)[0]), channels(1, "Cat"), 0,
       1},
      {"sixty videos fill all fifty rows", "cat", api::BackendResult::videos(videos(60)), channels(5, "Cat"), 50, 0},
      {"only the first 50 - videos creators are examined", "cat", api::BackendResult::videos(videos(45)),
       channels(10, "Cat"), 45, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FixedCatalogue catalogue(row.answer);
    // The trailing false keeps plain titles; RowFields shows that true switches to the community
    // title.
    const std::vector<PaletteRow> result = palette_creator_results(row.query, catalogue, row.known, false);
    // ASSERT rather than EXPECT, so the loop below never indexes past a result of the wrong size.
    ASSERT_EQ(result.size(), row.video_rows + row.creator_rows);
    for (std::size_t i = 0; i < result.size(); ++i) {
      // Any index below the expected video count must be a video row and every later index a
      // channel row, which pins video rows first.
      EXPECT_EQ(result[i].kind, i < row.video_rows ? "zuno.video" : "zuno.channel") << i;
    }
    // A query made only of spaces and tabs must not reach the catalogue. Any other query is passed
    // through once and unchanged; for example, "@H1" is recorded as "@H1", not case-folded.
    const bool blank = row.query.find_first_not_of(" \t") == std::string::npos;
    EXPECT_EQ(catalogue.queries, blank ? std::vector<std::string>{} : std::vector<std::string>{row.query});
  }
}

TEST(PaletteResults, RowFields) {
  FixedCatalogue catalogue(api::BackendResult::videos(videos(1)));
  const std::vector<PaletteRow> plain = palette_creator_results("Cat", catalogue, channels(1, "Cat"), false);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0], (PaletteRow{"Title 0", "Maker", "s0", "zuno://watch/v0", "zuno.video", 61}));
  EXPECT_EQ(plain[1], (PaletteRow{"Cat 0", "@h0", "cs0", "zuno://channel/c0", "zuno.channel", 0}));
  // With no known channels and the flag set, only the video row remains, titled with its community
  // title.
  const std::vector<PaletteRow> community = palette_creator_results("Cat", catalogue, {}, true);
  ASSERT_EQ(community.size(), 1u);
  EXPECT_EQ(community[0].title, "Community 0");
}

}  // namespace
}  // namespace zuno::actions
