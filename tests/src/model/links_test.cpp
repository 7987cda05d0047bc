#include "src/model/links.h"

#include <gtest/gtest.h>

#include "support/site_id_cases.h"

namespace zuno::model {
namespace {

// Builds long inputs for the length rows; with a two-byte piece such as "é" the result grows by
// two bytes per repeat.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(CanonicalSiteUrl, AcceptsThreeHostsAndRejectsTheRest) {
  struct Row {
    std::string input;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"https://youtube.com/@ferris", "https://youtube.com/@ferris"},
      {"https://www.youtube.com/@ferris/videos", "https://youtube.com/@ferris/videos"},
      {"https://m.youtube.com/channel/UC1", "https://youtube.com/channel/UC1"},
      {"https://www.youtube.com//@x", "https://youtube.com//@x"},
      // A bare prefix has no rest.
      {"https://youtube.com/", std::nullopt},
      {"https://www.youtube.com/", std::nullopt},
      {"https://m.youtube.com/  ", std::nullopt},
      // Surrounding white space, Unicode included, is trimmed first.
      {"  https://youtube.com/@ferris \n", "https://youtube.com/@ferris"},
      {"\u00a0https://www.youtube.com/@ferris\u3000", "https://youtube.com/@ferris"},
      // The rest is counted in bytes: 232 is the limit.
      {"https://youtube.com/" + repeat("a", 232), "https://youtube.com/" + repeat("a", 232)},
      {"https://youtube.com/" + repeat("a", 233), std::nullopt},
      {"https://www.youtube.com/" + repeat("é", 116), "https://youtube.com/" + repeat("é", 116)},
      {"https://www.youtube.com/" + repeat("é", 116) + "a", std::nullopt},
      // Control characters inside the rest, C0, DEL and C1.
      {"https://youtube.com/@fer\tris", std::nullopt},
      {"https://youtube.com/@fer\x7fris", std::nullopt},
      {"https://youtube.com/@fer\u0085ris", std::nullopt},
      {"https://youtube.com/@fer\u009fris", std::nullopt},
      // Other schemes and hosts.
      {"http://youtube.com/@ferris", std::nullopt},
      {"https://youtube.com.example/@ferris", std::nullopt},
      {"https://music.youtube.com/@ferris", std::nullopt},
      {"@ferris", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(canonical_site_url(row.input), row.expected);
  }
}

// The shapes of the site's ids: the real forms of channel ids, handles and playlist ids are taken; paths,
// addresses, long texts and ids with a separator or a control character are not, whichever kind is asked for.
TEST(SiteIds, RealFormsAreTakenAndTheRestRefused) {
  for (const std::string& reference : zuno::testing::real_channel_references()) {
    SCOPED_TRACE(reference);
    EXPECT_TRUE(is_channel_reference(reference));
  }
  for (const std::string& id : zuno::testing::real_playlist_ids()) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(is_playlist_id(id));
    EXPECT_FALSE(is_channel_reference(id));
  }
  // Only the first 80 characters go into the trace, since some hostile cases are very long texts.
  for (const std::string& id : zuno::testing::hostile_channel_references()) {
    SCOPED_TRACE(id.substr(0, 80));
    EXPECT_FALSE(is_channel_reference(id));
  }
  for (const std::string& id : zuno::testing::hostile_ids()) {
    SCOPED_TRACE(id.substr(0, 80));
    EXPECT_FALSE(is_playlist_id(id));
  }
  // The "@" prefix separates the kinds: a channel id is refused with it, and a handle is checked
  // without it.
  EXPECT_TRUE(is_channel_id("UCuLGmD72gJDBwmLw06X58SA"));
  EXPECT_FALSE(is_channel_id("@creativecommons"));
  EXPECT_TRUE(is_handle("creativecommons"));
  EXPECT_FALSE(is_handle("@creativecommons"));
}

TEST(HasControlChar, CodePointRanges) {
  // The embedded NUL needs the explicit length 3, or the string would end before it. Control means
  // C0 (including newline), DEL and the C1 range U+0080 to U+009F; space, no-break space U+00A0
  // and "é" are not.
  const std::pair<std::string, bool> rows[] = {
      {"plain text", false}, {"", false},      {std::string("a\0b", 3), true},
      {"a\x1f", true},       {"\x20", false},  {"~\x7f", true},
      {"\u0080", true},      {"\u009f", true}, {"\u00a0", false},
      {"caf\u00e9", false},  {"\n", true},
  };
  for (const auto& [text, expected] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(has_control_char(text), expected);
  }
}

TEST(DeepLinks, FormAndParse) {
  EXPECT_EQ(watch_deep_link("abc"), "zuno://watch/abc");
  EXPECT_EQ(channel_deep_link("UC1"), "zuno://channel/UC1");
  // Parsing returns the id verbatim, so an id with a space and a slash survives the round trip
  // undecoded.
  EXPECT_EQ(parse_watch_deep_link(watch_deep_link("a b/c")), "a b/c");
  EXPECT_EQ(parse_channel_deep_link(channel_deep_link("UC1")), "UC1");

  struct Row {
    std::string text;
    std::optional<std::string> watch;
    std::optional<std::string> channel;
  };
  // The prefix must match exactly, case included, with no trimming in front; an empty id after the
  // prefix parses to "" rather than nullopt, and spaces inside the id are kept.
  const Row rows[] = {
      {"zuno://watch/", "", std::nullopt},
      {"zuno://channel/", std::nullopt, ""},
      {"zuno://watch/ id ", " id ", std::nullopt},
      {" zuno://watch/id", std::nullopt, std::nullopt},
      {"zuno://watch", std::nullopt, std::nullopt},
      {"ZUNO://watch/id", std::nullopt, std::nullopt},
      {"https://youtube.com/watch?v=id", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(parse_watch_deep_link(row.text), row.watch);
    EXPECT_EQ(parse_channel_deep_link(row.text), row.channel);
  }
}

TEST(DefaultThumbnailUrl, ImageHostOrEmpty) {
  EXPECT_EQ(default_thumbnail_url("dQw4w9WgXcQ"), "https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg");
  // An empty id gives an empty string rather than an address with an empty path.
  EXPECT_EQ(default_thumbnail_url(""), "");
}

TEST(BestThumbnailUrl, LargestAreaLaterWinsTies) {
  struct Row {
    std::string name;
    std::vector<Thumbnail> thumbnails;
    std::string expected;
  };
  // A tie in area goes to the later entry, and only an address starting with "//" gets "https:"
  // put in front. In the last row 65536 × 65536 is 2^32, which would wrap to 0 in 32 bits and let
  // the 100 × 100 entry win.
  const Row rows[] = {
      {"empty", {}, ""},
      {"single", {{"https://a/1.jpg", 10, 10}}, "https://a/1.jpg"},
      {"largest", {{"s", 48, 48}, {"l", 176, 176}, {"m", 88, 88}}, "l"},
      {"equal area, later wins", {{"first", 20, 10}, {"second", 10, 20}}, "second"},
      {"all zero, later wins", {{"first", 0, 0}, {"second", 0, 0}}, "second"},
      {"protocol-relative", {{"//yt3.example/a=s88", 88, 88}}, "https://yt3.example/a=s88"},
      {"only a leading // counts", {{"http://x//y", 1, 1}}, "http://x//y"},
      // 65536 x 65536 does not fit in 32 bits; the area must not wrap to 0.
      {"area in 64 bits", {{"huge", 65536, 65536}, {"small", 100, 100}}, "huge"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(best_thumbnail_url(row.thumbnails), row.expected);
  }
}

}  // namespace
}  // namespace zuno::model
