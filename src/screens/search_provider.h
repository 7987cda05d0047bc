#pragma once
// The application's contribution to the platform search: one provider named "Zuno" over a catalogue of the
// videos, creators, playlists and watch history the model knows. Every entry opens the "open" action of the
// library resource it names, so choosing a result goes through the platform action system.
//
// The catalogue is built from scratch each time the platform asks the application for its providers; it is a
// snapshot of the model at that moment. Built on the UI thread; the provider may then be queried from any
// thread (the catalogue locks its index).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vesk_ui/search/search_catalog.h"
#include "platform/vesk_ui/search/search_provider.h"
#include "src/model/model.h"
#include "src/screens/metrics.h"

namespace zuno::screens {

inline constexpr std::string_view SEARCH_PROVIDER_NAME = "Zuno";
// Each section lists at most this many items of its model list.
inline constexpr std::size_t SEARCH_SECTION_LIMIT = 100;
inline constexpr std::string_view SEARCH_OPEN_ACTION = "open";

// The icon of each section.
inline constexpr std::uint8_t SEARCH_ICON_VIDEO = GLYPH_PLAY;
inline constexpr std::uint8_t SEARCH_ICON_CREATOR = GLYPH_CREATOR;
inline constexpr std::uint8_t SEARCH_ICON_PLAYLIST = GLYPH_PLAYLIST;
inline constexpr std::uint8_t SEARCH_ICON_HISTORY = GLYPH_HISTORY;

// The catalogue of the model's videos, creators, playlists and history, in that section order.
vesk_ui::search::SearchCatalog register_search_entries(const model::Model& model);

// The "Zuno" provider: every query is answered by its catalogue.
class ZunoSearchProvider final : public vesk_ui::search::SearchProvider {
 public:
  explicit ZunoSearchProvider(vesk_ui::search::SearchCatalog catalog) : m_catalog(std::move(catalog)) {}

  const vesk_ui::search::SearchCatalog& catalog() const { return m_catalog; }

  std::string name() const override { return std::string(SEARCH_PROVIDER_NAME); }
  std::size_t entry_count() const override { return m_catalog.stats().entries; }
  bool cursor_is_current(const vesk_ui::search::SearchCursor& cursor) const override {
    return m_catalog.cursor_is_current(cursor);
  }
  std::vector<vesk_ui::search::SearchHit> search_limited(std::string_view query, std::size_t limit) const override {
    return m_catalog.search_limited(query, limit);
  }
  zuno::Result<vesk_ui::search::SearchPage> query_page(const vesk_ui::search::SearchCursor& cursor,
                                                       std::size_t page_size) const override {
    return m_catalog.query_page(cursor, page_size);
  }

 private:
  vesk_ui::search::SearchCatalog m_catalog;
};

// The providers the application hands the platform: the one "Zuno" provider over the model as it is now.
std::vector<std::shared_ptr<vesk_ui::search::SearchProvider>> search_providers_for(const model::Model& model);

}  // namespace zuno::screens
