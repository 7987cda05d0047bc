/*
 * Tests search results, search text handling and the catalogue that indexes them. A result's
 * target must be an action address whose resource is the entry's key, or upsert refuses it and
 * leaves the catalogue untouched. Upserted texts are normalised, split into word tokens and
 * character grams, and ranked by exact word, word start or word inside, then by text length and
 * document order. Each effective change raises the generation, which page cursors carry so that a
 * page asked for after a change is refused. Copies of a catalogue share one index, and searches
 * may run while another thread upserts.
 */
#include "platform/vesk_ui/search/search_catalog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vesk_ui::search {
namespace {

// The target opens the key itself, the one form upsert accepts, so fixtures built with it are
// never refused.
SearchResult open_result(const std::string& key, const std::string& title, const std::string& category = "Videos") {
  return SearchResult::make(category, title, SearchResult::action_target({key, "open"}));
}

// Keeps the hits' order, so comparing key lists checks the ranking and not just membership.
std::vector<std::string> keys_of(const std::vector<SearchHit>& hits) {
  std::vector<std::string> keys;
  for (const SearchHit& hit : hits) keys.push_back(hit.key);
  return keys;
}

TEST(SearchResult, ActionTargetsReadBackTheirAddress) {
  const vesk_actions::ActionAddress address{"zuno.video:a#b%c", "open"};
  const SearchResult result = SearchResult::make("Videos", "T", SearchResult::action_target(address));
  // The '#' and '%' inside the resource are escaped as %23 and %25, so the one unescaped '#' left
  // is the one before the action and the address reads back unchanged.
  EXPECT_EQ(result.target,
            "\x01"
            "action\x1f"
            "zuno.video:a%23b%25c#open");
  ASSERT_TRUE(result.action_address().has_value());
  EXPECT_EQ(*result.action_address(), address);

  struct Row {
    const char* name;
    std::string target;
  };
  // Each target lacks something action_address needs: the prefix, the right prefix, the address or
  // the '#action' part, so none decodes.
  const Row rows[] = {
      {"no prefix", "zuno.video:a#open"},
      {"another prefix", "\x01link\x1fzuno.video:a#open"},
      {"prefix without address",
       "\x01"
       "action\x1f"},
      {"address without action",
       "\x01"
       "action\x1f"
       "zuno.video:a"},
      {"empty", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(SearchResult::make("Videos", "T", row.target).action_address().has_value());
  }
}

TEST(SearchResult, SettersChainByValue) {
  const SearchResult base = open_result("zuno.video:v", "Title");
  // Each with_ setter returns a changed copy, so a chain leaves base as it was.
  const SearchResult full = base.with_subtitle("Channel").with_detail("extra").with_number(7).with_icon(74);
  EXPECT_EQ(base.subtitle, "");  // the original is untouched
  EXPECT_EQ(base.icon, NO_ICON);
  EXPECT_EQ(full.subtitle, "Channel");
  EXPECT_EQ(full.detail, "extra");
  EXPECT_EQ(full.number, 7u);
  EXPECT_EQ(full.icon, 74);
  EXPECT_EQ(full.title, "Title");
}

TEST(SearchText, Normalization) {
  struct Row {
    std::string text;
    std::string normalized;
  };
  // Letters are lower-cased, apostrophes, straight or curly, vanish without splitting the word,
  // and any other punctuation, symbol or control character becomes one space; runs of spaces
  // collapse and the ends are trimmed. A byte that is not valid UTF-8 becomes the replacement
  // character.
  const Row rows[] = {
      {"  Hello,   WORLD! ", "hello world"},
      {"Don't Stop", "dont stop"},
      {"Don\u2019t", "dont"},
      {"rust-async_io/v2.0", "rust async io v2 0"},
      {"tab\tnew\nline\x01", "tab new line"},
      {"\u039a\u0391\u03a3", "\u03ba\u03b1\u03c2"},         // Greek capitals lower-case, final sigma included
      {"\u00dcber\u00a0Caf\u00c9", "\u00fcber caf\u00e9"},  // no-break space is white space
      {"\xff"
       "abc",
       "\ufffd"
       "abc"},
      {"", ""},
      {" !?! ", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(normalize_search_text(row.text), row.normalized);
  }
  // Normalised text is cut to MAX_SEARCH_TEXT_CHARS; a 5000-letter run comes out at exactly that
  // length.
  EXPECT_EQ(normalize_search_text(std::string(5000, 'a')).size(), MAX_SEARCH_TEXT_CHARS);
}

TEST(SearchText, TokensAndGrams) {
  // Tokens are unique and keep their first order: "b a b c a" gives b, a, c.
  EXPECT_EQ(index_tokens("b a b c a"), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(index_tokens(""), std::vector<std::string>{});
  // Grams are the unique three-character pieces of each word, sorted, and a word shorter than
  // three is kept whole: "rust ab rust" gives "ab", then "rus" and "ust" once each.
  EXPECT_EQ(index_grams("rust ab rust"), (std::vector<std::string>{"ab", "rus", "ust"}));
  // Grams count characters, not bytes.
  EXPECT_EQ(index_grams("\u00fcber"), (std::vector<std::string>{"ber", "\u00fcbe"}));
}

TEST(SearchCatalog, RefusesEntriesThatDoNotOpenTheirKey) {
  SearchCatalog catalog("Zuno");
  struct Row {
    const char* name;
    std::string key;
    std::string target;
    UpsertOutcome outcome;
  };
  // The resource is compared exactly, so an address whose resource differs only in case still
  // counts as another resource.
  const Row rows[] = {
      {"empty key", "", SearchResult::action_target({"", "open"}), UpsertOutcome::EmptyKey},
      {"plain target", "zuno.video:a", "zuno.video:a#open", UpsertOutcome::UndecodableTarget},
      {"undecodable address", "zuno.video:a", std::string(ACTION_TARGET_PREFIX) + "zuno.video:a",
       UpsertOutcome::UndecodableTarget},
      {"other resource", "zuno.video:a", SearchResult::action_target({"zuno.video:b", "open"}),
       UpsertOutcome::TargetNotKey},
      {"resource differs in case", "zuno.video:a", SearchResult::action_target({"zuno.video:A", "open"}),
       UpsertOutcome::TargetNotKey},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(catalog.upsert(row.key, "anything", SearchResult::make("Videos", "anything", row.target)), row.outcome);
  }
  // Refused upserts store nothing: the stats stay at their defaults and no search finds the text.
  EXPECT_EQ(catalog.stats(), SearchStats{});
  EXPECT_TRUE(catalog.search_limited("anything", 10).empty());
}

TEST(SearchCatalog, UpsertingAnEqualEntryChangesNothingAndAChangeReindexes) {
  SearchCatalog catalog("Zuno");
  const SearchResult first = open_result("zuno.video:a", "Alpha").with_subtitle("Chan");
  ASSERT_EQ(catalog.upsert("zuno.video:a", "Alpha Chan a", first), UpsertOutcome::Done);
  // The generation counts effective changes; the first insert makes it 1.
  EXPECT_EQ(catalog.generation(), 1u);

  // Same result and a text that normalises to the same: nothing changes.
  EXPECT_EQ(catalog.upsert("zuno.video:a", "ALPHA  chan A", first), UpsertOutcome::Done);
  EXPECT_EQ(catalog.generation(), 1u);

  // A changed subtitle re-indexes the entry.
  EXPECT_EQ(catalog.upsert("zuno.video:a", "Alpha Chan a", first.with_subtitle("Other")), UpsertOutcome::Done);
  EXPECT_EQ(catalog.generation(), 2u);
  // A changed text too, and the old words are gone.
  EXPECT_EQ(catalog.upsert("zuno.video:a", "Beta Chan a", first.with_subtitle("Other")), UpsertOutcome::Done);
  EXPECT_EQ(catalog.generation(), 3u);
  // Re-indexing replaces the entry instead of adding one, and its old words leave the index.
  EXPECT_EQ(catalog.stats().entries, 1u);
  EXPECT_TRUE(catalog.search_limited("alpha", 10).empty());
  const std::vector<SearchHit> hits = catalog.search_limited("beta", 10);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].result.subtitle, "Other");

  // The totals are those of a catalogue that only ever held the final entry.
  SearchCatalog fresh("Zuno");
  fresh.upsert("zuno.video:a", "Beta Chan a", first.with_subtitle("Other"));
  EXPECT_EQ(catalog.stats().total_characters, fresh.stats().total_characters);
  EXPECT_EQ(catalog.stats().total_postings, fresh.stats().total_postings);
  // total_characters counts the normalised text: "beta chan a" is 11 characters.
  EXPECT_EQ(fresh.stats().total_characters, std::string("beta chan a").size());
}

TEST(SearchCatalog, AReplacedEntryKeepsItsDocumentNumber) {
  // Equal scores and lengths fall back to document order; a replaced entry keeps its place.
  SearchCatalog catalog("Zuno");
  catalog.upsert("zuno.video:a", "same words", open_result("zuno.video:a", "A"));
  catalog.upsert("zuno.video:b", "same words", open_result("zuno.video:b", "B"));
  catalog.upsert("zuno.video:a", "same words", open_result("zuno.video:a", "A changed"));
  // "zuno.video:a" was replaced after "zuno.video:b" was added, yet it still comes first, so a
  // replacement keeps its first document number.
  EXPECT_EQ(keys_of(catalog.search_limited("same", 10)), (std::vector<std::string>{"zuno.video:a", "zuno.video:b"}));
}

// Five entries; "zuno.video:v1" and "zuno.history:v1" hold the same text and differ only in key
// and category, so their order shows the document-order tiebreak.
class SearchCatalogQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    add("zuno.video:v1", "Rust async in depth Ferris Talks v1", "Videos");
    add("zuno.video:v2", "Black holes explained Science Now v2", "Videos");
    add("zuno.channel:c1", "Ferris Talks @ferristalks c1", "Creators");
    add("zuno.playlist:p1", "Async Rust collection Ferris Talks p1", "Playlists");
    add("zuno.history:v1", "Rust async in depth Ferris Talks v1", "Watch history");
  }
  void add(const std::string& key, const std::string& text, const std::string& category) {
    ASSERT_EQ(catalog.upsert(key, text, open_result(key, text, category)), UpsertOutcome::Done);
  }
  SearchCatalog catalog{"Zuno"};
};

