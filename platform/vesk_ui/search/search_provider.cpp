/*
 * Holds search providers by the name each reports and runs one query over all of them. Each
 * provider's hits are tagged with its name, stable-sorted by descending score across providers,
 * then cut to the limit.
 */
#include "platform/vesk_ui/search/search_provider.h"

#include <algorithm>
#include <utility>

namespace vesk_ui::search {

void SearchRegistry::register_provider(std::shared_ptr<SearchProvider> provider) {
  if (provider == nullptr) return;
  // The name is read before the provider is moved from; a repeated name keeps its first slot, so
  // provider_names() order stays put.
  std::string name = provider->name();
  for (Registered& registered : m_providers) {
    if (registered.name == name) {
      registered.provider = std::move(provider);
      return;
    }
  }
  m_providers.push_back({std::move(name), std::move(provider)});
}

bool SearchRegistry::unregister_provider(std::string_view name) {
  return std::erase_if(m_providers, [&](const Registered& registered) { return registered.name == name; }) != 0;
}

std::vector<std::string> SearchRegistry::provider_names() const {
  std::vector<std::string> names;
  for (const Registered& registered : m_providers) names.push_back(registered.name);
  return names;
}

std::vector<ProviderHit> SearchRegistry::search(std::string_view query, std::size_t limit) const {
  std::vector<ProviderHit> merged;
  for (const Registered& registered : m_providers) {
    // Each provider gets the whole limit, since any one provider's hits could all outrank the
    // rest; with 3 providers and limit 256, up to 768 hits merge before the cut.
    for (SearchHit& hit : registered.provider->search_limited(query, limit)) {
      merged.push_back({registered.name, std::move(hit)});
    }
  }
  std::stable_sort(merged.begin(), merged.end(),
                   [](const ProviderHit& a, const ProviderHit& b) { return a.hit.score > b.hit.score; });
  // A limit of 0 answers no hits.
  if (merged.size() > limit) merged.resize(limit);
  return merged;
}

}  // namespace vesk_ui::search
