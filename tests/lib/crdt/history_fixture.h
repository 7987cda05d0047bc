#pragma once
// The owner-local history document as the history store writes it: one change per watched video, each a put
// of the entry's JSON text under "owner_history" / "entries" / video id, the maps taken with ensure_map.
// Deterministic for a seed; every tenth change watches an earlier video again.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lib/crdt/document.h"

namespace zuno::crdt::testing {

inline std::string random_text(std::mt19937_64& rng, const char* alphabet, std::size_t alphabet_size, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += alphabet[rng() % alphabet_size];
  return out;
}

inline void add_history_changes(Document& doc, int count, std::uint64_t seed) {
  static const char VIDEO_CHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  static const char HEX[] = "0123456789abcdef";
  std::mt19937_64 rng(seed);
  const std::string owner = "user:" + random_text(rng, HEX, 16, 64);
  std::vector<std::string> videos;
  std::uint64_t watched_at = 1760000000123;
  for (int i = 0; i < count; ++i) {
    std::string video =
        (i % 10 == 9 && !videos.empty()) ? videos[rng() % videos.size()] : random_text(rng, VIDEO_CHARS, 64, 11);
    videos.push_back(video);
    watched_at += 1000 + rng() % 600000;
    const std::string ts = std::to_string(watched_at);
    const std::string json = "{\"present\":true,\"watched_at_ms\":" + ts + ",\"mutation_id\":\"" + owner +
                             ":watch:" + video + ":" + ts + "\"}";
    ObjId history = doc.ensure_map(ObjId::root(), "owner_history").value();
    ObjId entries = doc.ensure_map(history, "entries").value();
    (void)doc.put(entries, video, json);
    doc.commit();
  }
}

inline Document history_document(int count, std::uint64_t seed = 1) {
  Document doc;
  add_history_changes(doc, count, seed);
  return doc;
}

}  // namespace zuno::crdt::testing
