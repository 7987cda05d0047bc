#pragma once
// The rows of the command palette: videos the palette's catalogue finds for the query, then the known creators
// whose name or handle contains it.
//
// Runs on the UI thread with the palette's own catalogue (a copy of the Model acting as offline back end).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/api/catalog_backend.h"
#include "src/model/records.h"

namespace zuno::actions {

// At most this many rows in all, and at most this many video rows.
inline constexpr std::size_t MAX_PALETTE_ROWS = 50;

struct PaletteRow {
  // The video's display title, or the creator's name.
  std::string title;
  // The video's creator name, or the creator's handle (empty when only the creator's id is known).
  std::string second_text;
  std::string seed;
  // The deep link the row opens: "zuno://watch/<id>" or "zuno://channel/<id>".
  std::string target;
  // "zuno.video" or "zuno.channel".
  std::string kind;
  // Seconds; 0 for a creator.
  std::uint32_t duration = 0;

  bool operator==(const PaletteRow&) const = default;
};

// No rows for a query that is blank after trimming. Otherwise the first 50 videos of catalogue.search(query)
// (no video rows when it fails or answers anything but a list of videos), titled with the community title when
// `community_titles` is set; then, of the first 50 minus that many known creators, those whose lower-cased name
// or handle contains the lower-cased query; at most 50 rows in all.
std::vector<PaletteRow> palette_creator_results(std::string_view query, api::CatalogBackend& catalogue,
                                                const std::vector<model::Channel>& channels, bool community_titles);

}  // namespace zuno::actions
