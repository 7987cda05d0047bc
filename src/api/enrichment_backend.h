#pragma once
// zuno::api::EnrichmentBackend: a catalogue back end that also answers the fetch worker's extra questions:
// search rows of every kind (videos, playlists, creators) and whole playlists. The live back end over the
// video service's client library is one; the fetch worker builds a second instance of it lazily to supply
// what its primary back end cannot (extra search rows, comments, playlists, the popular feed).
//
// Ownership and threads: as CatalogBackend, an owned value used from one thread at a time.

#include <string_view>
#include <vector>

#include "src/api/catalog_backend.h"
#include "src/model/records.h"

namespace zuno::api {

// One search, all three kinds of row, each in result order.
struct SearchItems {
  std::vector<model::Video> videos;
  std::vector<model::Playlist> playlists;
  std::vector<model::Channel> channels;

  bool operator==(const SearchItems&) const = default;
};

class EnrichmentBackend : public CatalogBackend {
 public:
  // The same search as `search`, keeping playlist and creator rows too.
  virtual BackendOutcome<SearchItems> map_search_items(std::string_view query) = 0;
  // A playlist record and its entries.
  virtual BackendOutcome<PlaylistPage> fetch_live_playlist(std::string_view playlist_id) = 0;
};

}  // namespace zuno::api
