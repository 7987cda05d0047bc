/*
 * Pins failure_reason, which reduces a raw error text to the short reason shown on screen; each
 * table row gives a raw text and the exact reason expected.
 */
#include "src/api/failure_reason.h"

#include <gtest/gtest.h>

#include <string>

namespace zuno::api {
namespace {

// What reaches the screen of a failure: "No connection" when a host could not be resolved or reached, else
// the cause from the first line, without what the program and yt-dlp put in front of it.
TEST(FailureReason, ConnectionFailuresAndCleanedFirstLines) {
  struct Row {
    const char* name;
    std::string raw;
    std::string reason;
  };
  // 200 characters after the prefix: the reason keeps the first 160, capitalises the first one and
  // adds an ellipsis.
  const std::string long_cause(200, 'x');
  // The rows show the rules one by one. A read time-out keeps its own text rather than becoming
  // "No connection". Control characters such as a tab or an escape become spaces. The trailing
  // space after a bare prefix is trimmed and the prefix itself kept. Only the first line counts,
  // and an empty text gets a fixed reason.
  const std::vector<Row> rows = {
      {"HTTP client: host not resolved", "search: could not resolve host www.youtube.com", "No connection"},
      {"HTTP client: connect refused", "video details: could not connect to 127.0.0.1:9", "No connection"},
      {"HTTP client: connect time-out", "could not connect to example.org:443 within 10000 ms", "No connection"},
      {"yt-dlp offline",
       "yt-dlp failed: ERROR: [youtube:search] ytsearch20:cats: Unable to download API page: <urlopen error "
       "[Errno -3] Temporary failure in name resolution> (caused by TransportError)",
       "No connection"},
      {"yt-dlp newer wording",
       "yt-dlp failed: ERROR: Failed to resolve 'www.youtube.com' ([Errno -2] Name or service "
       "not known)",
       "No connection"},
      {"unreachable network", "yt-dlp failed: ERROR: [Errno 101] Network is unreachable", "No connection"},
      {"yt-dlp cause kept", "yt-dlp failed: ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you're not a bot",
       "Sign in to confirm you're not a bot"},
      {"operation with a quoted argument", "popular_search \"news\": HTTP status 429 from www.youtube.com",
       "HTTP status 429 from www.youtube.com"},
      {"only the first line", "yt-dlp failed safely: output too large\nsecond line", "Output too large"},
      {"a read time-out is not a lost connection", "search: timed out after 15000 ms", "Timed out after 15000 ms"},
      {"control characters", "boom\tbang\x1b[31m", "Boom bang [31m"},
      {"a prefix alone stays", "search: ", "Search:"},
      {"nothing at all", "", "The catalogue gave no reason"},
      {"long causes are cut", "search: " + long_cause, std::string(160, 'x').replace(0, 1, "X") + "\u2026"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(failure_reason(row.raw), row.reason);
  }
}

}  // namespace
}  // namespace zuno::api
