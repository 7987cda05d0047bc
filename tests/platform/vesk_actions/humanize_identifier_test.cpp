/*
 * Tests humanize_identifier, which turns an identifier into a sentence-case title: it splits at
 * case changes and at underscores, hyphens and spaces, keeps runs of capitals such as acronyms
 * whole, lowercases every later word and capitalizes the first. Also tests action_title, which
 * takes the single variant name from an externally tagged JSON form and humanizes it, falling back
 * to "Update".
 */
#include "platform/vesk_actions/humanize_identifier.h"

#include <gtest/gtest.h>

namespace vesk_actions {
namespace {

TEST(HumanizeIdentifier, MakesTitlesOfIdentifiers) {
  struct Row {
    std::string identifier;
    std::string title;
  };
  // An acronym run ends before the capital that starts the next word ("HTTPServer" gives "HTTP
  // server"); a digit stays with the word before it; repeated or edge separators leave no empty
  // words; a non-ASCII capital starts a word too.
  const std::vector<Row> rows = {
      {"SetVideoLiked", "Set video liked"},
      {"CyclePreferredQuality", "Cycle preferred quality"},
      {"LegacyMigrationComplete", "Legacy migration complete"},
      {"HTTPServerError", "HTTP server error"},
      {"OpenURL", "Open URL"},
      {"SetVideo2Liked", "Set video2 liked"},
      {"clear_all_history", "Clear all history"},
      {"play-pause", "Play pause"},
      {"already spaced  words", "Already spaced words"},
      {"X", "X"},
      {"_Leading__Separators_", "Leading separators"},
      {"ÜberAction", "Über action"},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.identifier);
    EXPECT_EQ(humanize_identifier(row.identifier), row.title);
  }
}

TEST(ActionTitle, TakesTheVariantNameOfTheJsonForm) {
  struct Row {
    std::string json;
    std::string title;
  };
  // Only a non-empty JSON string or an object with exactly one key names a variant; more keys, no
  // key, an array, a number, an empty string or invalid JSON all give "Update".
  const std::vector<Row> rows = {
      {R"({"SetVideoLiked":{"video_id":"a","liked":true}})", "Set video liked"},
      {R"("CyclePreferredQuality")", "Cycle preferred quality"},
      {R"({"CyclePreferredQuality":null})", "Cycle preferred quality"},
      {R"({"A":1,"B":2})", "Update"},
      {R"({})", "Update"},
      {R"([1,2])", "Update"},
      {R"(42)", "Update"},
      {R"("")", "Update"},
      {"not json", "Update"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    EXPECT_EQ(action_title(row.json), row.title);
  }
}

}  // namespace
}  // namespace vesk_actions
