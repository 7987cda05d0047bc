/*
 * Keeps one Entry per key (normalised text, its trigrams and its distinct words) plus two posting
 * tables that map each gram and each word to the keys of the entries holding it. upsert does the
 * text work before taking the exclusive lock, then swaps the entry's postings and bumps the
 * generation. Queries take a shared lock: search normalises the query, intersects the key sets
 * matched by each word, scores and sorts the survivors. query_page reruns that full search for
 * every page and slices it, refusing cursors stamped with an older generation. SearchResult's
 * const& builders copy and then delegate to the && builders, which move the changed object out.
 */
#include "platform/vesk_ui/search/search_catalog.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "lib/base/numeric.h"
#include "lib/base/unicode.h"

namespace vesk_ui::search {

// --- SearchResult ---

SearchResult SearchResult::make(std::string category, std::string title, std::string target) {
  // Fields not set here keep their defaults: empty subtitle, no detail, number 0 and icon NO_ICON.
  SearchResult result;
  result.category = std::move(category);
  result.title = std::move(title);
  result.target = std::move(target);
  return result;
}

// Copies only when called on an lvalue; a chain such as
// make(...).with_subtitle(...).with_icon(...) runs the && overloads throughout and moves instead.
SearchResult SearchResult::with_subtitle(std::string text) const& {
  return SearchResult(*this).with_subtitle(std::move(text));
}
SearchResult SearchResult::with_subtitle(std::string text) && {
  subtitle = std::move(text);
  return std::move(*this);
}
SearchResult SearchResult::with_detail(std::optional<std::string> text) const& {
  return SearchResult(*this).with_detail(std::move(text));
}
SearchResult SearchResult::with_detail(std::optional<std::string> text) && {
  detail = std::move(text);
  return std::move(*this);
}
SearchResult SearchResult::with_number(std::uint64_t value) const& { return SearchResult(*this).with_number(value); }
SearchResult SearchResult::with_number(std::uint64_t value) && {
  number = value;
  return std::move(*this);
}
SearchResult SearchResult::with_icon(std::uint8_t value) const& { return SearchResult(*this).with_icon(value); }
SearchResult SearchResult::with_icon(std::uint8_t value) && {
  icon = value;
  return std::move(*this);
}

std::string SearchResult::action_target(const vesk_actions::ActionAddress& address) {
  std::string target(ACTION_TARGET_PREFIX);
  target += address.encode();
  return target;
}

// upsert relies on an empty answer here to refuse entries whose target is not a decodable action
// target.
std::optional<vesk_actions::ActionAddress> SearchResult::action_address() const {
  if (!std::string_view(target).starts_with(ACTION_TARGET_PREFIX)) return std::nullopt;
  zuno::Result<vesk_actions::ActionAddress> address =
      vesk_actions::ActionAddress::decode(std::string_view(target).substr(ACTION_TARGET_PREFIX.size()));
  if (!address.has_value()) return std::nullopt;
  return std::move(*address);
}

// --- Text ---

namespace {

// The c < 0x80 test must come first: the cast to char keeps only the low byte, so U+0121 would
// otherwise become 0x21, '!', and count as punctuation.
bool is_ascii_punctuation(char32_t c) {
  return c < 0x80 &&
         std::string_view("!\"#$%&()*+,-./:;<=>?@[\\]^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Words become code points so that gram windows count characters, not UTF-8 bytes.
std::vector<std::u32string> words_of(std::string_view normalized) {
  std::vector<std::u32string> words;
  for (std::string_view word : zuno::split_white_space(normalized)) words.push_back(zuno::to_u32(word));
  return words;
}

}  // namespace

std::string normalize_search_text(std::string_view text) {
  // The cut counts characters and happens before lower-casing, so a long text costs at most
  // MAX_SEARCH_TEXT_CHARS characters of work.
  const std::u32string lowered = zuno::to_u32(zuno::to_lower(zuno::take_chars(text, MAX_SEARCH_TEXT_CHARS)));
  std::string out;
  out.reserve(lowered.size());
  bool pending_space = false;
  for (const char32_t c : lowered) {
    // "Don't" and "Dont" should find each other, so apostrophes vanish instead of splitting the word.
    if (c == U'\'' || c == U'\u2019') continue;
    if (zuno::is_white_space(c) || zuno::is_control(c) || is_ascii_punctuation(c)) {
      // A separator only arms a space once something has been written, and the space is written
      // only before the next kept character; "  Hello, World! " thus becomes "hello world" with no
      // leading or trailing space.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    zuno::append_utf8(out, c);
  }
  return out;
}

std::vector<std::string> index_tokens(std::string_view normalized) {
  std::vector<std::string> tokens;
  // The set holds views into `normalized`, which outlives the loop; a word already seen is
  // skipped, so order of first appearance is kept.
  std::set<std::string_view> seen;
  for (std::string_view word : zuno::split_white_space(normalized)) {
    if (seen.insert(word).second) tokens.emplace_back(word);
  }
  return tokens;
}

std::vector<std::string> index_grams(std::string_view normalized) {
  std::set<std::string> grams;
  for (const std::u32string& word : words_of(normalized)) {
    // "go" yields the gram "go"; "abcd" yields "abc" and "bcd". The set removes duplicates across
    // words and sorts the result.
    if (word.size() < 3) {
      grams.insert(zuno::to_utf8(word));
      continue;
    }
    for (std::size_t i = 0; i + 3 <= word.size(); ++i)
      grams.insert(zuno::to_utf8(std::u32string_view(word).substr(i, 3)));
  }
  return {grams.begin(), grams.end()};
}

// --- The index ---

namespace {

using zuno::saturating_add;
using zuno::saturating_sub;

using HashKey = std::array<unsigned char, crypto_shorthash_KEYBYTES>;

HashKey random_hash_key() {
  HashKey key{};
  // When libsodium cannot be initialised, the key is filled from std::random_device instead, one
  // byte per call.
  if (sodium_init() >= 0) {
    randombytes_buf(key.data(), key.size());
  } else {
    std::random_device device;
    for (unsigned char& byte : key) byte = static_cast<unsigned char>(device());
  }
  return key;
}

// SipHash under a key drawn per catalogue, so that texts from the catalogue data cannot be chosen to collide
// in the posting tables.
struct SeededHash {
  HashKey key{};
  std::size_t operator()(const std::string& text) const {
    std::array<unsigned char, crypto_shorthash_BYTES> out{};
    // crypto_shorthash gives eight bytes; they are read in host byte order as the hash value.
    crypto_shorthash(out.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size(), key.data());
    std::uint64_t value = 0;
    std::memcpy(&value, out.data(), sizeof value);
    return static_cast<std::size_t>(value);
  }
};

using Postings = std::unordered_map<std::string, std::set<std::string>, SeededHash>;

// `document` is given once per key and survives replacements; `characters` counts the normalised
// text and feeds both ranking and the statistics.
struct Entry {
  std::uint64_t document = 0;
  SearchResult result;
  std::string text;
  std::vector<std::string> grams;
  std::set<std::string> tokens;
  std::uint64_t characters = 0;
};

bool starts_with_any(const std::set<std::string>& tokens, const std::string& prefix) {
  // Every token starting with `prefix` sorts at or after it, so the first token not less than it
  // is the only one that needs checking: for {"apple", "banana"} and "ban", lower_bound lands on
  // "banana".
  const auto at = tokens.lower_bound(prefix);
  return at != tokens.end() && std::string_view(*at).starts_with(prefix);
}

std::set<std::string> intersect(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> both;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(both, both.end()));
  return both;
}

}  // namespace

struct SearchCatalog::Index {
  Index() {
    // Both tables share one key drawn when the Index is built.
    const HashKey key = random_hash_key();
    grams = Postings(0, SeededHash{key});
    tokens = Postings(0, SeededHash{key});
  }

  // Mutable so that the const query methods can take a shared lock.
  mutable std::shared_mutex lock;
  // std::less<> lets upsert find a string_view key without building a string.
  std::map<std::string, Entry, std::less<>> entries;
  Postings grams;
  Postings tokens;
  std::uint64_t total_characters = 0;
  std::uint64_t total_postings = 0;
  std::uint64_t generation = 0;
  std::uint64_t next_document = 0;

  // Only pairs that are new are counted; a word such as "go" is both a gram and a token and so
  // counts once in each table.
  void add_postings(const std::string& key, const Entry& entry) {
    for (const std::string& gram : entry.grams) {
      if (grams[gram].insert(key).second) total_postings = saturating_add(total_postings, 1);
    }
    for (const std::string& token : entry.tokens) {
      if (tokens[token].insert(key).second) total_postings = saturating_add(total_postings, 1);
    }
    total_characters = saturating_add(total_characters, entry.characters);
  }

  static void remove_from(Postings& postings, const std::string& word, const std::string& key, std::uint64_t& total) {
    const auto found = postings.find(word);
    if (found == postings.end()) return;
    if (found->second.erase(key) != 0) total = saturating_sub(total, 1);
    // Empty lists are dropped, so a gram that no entry holds has no slot in the table.
    if (found->second.empty()) postings.erase(found);
  }

  void remove_postings(const std::string& key, const Entry& entry) {
    for (const std::string& gram : entry.grams) remove_from(grams, gram, key, total_postings);
    for (const std::string& token : entry.tokens) remove_from(tokens, token, key, total_postings);
    total_characters = saturating_sub(total_characters, entry.characters);
  }

  // Keys of the entries that hold `word` as the rule of search_limited says.
  std::set<std::string> matching(const std::string& word) const {
    std::set<std::string> found;
    const std::u32string chars = zuno::to_u32(word);
    // Short words are matched by scanning every distinct token for the prefix, so "ca" finds "cat"
    // and "car"; the length is taken in characters.
    if (chars.size() < 3) {
      for (const auto& [token, keys] : tokens) {
        if (std::string_view(token).starts_with(word)) found.insert(keys.begin(), keys.end());
      }
      return found;
    }
    // Every gram of the word must be present; the smallest posting list is the starting point.
    std::vector<const std::set<std::string>*> lists;
    for (const std::string& gram : index_grams(word)) {
      const auto posting = grams.find(gram);
      // A missing gram means no entry can hold the word, so the search ends at once.
      if (posting == grams.end()) return {};
      lists.push_back(&posting->second);
    }
    std::sort(lists.begin(), lists.end(), [](auto* a, auto* b) { return a->size() < b->size(); });
    // Starting from the smallest list bounds the intersection work; the loop stops as soon as the
    // candidates run out.
    std::set<std::string> candidates = *lists.front();
    for (std::size_t i = 1; i < lists.size() && !candidates.empty(); ++i) candidates = intersect(candidates, *lists[i]);
    // Grams may come from different words or places; the word itself must occur.
    for (const std::string& key : candidates) {
      const auto entry = entries.find(key);
      // The query "abcd" has the grams "abc" and "bcd", which the text "abc xbcd" also holds; this
      // substring test rejects such an entry.
      if (entry != entries.end() && entry->second.text.find(word) != std::string::npos) found.insert(key);
    }
    return found;
  }

  std::vector<SearchHit> search(std::string_view query, std::size_t limit) const {
    // The query is cut to MAX_QUERY_CHARS and de-duplicated, so repeating a word neither widens
    // the search nor raises scores.
    std::vector<std::string> words = index_tokens(normalize_search_text(zuno::take_chars(query, MAX_QUERY_CHARS)));
    if (words.empty() || limit == 0) return {};
    if (words.size() > MAX_QUERY_WORDS) words.resize(MAX_QUERY_WORDS);

    // An empty optional means that no word has been matched yet, which differs from an empty
    // result set.
    std::optional<std::set<std::string>> keys;
    for (const std::string& word : words) {
      std::set<std::string> found = matching(word);
      keys = keys.has_value() ? intersect(*keys, found) : std::move(found);
      if (keys->empty()) return {};
    }

    struct Ranked {
      const std::string* key;
      const Entry* entry;
      std::uint32_t score;
    };
    std::vector<Ranked> ranked;
    for (const std::string& key : *keys) {
      // Keys come from the posting tables, which upsert keeps in step with `entries` under the
      // same lock.
      const Entry& entry = entries.find(key)->second;
      std::uint32_t score = 0;
      // For the query "cat tur" and tokens {"cat", "saturday"}: "cat" equals a token (3), "tur"
      // only occurs inside "saturday" (1), giving a score of 4.
      for (const std::string& word : words) {
        if (entry.tokens.contains(word)) {
          score += 3;
        } else if (starts_with_any(entry.tokens, word)) {
          score += 2;
        } else {
          score += 1;
        }
      }
      ranked.push_back({&key, &entry, score});
    }
    // Document numbers differ between entries, so the order is total and the same search at the
    // same generation gives the same sequence, which paging depends on.
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
      if (a.score != b.score) return a.score > b.score;
      if (a.entry->characters != b.entry->characters) return a.entry->characters < b.entry->characters;
      return a.entry->document < b.entry->document;
    });
    if (ranked.size() > limit) ranked.resize(limit);
    std::vector<SearchHit> hits;
    hits.reserve(ranked.size());
    for (const Ranked& r : ranked) hits.push_back({*r.key, r.entry->result, r.score});
    return hits;
  }
};

// --- SearchCatalog ---

SearchCatalog::SearchCatalog(std::string provider_name)
    : m_name(std::make_shared<const std::string>(std::move(provider_name))), m_index(std::make_shared<Index>()) {}

UpsertOutcome SearchCatalog::upsert(std::string_view key, std::string_view search_text, SearchResult result) {
  // These refusals need no lock and happen before any text work.
  if (key.empty()) return UpsertOutcome::EmptyKey;
  const std::optional<vesk_actions::ActionAddress> address = result.action_address();
  if (!address.has_value()) return UpsertOutcome::UndecodableTarget;
  if (address->resource != key) return UpsertOutcome::TargetNotKey;

  // Normalising and building the grams before taking the lock keeps the exclusive section short.
  Entry entry;
  entry.text = normalize_search_text(search_text);
  entry.grams = index_grams(entry.text);
  for (std::string& token : index_tokens(entry.text)) entry.tokens.insert(std::move(token));
  entry.characters = zuno::char_count(entry.text);
  entry.result = std::move(result);

  Index& index = *m_index;
  std::unique_lock lock(index.lock);
  const auto existing = index.entries.find(key);
  // An unchanged entry keeps the generation, so cursors from earlier pages stay valid.
  if (existing != index.entries.end() && existing->second.result == entry.result &&
      existing->second.text == entry.text) {
    return UpsertOutcome::Done;
  }
  // Both refusals come before any change, so a refused upsert leaves the index as it was.
  if (index.generation == std::numeric_limits<std::uint64_t>::max()) return UpsertOutcome::GenerationOverflow;
  // Only a new key uses up a document number.
  if (existing == index.entries.end() && index.next_document == std::numeric_limits<std::uint64_t>::max()) {
    return UpsertOutcome::DocumentNumbersExhausted;
  }
  ++index.generation;
  std::string owned_key(key);
  if (existing != index.entries.end()) {
    // The old postings are removed with the old entry's own grams and words before it is erased;
    // the kept document number preserves its place in ranking ties.
    index.remove_postings(owned_key, existing->second);
    entry.document = existing->second.document;
    index.entries.erase(existing);
  } else {
    entry.document = index.next_document++;
  }
  index.add_postings(owned_key, entry);
  // Inserted after add_postings, because owned_key is moved into the map here.
  index.entries.emplace(std::move(owned_key), std::move(entry));
  return UpsertOutcome::Done;
}

SearchStats SearchCatalog::stats() const {
  std::shared_lock lock(m_index->lock);
  return {m_index->entries.size(), m_index->total_characters, m_index->total_postings, m_index->generation};
}

std::uint64_t SearchCatalog::generation() const {
  std::shared_lock lock(m_index->lock);
  return m_index->generation;
}

std::vector<SearchHit> SearchCatalog::search_limited(std::string_view query, std::size_t limit) const {
  std::shared_lock lock(m_index->lock);
  return m_index->search(query, limit);
}

zuno::Result<SearchPage> SearchCatalog::query_page(const SearchCursor& cursor, std::size_t page_size) const {
  // A page size of 0 becomes 1.
  const std::size_t size = std::clamp<std::size_t>(page_size, 1, MAX_PAGE_SIZE);
  std::shared_lock lock(m_index->lock);
  // A cursor without a generation (a first page) is always accepted.
  if (cursor.generation.has_value() && *cursor.generation != m_index->generation) {
    return zuno::fail("The search results have changed; start the search again.");
  }
  // Each page reruns and sorts the whole search without a limit.
  std::vector<SearchHit> all = m_index->search(cursor.query, std::numeric_limits<std::size_t>::max());
  SearchPage page;
  // An offset at or past the end gives an empty page with no next cursor, not an error.
  if (cursor.offset < all.size()) {
    // Taking the smaller of size and remaining hits avoids overflowing offset plus size: with 10
    // hits, offset 8 and size 5, end is 10 and there is no next page.
    const std::size_t end = std::min(all.size(), cursor.offset + std::min(size, all.size() - cursor.offset));
    page.hits.assign(std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(cursor.offset)),
                     std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(end)));
    // The next cursor is stamped with the current generation, so any later changing upsert makes
    // it stale.
    if (end < all.size()) page.next = SearchCursor{cursor.query, end, m_index->generation};
  }
  return page;
}

bool SearchCatalog::cursor_is_current(const SearchCursor& cursor) const {
  // A cursor without a generation needs no lock.
  if (!cursor.generation.has_value()) return true;
  std::shared_lock lock(m_index->lock);
  return *cursor.generation == m_index->generation;
}

}  // namespace vesk_ui::search
