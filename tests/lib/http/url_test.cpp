#include "lib/http/url.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zuno::http {
namespace {

TEST(PercentEncode, KeepsOnlyUnreservedBytes) {
  struct Case {
    std::string text;
    std::string encoded;
  };
  const std::vector<Case> cases = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"a&b=c", "a%26b%3Dc"},
      {"/path?q#frag", "%2Fpath%3Fq%23frag"},
      {"1+1%", "1%2B1%25"},
      {"caf\xC3\xA9 \xE2\x9C\x93", "caf%C3%A9%20%E2%9C%93"},
      {"[\"sponsor\",\"intro\"]", "%5B%22sponsor%22%2C%22intro%22%5D"},
      {std::string("nul\0byte", 8), "nul%00byte"},
      {"\xFF", "%FF"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percent_encode(c.text), c.encoded);
  }
}

TEST(BuildUrl, JoinsEncodedPairsOntoTheBase) {
  struct Case {
    std::string base;
    std::vector<QueryParam> params;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"https://h/votes", {}, "https://h/votes"},
      {"https://h/votes", {{"videoId", "abc"}}, "https://h/votes?videoId=abc"},
      {"https://h/api/skipSegments",
       {{"videoID", "a&b"}, {"categories", "[\"x\"]"}},
       "https://h/api/skipSegments?videoID=a%26b&categories=%5B%22x%22%5D"},
      {"https://h/p?fixed=1", {{"k", "v w"}}, "https://h/p?fixed=1&k=v%20w"},
      {"https://h/p?", {{"k", "v"}}, "https://h/p?k=v"},
      {"https://h/p?a=1&", {{"k", "v"}}, "https://h/p?a=1&k=v"},
      {"https://h/p", {{"a b", "="}, {"", ""}}, "https://h/p?a%20b=%3D&="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(build_url(c.base, c.params), c.url);
  }
}

}  // namespace
}  // namespace zuno::http
