#pragma once
// Ids in the shapes the video site uses, and texts a hostile answer could give in their place, for the tests of
// every place that takes an id from outside.

#include <string>
#include <vector>

namespace zuno::testing {

// Channel ids and handles as the site writes them.
inline std::vector<std::string> real_channel_references() {
  return {"UCuLGmD72gJDBwmLw06X58SA",  "UC-lHJZR3Gqxm24_Vd_AJ5Yw", "@creativecommons", "@a.b-c_d",
          "@\xE5\x90\x8D\xE5\x89\x8D", "@" + std::string(100, 'h')};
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
// separator, a white space or a control character inside.
inline std::vector<std::string> hostile_ids() {
  return {"../../" + std::string(3000, 'a') + "/\\x",
          std::string(1 << 20, 'U'),
          "UCuLGmD72gJDBwmLw06X5/SA",
          std::string("UCuLGmD72gJDBwmLw06X58S\0", 24),
          "@",
          "@a/b",
          "@a b",
          "@a?b",
          "@a%2Fb",
          "@a\n",
          "@" + std::string(101, 'h'),
          "https://evil.example/c",
          "PL../x",
          "pl",
          "P",
          "PLIF2opf2-1Pr0NEsp3YeRlmYVUCXip-CM\n",
          "PL" + std::string(127, 'a')};
}

// The hostile texts and, in addition, channel ids a character short or long, which would pass as ids of other
// kinds.
inline std::vector<std::string> hostile_channel_references() {
  std::vector<std::string> texts = hostile_ids();
  texts.push_back("UCuLGmD72gJDBwmLw06X58S");
  texts.push_back("UCuLGmD72gJDBwmLw06X58SAx");
  return texts;
}

}  // namespace zuno::testing
