#pragma once
// vesk_ui::search::SearchCatalog: the searchable index behind one search provider, and SearchResult, the
// record each of its entries shows.
// Implements: SearchResult with its action target (the text that names an action address); the catalogue:
// upserting entries under keys (an entry key is the resource its result opens), text normalisation into
// lower-case words, a gram and a word index, ranked queries, paged queries with cursors that notice when the
// index changed, and statistics.
// Leaves out: removing single entries (a catalogue is rebuilt from scratch instead), spelling tolerance and
// languages that do not separate words with spaces (their words are found by substring through the grams).
//
// A catalogue is a cheap handle: copies share the provider name and the index. The index is guarded by a
// read-write lock, so one thread may fill it while others query it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "platform/vesk_actions/action_address.h"

namespace vesk_ui::search {

// The icon value that means "no icon".
inline constexpr std::uint8_t NO_ICON = 255;
// A target that opens an action starts with these bytes; the encoded action address follows.
inline constexpr std::string_view ACTION_TARGET_PREFIX =
    "\x01"
    "action"
    "\x1f";
// Search texts and queries are cut to this many characters before they are indexed or looked up.
inline constexpr std::size_t MAX_SEARCH_TEXT_CHARS = 2048;
inline constexpr std::size_t MAX_QUERY_CHARS = 256;
// Words of a query beyond this many are ignored.
inline constexpr std::size_t MAX_QUERY_WORDS = 16;
// Pages hold at least 1 and at most this many hits.
inline constexpr std::size_t MAX_PAGE_SIZE = 256;

struct SearchResult {
  std::string category;  // the section the result is listed under
  std::string title;
  std::string target;    // what choosing the result opens (see action_target)
  std::string subtitle;  // the second line
  std::optional<std::string> detail;
  std::uint64_t number = 0;
  std::uint8_t icon = NO_ICON;  // an icon of the platform icon set

  static SearchResult make(std::string category, std::string title, std::string target);

  SearchResult with_subtitle(std::string text) const&;
  SearchResult with_subtitle(std::string text) &&;
  SearchResult with_detail(std::optional<std::string> text) const&;
  SearchResult with_detail(std::optional<std::string> text) &&;
  SearchResult with_number(std::uint64_t value) const&;
  SearchResult with_number(std::uint64_t value) &&;
  SearchResult with_icon(std::uint8_t value) const&;
  SearchResult with_icon(std::uint8_t value) &&;

  // The target that opens `address`: ACTION_TARGET_PREFIX followed by the address's encoded text.
  static std::string action_target(const vesk_actions::ActionAddress& address);
  // The address the target opens; nothing when the target is not an action target or does not decode.
  std::optional<vesk_actions::ActionAddress> action_address() const;

  bool operator==(const SearchResult&) const = default;
};

// Lower-cased (full Unicode case mapping), apostrophes (' and U+2019) dropped, every other ASCII punctuation
// mark, white space and control character turned into a space, runs of spaces joined and the ends trimmed;
// cut to MAX_SEARCH_TEXT_CHARS characters first. Invalid UTF-8 is decoded lossily.
std::string normalize_search_text(std::string_view text);
// The distinct words of a normalised text, in order of first appearance.
std::vector<std::string> index_tokens(std::string_view normalized);
// The distinct grams of a normalised text: every run of three characters inside a word, and words shorter
// than three characters whole. Sorted.
std::vector<std::string> index_grams(std::string_view normalized);

enum class UpsertOutcome : std::uint8_t {
  Done,
  EmptyKey,
  UndecodableTarget,  // the result's target is not an action target
  TargetNotKey,       // the target opens another resource than the key names
  GenerationOverflow,
  DocumentNumbersExhausted,
};

struct SearchHit {
  std::string key;
  SearchResult result;
  // Higher is better: per query word, 3 when an entry word equals it, 2 when one starts with it, 1 when it
  // only occurs inside the text.
  std::uint32_t score = 0;
  bool operator==(const SearchHit&) const = default;
};

struct SearchStats {
  std::size_t entries = 0;
  std::uint64_t total_characters = 0;  // of the indexed (normalised) texts
  std::uint64_t total_postings = 0;    // (gram or word, entry) pairs
  std::uint64_t generation = 0;
  bool operator==(const SearchStats&) const = default;
};

// Where a paged query stands. A first page is asked for with no generation; every following cursor carries
// the generation of the index its page came from, and is refused once the index has changed since.
struct SearchCursor {
  std::string query;
  std::size_t offset = 0;
  std::optional<std::uint64_t> generation;
  bool operator==(const SearchCursor&) const = default;
};

struct SearchPage {
  std::vector<SearchHit> hits;
  std::optional<SearchCursor> next;  // absent on the last page
};

class SearchCatalog {
 public:
  explicit SearchCatalog(std::string provider_name);

  const std::string& provider_name() const { return *m_name; }

  // Adds or replaces the entry under `key`. Steps: refuse an empty key, a target that is not an action
  // target, and a target whose resource differs from the key byte for byte; normalise the text and take its
  // grams and words; when the key holds an equal result and text already, change nothing (Done, generation
  // kept); otherwise bump the generation and index the entry, reusing the key's document number or giving
  // it the next one.
  UpsertOutcome upsert(std::string_view key, std::string_view search_text, SearchResult result);

  SearchStats stats() const;
  std::uint64_t generation() const;

  // Entries holding every word of the query (words of one or two characters as the start of an entry word,
  // longer ones anywhere in the text), best first: by score, then shorter text, then earlier document number.
  // At most `limit` hits; none for a blank query.
  std::vector<SearchHit> search_limited(std::string_view query, std::size_t limit) const;

  // One page of the hits search_limited would give without a limit, from the cursor's offset; the page size
  // is clamped to 1..MAX_PAGE_SIZE. Refused when the cursor carries a generation that is no longer current.
  zuno::Result<SearchPage> query_page(const SearchCursor& cursor, std::size_t page_size) const;

  // True when the cursor carries no generation or the current one.
  bool cursor_is_current(const SearchCursor& cursor) const;

  struct Index;

 private:
  std::shared_ptr<const std::string> m_name;
  std::shared_ptr<Index> m_index;
};

}  // namespace vesk_ui::search
