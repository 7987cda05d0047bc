#pragma once
// Ids in the shapes the video site uses, and texts a hostile answer could give in their place, for the tests of
// every place that takes an id from outside.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zuno::testing {

// Channel ids and handles as the site writes them.
inline std::vector<std::string> real_channel_references() {
  return {"UCuLGmD72gJDBwmLw06X58SA",  "UC-lHJZR3Gqxm24_Vd_AJ5Yw",
          "@creativecommons",          "@a.b-c_d",
          "@\xE5\x90\x8D\xE5\x89\x8D", fmt::format("@{}", std::string(100, 'h'))};
}

// Playlist ids of every kind the site lists: made by a user, a channel's uploads and its kinds of uploads, an
// album, mixes, liked videos and watch later.
inline std::vector<std::string> real_playlist_ids() {
  return {"PLIF2opf2-1Pr0NEsp3YeRlmYVUCXip-CM",
          "PL8A83124F1D79BD4F",
          "UUuLGmD72gJDBwmLw06X58SA",
          "UULFuLGmD72gJDBwmLw06X58SA",
          "OLAK5uy_k5_E8e8BBjuXkcoyDRYDbsoKxNgJXGi6E",
          "RDMM",
          "RDdQw4w9WgXcQ",
          "RDCLAK5uy_kmPRjHDECIcuVwnKsx2Ng7fyNgFKWNJFs",
          "LL",
          "WL"};
}

// Texts that are neither a channel id, a handle nor a playlist id: paths, addresses, 1 MiB, ids with a
// separator, a white space or a control character inside, playlist ids with one of the two capitals that name
// their kind in lower case.
inline std::vector<std::string> hostile_ids() {
  return {fmt::format("../../{}/\\x", std::string(3000, 'a')),
          std::string(1 << 20, 'U'),
          "UCuLGmD72gJDBwmLw06X5/SA",
          std::string("UCuLGmD72gJDBwmLw06X58S\0", 24),
          "@",
          "@a/b",
          "@a b",
          "@a?b",
          "@a%2Fb",
          "@a\n",
          fmt::format("@{}", std::string(101, 'h')),
          "https://evil.example/c",
          "PL../x",
          "pl",
          "P",
          "PlIF2opf2-1Pr0NEsp3YeRlmYVUCXip-CM",
          "pLIF2opf2-1Pr0NEsp3YeRlmYVUCXip-CM",
          "PLIF2opf2-1Pr0NEsp3YeRlmYVUCXip-CM\n",
          fmt::format("PL{}", std::string(127, 'a'))};
}

// The hostile texts and, in addition, channel ids a character short or long, which would pass as ids of other
// kinds.
inline std::vector<std::string> hostile_channel_references() {
  std::vector<std::string> texts = hostile_ids();
  texts.push_back("UCuLGmD72gJDBwmLw06X58S");
  texts.push_back("UCuLGmD72gJDBwmLw06X58SAx");
  return texts;
}

// What an answer gave for an id put in one place of it: the answer's error (or why a listed item was left out),
// else the id read back from that place and the title the answer gave beside it.
struct IdRead {
  std::optional<std::string> error;
  std::string id;
  std::string title;
};

// One place of an answer, read once per id by `read`, whose answers carry the title "T": every real id is read back
// as itself beside the title; every hostile one is read as `hostile_reads_as` beside the title or, when that is
// none, gives an error that quotes only a short part of it.
inline void expect_ids_read(const std::vector<std::string>& real, const std::vector<std::string>& hostile,
                            const std::optional<std::string>& hostile_reads_as,
                            const std::function<IdRead(const std::string& id)>& read) {
  constexpr std::size_t MAX_ERROR_BYTES = 300;
  for (const std::string& id : real) {
    SCOPED_TRACE(id);
    const IdRead found = read(id);
    ASSERT_FALSE(found.error.has_value()) << *found.error;
    EXPECT_EQ(found.id, id);
    EXPECT_EQ(found.title, "T");
  }
  for (const std::string& id : hostile) {
    SCOPED_TRACE(id.substr(0, 80));
    const IdRead found = read(id);
    if (!hostile_reads_as.has_value()) {
      ASSERT_TRUE(found.error.has_value());
      EXPECT_LT(found.error->size(), MAX_ERROR_BYTES);
      continue;
    }
    ASSERT_FALSE(found.error.has_value()) << *found.error;
    EXPECT_EQ(found.id, *hostile_reads_as);
    EXPECT_EQ(found.title, "T");
  }
}

}  // namespace zuno::testing
