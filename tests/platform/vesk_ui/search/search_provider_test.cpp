/*
 * Tests search providers and the registry that merges them. CatalogProvider passes each provider
 * call to one SearchCatalog, and provider() fills a catalogue whose keys are the provider's name
 * and the text's position. The registry ignores null providers, keeps registration order, lets a
 * provider replace an earlier one of the same name, and merges the hits of all providers best
 * first.
 */
#include "platform/vesk_ui/search/search_provider.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vesk_ui::search {
namespace {

// A provider over one catalogue, forwarding every operation, as an application builds one.
class CatalogProvider : public SearchProvider {
 public:
  // The catalogue is moved in; copies of a catalogue share one index, so the caller's copy and
  // this one see the same entries.
  explicit CatalogProvider(SearchCatalog catalog) : m_catalog(std::move(catalog)) {}
  std::string name() const override { return m_catalog.provider_name(); }
  std::size_t entry_count() const override { return m_catalog.stats().entries; }
  bool cursor_is_current(const SearchCursor& cursor) const override { return m_catalog.cursor_is_current(cursor); }
  std::vector<SearchHit> search_limited(std::string_view query, std::size_t limit) const override {
    return m_catalog.search_limited(query, limit);
  }
  zuno::Result<SearchPage> query_page(const SearchCursor& cursor, std::size_t page_size) const override {
    return m_catalog.query_page(cursor, page_size);
  }

 private:
  SearchCatalog m_catalog;
};

// Keys are the name plus the text's position, such as "Zuno:1", so a merged hit list shows both
// provider and entry at a glance.
std::shared_ptr<SearchProvider> provider(const std::string& name, const std::vector<std::string>& texts) {
  SearchCatalog catalog(name);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string key = name + ":" + std::to_string(i);
    catalog.upsert(key, texts[i], SearchResult::make("Things", texts[i], SearchResult::action_target({key, "open"})));
  }
  return std::make_shared<CatalogProvider>(catalog);
}

std::vector<std::string> keys_of(const std::vector<ProviderHit>& hits) {
  std::vector<std::string> keys;
  for (const ProviderHit& hit : hits) keys.push_back(hit.hit.key);
  return keys;
}

TEST(SearchProvider, SearchAsksForTheDefaultLimit) {
  std::vector<std::string> texts(300, "common word");
  const std::shared_ptr<SearchProvider> many = provider("Many", texts);
  EXPECT_EQ(many->entry_count(), 300u);
  // search without a limit returns exactly DEFAULT_SEARCH_LIMIT of the 300 equal hits, while
  // search_limited with 1000 returns all 300.
  EXPECT_EQ(many->search("common").size(), DEFAULT_SEARCH_LIMIT);
  EXPECT_EQ(many->search_limited("common", 1000).size(), 300u);
}

TEST(SearchRegistry, MergesProvidersBestFirstInRegistrationOrder) {
  SearchRegistry registry;
  registry.register_provider(provider("Zuno", {"rustacean", "rust book"}));
  registry.register_provider(provider("Notes", {"rust notes", "trusty"}));
  // A null provider is ignored: the list of names stays at the two real ones.
  registry.register_provider(nullptr);
  EXPECT_EQ(registry.provider_names(), (std::vector<std::string>{"Zuno", "Notes"}));

  const std::vector<ProviderHit> hits = registry.search("rust");
  // Whole words first (Zuno's, then Notes'), then word starts, then insides.
  EXPECT_EQ(keys_of(hits), (std::vector<std::string>{"Zuno:1", "Notes:0", "Zuno:0", "Notes:1"}));
  // Each merged hit records the provider it came from, by name.
  EXPECT_EQ(hits[1].provider, "Notes");
  // The limit applies after merging, so the best two come from different providers.
  EXPECT_EQ(keys_of(registry.search("rust", 2)), (std::vector<std::string>{"Zuno:1", "Notes:0"}));
}

TEST(SearchRegistry, AProviderOfTheSameNameReplacesTheOldOne) {
  SearchRegistry registry;
  registry.register_provider(provider("Zuno", {"old entry"}));
  registry.register_provider(provider("Other", {"entry elsewhere"}));
  // A provider of the same name replaces the old one in its first place, so the names stay Zuno,
  // Other, and the old text is no longer found.
  registry.register_provider(provider("Zuno", {"new entry"}));
  EXPECT_EQ(registry.provider_names(), (std::vector<std::string>{"Zuno", "Other"}));
  EXPECT_TRUE(registry.search("old").empty());
  EXPECT_EQ(registry.search("new").size(), 1u);

  // Unregistering returns whether a provider of that name was there, so removing it twice returns
  // true, then false.
  EXPECT_TRUE(registry.unregister_provider("Zuno"));
  EXPECT_FALSE(registry.unregister_provider("Zuno"));
  EXPECT_EQ(keys_of(registry.search("entry")), (std::vector<std::string>{"Other:0"}));
}

}  // namespace
}  // namespace vesk_ui::search