TEST_F(SearchCatalogQueries, FindsEntriesHoldingEveryWordBestFirst) {
  struct Row {
    const char* query;
    std::vector<std::string> keys;
  };
  const Row rows[] = {
      // Whole words; shorter texts first, then document order.
      {"rust", {"zuno.video:v1", "zuno.history:v1", "zuno.playlist:p1"}},
      {"RUST!!", {"zuno.video:v1", "zuno.history:v1", "zuno.playlist:p1"}},
      {"talks", {"zuno.channel:c1", "zuno.video:v1", "zuno.history:v1", "zuno.playlist:p1"}},
      // A word start; the channel also holds "ferristalks".
      {"ferr", {"zuno.channel:c1", "zuno.video:v1", "zuno.history:v1", "zuno.playlist:p1"}},
      // Inside a word only.
      {"sync", {"zuno.video:v1", "zuno.history:v1", "zuno.playlist:p1"}},
      {"xplain", {"zuno.video:v2"}},
      // Every word must be held, in any order.
      {"talks rust", {"zuno.video:v1", "zuno.history:v1", "zuno.playlist:p1"}},
      {"rust holes", {}},
      // Short words match only at the start of a word.
      {"bl", {"zuno.video:v2"}},
      {"ol", {}},
      {"c1", {"zuno.channel:c1"}},
      // An exact word ranks above a word start: "ferristalks" makes "talks" a mere substring for c1.
      {"ferristalks", {"zuno.channel:c1"}},
      {"xyz", {}},
      {"", {}},
      {"  ,. ", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    EXPECT_EQ(keys_of(catalog.search_limited(row.query, 100)), row.keys);
  }
}

TEST_F(SearchCatalogQueries, ScoresExactWordsAboveStartsAboveInsides) {
  add("zuno.video:x1", "asyncio", "Videos");   // "async" is the start of a word
  add("zuno.video:x2", "nonasync", "Videos");  // inside a word
  // The three texts holding the word "async" score 3, "asyncio" 2 and "nonasync" 1, and scores
  // order the hits before length does.
  const std::vector<SearchHit> hits = catalog.search_limited("async", 100);
  ASSERT_EQ(keys_of(hits), (std::vector<std::string>{"zuno.video:v1", "zuno.history:v1", "zuno.playlist:p1",
                                                     "zuno.video:x1", "zuno.video:x2"}));
  EXPECT_EQ(hits[0].score, 3u);
  EXPECT_EQ(hits[3].score, 2u);
  EXPECT_EQ(hits[4].score, 1u);
  // A hit carries the stored result whole, category included.
  EXPECT_EQ(hits[0].result.category, "Videos");
}

TEST_F(SearchCatalogQueries, LimitKeepsTheBest) {
  // The limit cuts the full ranking, keeping its first two; a limit of 0 gives no hits.
  EXPECT_EQ(keys_of(catalog.search_limited("talks", 2)),
            (std::vector<std::string>{"zuno.channel:c1", "zuno.video:v1"}));
  EXPECT_TRUE(catalog.search_limited("talks", 0).empty());
}

TEST_F(SearchCatalogQueries, PagesWalkTheHitsUntilTheIndexChanges) {
  const std::vector<std::string> all = keys_of(catalog.search_limited("talks", 100));
  // Four hits at three a page take two pages: three, then one with no next cursor.
  ASSERT_EQ(all.size(), 4u);

  std::vector<std::string> walked;
  SearchCursor cursor{"talks", 0, std::nullopt};
  int pages = 0;
  for (;;) {
    ASSERT_TRUE(catalog.cursor_is_current(cursor));
    zuno::Result<SearchPage> page = catalog.query_page(cursor, 3);
    ASSERT_TRUE(page.has_value()) << page.error().message();
    ++pages;
    for (const SearchHit& hit : page->hits) walked.push_back(hit.key);
    if (!page->next.has_value()) break;
    // Each next cursor records the generation it was made at, which cursor_is_current compares
    // later.
    EXPECT_EQ(page->next->generation, catalog.generation());
    cursor = *page->next;
  }
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(walked, all);

  // A page size of 0 still makes progress.
  zuno::Result<SearchPage> tiny = catalog.query_page({"talks", 0, std::nullopt}, 0);
  ASSERT_TRUE(tiny.has_value());
  EXPECT_EQ(tiny->hits.size(), 1u);
  ASSERT_TRUE(tiny->next.has_value());
  EXPECT_EQ(tiny->next->offset, 1u);

  // An offset past the end gives an empty last page.
  zuno::Result<SearchPage> past = catalog.query_page({"talks", 9, std::nullopt}, 3);
  ASSERT_TRUE(past.has_value());
  EXPECT_TRUE(past->hits.empty());
  EXPECT_FALSE(past->next.has_value());

  // Any change to the index makes a cursor from before it stale.
  const SearchCursor stale = *catalog.query_page({"talks", 0, std::nullopt}, 1)->next;
  add("zuno.video:v3", "More Ferris Talks v3", "Videos");
  EXPECT_FALSE(catalog.cursor_is_current(stale));
  const zuno::Result<SearchPage> refused = catalog.query_page(stale, 3);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "The search results have changed; start the search again.");
  // A cursor with no generation, as a new search starts, is always current, so a refused search
  // can start again.
  EXPECT_TRUE(catalog.cursor_is_current({"talks", 0, std::nullopt}));
}

