#pragma once
// vesk_ui::search: the platform search, which looks through what every running application contributes.
// Implements: SearchProvider, the interface through which an application hands the search one catalogue
// (usually a SearchCatalog behind it), and SearchRegistry, which holds the providers by name and runs one
// query over all of them.
// Leaves out: the search window itself and choosing a result (a result's target names the action to run).
//
// Providers may be queried from any thread (a SearchCatalog locks its index); the registry itself belongs to
// the thread that asks the applications for their providers (the UI thread).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "platform/vesk_ui/search/search_catalog.h"

namespace vesk_ui::search {

// The limit of search().
inline constexpr std::size_t DEFAULT_SEARCH_LIMIT = 256;

class SearchProvider {
 public:
  virtual ~SearchProvider() = default;

  // The name the search shows for the provider's results; one provider per name.
  virtual std::string name() const = 0;
  // How many entries the provider can find.
  virtual std::size_t entry_count() const = 0;
  virtual bool cursor_is_current(const SearchCursor& cursor) const = 0;
  // At most DEFAULT_SEARCH_LIMIT hits.
  std::vector<SearchHit> search(std::string_view query) const { return search_limited(query, DEFAULT_SEARCH_LIMIT); }
  virtual std::vector<SearchHit> search_limited(std::string_view query, std::size_t limit) const = 0;
  virtual zuno::Result<SearchPage> query_page(const SearchCursor& cursor, std::size_t page_size) const = 0;

 protected:
  SearchProvider() = default;
  SearchProvider(const SearchProvider&) = default;
  SearchProvider& operator=(const SearchProvider&) = default;
};

// A hit of the platform search: the provider it came from and the provider's hit.
struct ProviderHit {
  std::string provider;
  SearchHit hit;
};

class SearchRegistry {
 public:
  // Adds the provider, replacing one of the same name (an application hands in a fresh catalogue each time
  // it is asked). A null provider is ignored.
  void register_provider(std::shared_ptr<SearchProvider> provider);
  // Drops the provider of that name; false when there was none.
  bool unregister_provider(std::string_view name);
  // Registered names, in order of first registration.
  std::vector<std::string> provider_names() const;

  // Asks every provider for at most `limit` hits and merges them, best score first; hits of equal score keep
  // the providers' order and each provider's own order. At most `limit` hits in all.
  std::vector<ProviderHit> search(std::string_view query, std::size_t limit = DEFAULT_SEARCH_LIMIT) const;

 private:
  struct Registered {
    std::string name;
    std::shared_ptr<SearchProvider> provider;
  };
  std::vector<Registered> m_providers;
};

}  // namespace vesk_ui::search
