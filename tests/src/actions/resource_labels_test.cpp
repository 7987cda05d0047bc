/*
 * Tests the text helpers behind resource labels and keys. resource_label turns control characters
 * into spaces and cuts to 160 characters with an ellipsis. comment_resource_label collapses white
 * space, cuts the text and prefixes the author. comment_resource_key must equal a plain FNV-1a 64
 * hash of the comment's fields, written as hex. The cycle helpers step through quality and sponsor
 * modes. Each table row runs under SCOPED_TRACE so a failure names its row.
 */
#include "src/actions/resource_labels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuno::actions {
namespace {

// For example, repeat("é", 160) is 320 bytes but only 160 characters, which is what the
// "characters, not bytes" row relies on.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ResourceLabel, ControlCharactersBecomeSpacesAndLongTextsAreCut) {
  struct Row {
    const char* name;
    std::string input;
    std::string expected;
  };
  // The NUL row builds its string with an explicit length of 3 because a plain literal would end
  // at the NUL. NUL, DEL, U+0085 and U+009F each become one space, giving "x y   z". In the
  // newline row, the newline counts as one of the 160 characters once it is a space, so only 159
  // letters fit before the ellipsis. An invalid byte becomes U+FFFD rather than being dropped.
  const std::vector<Row> rows = {
      {"plain", "Cats & dogs", "Cats & dogs"},
      {"tab and newline", "a\tb\nc", "a b c"},
      {"NUL, DEL and C1 controls", std::string("x\0y", 3) + "\x7f" + "\xc2\x85" + "\xc2\x9f" + "z", "x y   z"},
      {"no-break space is not a control",
       "a\xc2\xa0"
       "b",
       "a\xc2\xa0"
       "b"},
      {"160 characters stay", repeat("a", 160), repeat("a", 160)},
      {"161 characters are cut", repeat("a", 161), repeat("a", 160) + "…"},
      {"200 characters are cut", repeat("b", 200), repeat("b", 160) + "…"},
      {"characters, not bytes", repeat("é", 160), repeat("é", 160)},
      {"multi-byte text is cut at a character", repeat("日", 170), repeat("日", 160) + "…"},
      {"controls are replaced before cutting", "\n" + repeat("c", 160), " " + repeat("c", 159) + "…"},
      {"invalid UTF-8 is read lossily",
       "a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(resource_label(row.input), row.expected);
  }
}

// A long text keeps 45 characters plus an ellipsis whether or not an author prefix is present,
// while exactly 48 characters stay whole. An empty author adds no prefix, an empty text still
// keeps "Al: " with its space, and U+3000 ideographic spaces collapse like ASCII ones.
TEST(CommentResource, LabelCollapsesWhiteSpaceCutsAt48AndNamesTheAuthor) {
  struct Row {
    const char* name;
    std::string author;
    std::string text;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"60 characters from author a", "a", repeat("x", 60), "a: " + repeat("x", 45) + "…"},
      {"48 characters stay whole", "", repeat("y", 48), repeat("y", 48)},
      {"49 characters are cut", "", repeat("y", 49), repeat("y", 45) + "…"},
      {"white space runs collapse", "Bo", "  hello \n\t  world  ", "Bo: hello world"},
      {"Unicode white space counts", "",
       "a\xe3\x80\x80\xe3\x80\x80"
       "b",
       "a b"},
      {"control in the author is cleaned", "E\x01ve", "hi", "E ve: hi"},
      {"empty comment from an author", "Al", "", "Al: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    model::Comment comment;
    comment.author = row.author;
    comment.text = row.text;
    EXPECT_EQ(comment_resource_label(comment), row.expected);
  }
}

// FNV-1a 64 written out plainly, byte by byte.
std::uint64_t reference_fnv(const std::string& bytes) {
  // The start value and multiplier are the standard FNV-1a 64 offset basis and prime. XOR comes
  // before the multiply, which is what makes this the 1a variant.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  // The byte is read as unsigned char, so the 0xff separator mixes in as 255 rather than a
  // sign-extended negative value.
  for (const unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

TEST(CommentResource, KeyHashesTheCommentButNotItsAge) {
  model::Comment comment;
  comment.author = "Ann";
  comment.initials = "A";
  comment.text = "Great video";
  comment.time_ago = "2 days ago";
  const std::string key = comment_resource_key("vid1", comment);

  // Sixteen hex digits plus the terminating NUL; %016llx zero-pads so a small hash still fills
  // every digit.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(reference_fnv("vid1\xff"
                                                              "Ann\xff"
                                                              "A\xff"
                                                              "Great video\xff")));
  // The key is the video id, a '#' and the hash in lowercase hex.
  EXPECT_EQ(key, std::string("vid1#") + hex);

  // Changing only the age and the like count must leave the key untouched, so a stored like still
  // matches the comment later.
  model::Comment aged = comment;
  aged.time_ago = "3 days ago";
  aged.likes = 99;
  EXPECT_EQ(comment_resource_key("vid1", aged), key) << "a like must survive the comment growing older";

  struct Row {
    const char* name;
    std::string video;
    model::Comment comment;
  };
  // Joined without separators, "Ann"+"A" and "AnnA"+"" would be the same bytes; the 0xff after
  // each field makes the keys differ.
  model::Comment moved = comment;
  moved.author = "AnnA";
  moved.initials = "";
  model::Comment edited = comment;
  edited.text = "Great video!";
  for (const Row& row : {Row{"other video", "vid2", comment}, Row{"field boundary moved", "vid1", moved},
                         Row{"other text", "vid1", edited}}) {
    SCOPED_TRACE(row.name);
    EXPECT_NE(comment_resource_key(row.video, row.comment), key);
  }
}

TEST(ResourceCycles, QualityAndSponsorModeCycle) {
  struct Quality {
    const char* current;
    const char* next;
  };
  // The known cycle is 1080p, 720p, 480p, auto, back to 1080p. Any other value goes to 720p,
  // including "1440p", the empty string and "AUTO", so the match is case-sensitive.
  for (const Quality& row :
       {Quality{"1080p", "720p"}, Quality{"720p", "480p"}, Quality{"480p", "auto"}, Quality{"auto", "1080p"},
        Quality{"1440p", "720p"}, Quality{"AUTO", "720p"}, Quality{"", "720p"}}) {
    SCOPED_TRACE(row.current);
    EXPECT_EQ(next_preferred_quality(row.current), row.next);
  }
  using model::SponsorMode;
  // Sponsor modes cycle Skip, Show, Disabled, then back to Skip, and each mode has its own display
  // word.
  EXPECT_EQ(next_sponsor_mode(SponsorMode::Skip), SponsorMode::Show);
  EXPECT_EQ(next_sponsor_mode(SponsorMode::Show), SponsorMode::Disabled);
  EXPECT_EQ(next_sponsor_mode(SponsorMode::Disabled), SponsorMode::Skip);
  EXPECT_EQ(sponsor_mode_word(SponsorMode::Skip), "Auto-skip");
  EXPECT_EQ(sponsor_mode_word(SponsorMode::Show), "Show");
  EXPECT_EQ(sponsor_mode_word(SponsorMode::Disabled), "Off");
}

}  // namespace
}  // namespace zuno::actions
