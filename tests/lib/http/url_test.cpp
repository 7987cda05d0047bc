/*
 * Checks the URL helpers with tables of inputs and expected outputs. percent_encode escapes bytes,
 * build_url appends encoded query pairs to a base, and is_stream_url decides which outside
 * addresses may be played. Each row runs under SCOPED_TRACE, so a failing row names its input.
 */
#include "lib/http/url.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zuno::http {
namespace {

// The rows expect every byte outside A–Z, a–z, 0–9 and -._~ to become %XX with uppercase hex
// digits. This includes a space (%20, never +), a NUL inside the string and bytes above 0x7F. A
// multibyte UTF-8 sequence becomes one escape per byte, for example the four-byte run in the
// accented row becomes four %XX groups.
TEST(PercentEncode, KeepsOnlyUnreservedBytes) {
  struct Case {
    std::string text;
    std::string encoded;
  };
  // The NUL row builds its string with an explicit length of 8, because a literal alone would end
  // at the NUL and never reach the encoder.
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

// With no params the base comes back unchanged. Otherwise the pairs follow a ? in their given
// order, joined by &. A base that already has a query gets & instead. A base already ending in ?
// or & gets no second separator. Names and values are both encoded, so the pair ("a b", "=")
// becomes a%20b=%3D, and an empty pair still gives a lone "=".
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

// Stream addresses from outside: only https, or plain http to the loopback address where tests serve clips;
// a port past 65535 (or 0) is no port, and the address is refused rather than handed to the media engine.
TEST(StreamUrl, OnlyHttpsOrLoopbackHttpWithinItsLength) {
  struct Case {
    std::string url;
    bool accepted;
  };
  // The string is MAX_STREAM_URL_BYTES plus the length of its prefix. Its first
  // MAX_STREAM_URL_BYTES bytes sit exactly at the limit and must pass, while the whole string is
  // past the limit and must be refused.
  const std::string long_https = "https://rr1.example/videoplayback?sig=" + std::string(MAX_STREAM_URL_BYTES, 'a');
  const std::vector<Case> cases = {
      {"https://rr3---sn-4g5e6nsz.googlevideo.com/videoplayback?expire=1&itag=22", true},
      {"HTTPS://Example.COM/a", true},
      {"https://host", true},
      {"https://host:8443/a", true},
      {"http://127.0.0.1:8080/clip.webm", true},
      {"http://127.0.0.1/clip.webm", true},
      {"http://127.0.0.1", true},
      {"HTTP://127.0.0.1:9/a", true},
      {long_https.substr(0, MAX_STREAM_URL_BYTES), true},
      {long_https, false},
      {"x", false},
      {"", false},
      {"http://rr1.example/videoplayback", false},
      {"http://localhost/clip", false},
      {"http://127.0.0.1.example/clip", false},
      {"http://127.0.0.1:80@example/clip", false},
      {"http://example@127.0.0.1/clip", false},
      {"http://127.0.0.1:/clip", false},
      {"http://127.0.0.1:123456/clip", false},
      {"http://127.0.0.1:99999/x", false},
      {"http://127.0.0.1:65536/x", false},
      {"http://127.0.0.1:0/x", false},
      {"http://127.0.0.1:00000/x", false},
      // A port is at most five digits, even when the number it spells is one.
      {"http://127.0.0.1:08080/x", true},
      {"http://127.0.0.1:008080/x", false},
      {"https://host:000443/a", false},
      {"http://127.0.0.1:65535/x", true},
      {"http://127.0.0.1:1/x", true},
      {"https://host:99999/x", false},
      {"https://host:0/x", false},
      {"https://host:443x/a", false},
      {"https://host:/a", false},
      {"https://host:65535/a", true},
      {"https://[::1]:443/a", true},
      {"https://[::1]/a", true},
      {"https://[::1]:70000/a", false},
      {"https://[::1/a", false},
      {"http://127.0.0.10/clip", false},
      {"file:///dev/video0", false},
      {"file:///etc/passwd", false},
      {"/dev/dri/card0", false},
      {"v4l2:///dev/video0", false},
      {"rtsp://127.0.0.1/stream", false},
      {"data:video/webm;base64,GkXfow==", false},
      {"https://", false},
      {"https:///path", false},
      {"https://:443/path", false},
      {"https://user@/path", false},
      {"https:/host/path", false},
      {"https://host/a b", false},
      {"https://host/a\nb", false},
      {std::string("https://host/a\0b", 16), false},
      {" https://host/a", false},
  };
  for (const Case& c : cases) {
    // The trace is cut to 80 bytes so that the long row does not flood the failure output.
    SCOPED_TRACE(c.url.substr(0, 80));
    EXPECT_EQ(is_stream_url(c.url), c.accepted);
  }
}

}  // namespace
}  // namespace zuno::http