TEST(SearchCatalog, CopiesShareOneIndex) {
  SearchCatalog catalog("Zuno");
  // The copy is made before the upsert and still sees it, so copies share state rather than each
  // holding an index of its own.
  const SearchCatalog copy = catalog;
  catalog.upsert("zuno.video:a", "alpha", open_result("zuno.video:a", "Alpha"));
  EXPECT_EQ(copy.provider_name(), "Zuno");
  EXPECT_EQ(copy.stats().entries, 1u);
  EXPECT_EQ(keys_of(copy.search_limited("alpha", 5)), (std::vector<std::string>{"zuno.video:a"}));
}

TEST(SearchCatalog, QueriesRunWhileAnotherThreadFillsTheIndex) {
  SearchCatalog catalog("Zuno");
  constexpr int ENTRIES = 300;
  std::atomic<bool> done{false};
  // The writer thread upserts 300 entries while this thread searches without pause; each search
  // must see a consistent index.
  std::thread writer([&] {
    for (int i = 0; i < ENTRIES; ++i) {
      const std::string key = "zuno.video:" + std::to_string(i);
      catalog.upsert(key, "shared words " + std::to_string(i), open_result(key, "T"));
    }
    done = true;
  });
  std::size_t last = 0;
  while (!done) {
    const std::size_t seen = catalog.search_limited("shared", ENTRIES).size();
    // Entries are only ever added, so each count is at least the one before; a smaller count would
    // mean a search saw a partly written index.
    EXPECT_GE(seen, last);  // entries only ever arrive
    last = seen;
  }
  writer.join();
  EXPECT_EQ(catalog.search_limited("shared", ENTRIES).size(), std::size_t{ENTRIES});
  EXPECT_EQ(catalog.stats().entries, std::size_t{ENTRIES});
}

}  // namespace
}  // namespace vesk_ui::search
