/*
 * Checks the text form of an action address, a resource id and an action id joined by one '#',
 * where a '%' or '#' inside either id is written as %25 or %23 so that any id survives the round
 * trip. Decoding refuses text that has no separator, more than one, or a '%' that is not followed
 * by exactly 23 or 25.
 */
#include "platform/vesk_actions/action_address.h"

#include <gtest/gtest.h>

namespace vesk_actions {
namespace {

TEST(ActionAddress, EncodesAndDecodesAnyIds) {
  struct Row {
    ActionAddress address;
    std::string text;
  };
  // Only '#' and '%' are rewritten: NUL bytes, control bytes, non-ASCII letters and characters
  // such as '/?&=' pass through unchanged. For example, "100%" becomes "100%25", and "%23" becomes
  // "%2523", which decodes back to "%23" rather than to '#'.
  const std::vector<Row> rows = {
      {{"zuno.search-result:video:abc", "open"}, "zuno.search-result:video:abc#open"},
      {{"zuno.comment:vid#00ff00ff00ff00ff", "like"}, "zuno.comment:vid%2300ff00ff00ff00ff#like"},
      {{"100%", "a#b"}, "100%25#a%23b"},
      {{"%23", "%25"}, "%2523#%2525"},  // escapes in an id are escaped themselves
      {{"", ""}, "#"},
      {{"##", "%%"}, "%23%23#%25%25"},
      {{"ünï cödé/?&=", "ação"}, "ünï cödé/?&=#ação"},
      {{std::string("nul\0byte", 8), "\x1f"}, std::string("nul\0byte", 8) + "#\x1f"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.address.encode(), row.text);
    zuno::Result<ActionAddress> decoded = ActionAddress::decode(row.text);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ(*decoded, row.address);
  }
}

TEST(ActionAddress, RefusesMalformedText) {
  struct Row {
    std::string text;
    std::string error;
  };
  // A '%' with fewer than two characters before the separator or the end is incomplete. Two
  // characters other than 23 or 25 are unknown, including "41", lowercase "2f", and "%2" after a
  // second '%'.
  const std::vector<Row> rows = {
      {"", "action address has no separator"},
      {"zuno.app", "action address has no separator"},
      {"a#b#c", "action address has more than one separator"},
      {"a%#b", "action address has an incomplete escape"},
      {"a#b%2", "action address has an incomplete escape"},
      {"a%41#b", "action address has an unknown escape"},
      {"a#%2f", "action address has an unknown escape"},
      {"a#%%23", "action address has an unknown escape"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    zuno::Result<ActionAddress> decoded = ActionAddress::decode(row.text);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().message(), row.error);
  }
}

}  // namespace
}  // namespace vesk_actions
