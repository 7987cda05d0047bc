#pragma once
// zuno::innertube::Client: a small client of the video service's internal JSON API (the one its own web pages
// call under /youtubei/v1/). It asks as the service's desktop web client in English for the United States,
// and turns the answers into the plain types of lib/innertube/items.h.
//
// Every call is one POST of a JSON body built with a JSON library (outside values such as queries, ids and
// continuation tokens are escaped there, never pasted into text), with the headers the service expects of its
// web client and a consent cookie that keeps the cookie-consent interstitial away. The base address is an
// option, so tests can point a client at a local server. An answer with a status of 500 or more, and a
// request that timed out, are tried again up to `retries` times after a growing pause; other failures and
// statuses come back at once. Bodies are bounded by `max_body_bytes` (8 MiB by default: the largest recorded
// answers are about 0.5 MiB). Nothing is cached and no file is written.
//
// Failures are errors with a short sentence: the HTTP layer's transport sentences ("timed out after 20000
// ms"), "HTTP status 400 from www.youtube.com: Request contains an invalid argument." (the service's own
// message when it gave one), "the answer is not valid JSON", "the video is unavailable". Missing or
// unreadable fields inside an answer never fail a call: they come out empty, absent or false.
//
// Threads: a Client is an immutable set of options; its calls may run on several threads at once, and each
// blocks its thread until the answer is read.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "lib/base/result.h"
#include "lib/http/client.h"
#include "lib/innertube/items.h"

namespace zuno::innertube {

// The version of the service's web client that requests claim to be. The service accepts older versions
// for a long time but may one day refuse them (HTTP 400) or answer in older page shapes. To update it, open
// the video site in a desktop browser, open the developer tools' network view, and copy the value of the
// "X-YouTube-Client-Version" header of any request to /youtubei/v1/ (the page source also holds it as
// "INNERTUBE_CLIENT_VERSION"); its form is "2.YYYYMMDD.NN.NN". Then run this library's tests.
inline constexpr std::string_view CLIENT_VERSION = "2.20260603.05.00";
// The web client's number, sent as X-YouTube-Client-Name.
inline constexpr std::string_view CLIENT_NAME_NUMBER = "1";
inline constexpr std::string_view CLIENT_NAME = "WEB";
inline constexpr std::string_view LANGUAGE = "en";
inline constexpr std::string_view REGION = "US";

inline constexpr std::string_view DEFAULT_BASE_URL = "https://www.youtube.com/youtubei/v1";
// The site's origin: sent as Origin, and put before the site's own links when texts are rendered.
inline constexpr std::string_view SITE_ORIGIN = "https://www.youtube.com";
// A current desktop browser; the service answers other agents with other page shapes.
inline constexpr std::string_view BROWSER_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:140.0) Gecko/20100101 Firefox/140.0";
// "Reject all" in the service's cookie consent; without a consent cookie European visitors get an
// interstitial page instead of data.
inline constexpr std::string_view CONSENT_COOKIE = "SOCS=CAI";
inline constexpr std::size_t MAX_BODY_BYTES = 8 * 1024 * 1024;

// The search filter of "sort by view count, videos only".
inline constexpr std::string_view SEARCH_PARAMS_VIDEOS_BY_VIEWS = "CAMSAhAB";

struct ClientOptions {
  // The API root without a trailing slash; an endpoint name and "?prettyPrint=false" are appended.
  std::string base_url = std::string(DEFAULT_BASE_URL);
  // Per attempt.
  std::chrono::milliseconds timeout{20000};
  std::chrono::milliseconds connect_timeout{10000};
  std::size_t max_body_bytes = MAX_BODY_BYTES;
  // Further attempts after a server error (status 500 and up) or a time-out.
  int retries = 2;
  // Pause before the first retry; the n-th retry waits n times as long.
  std::chrono::milliseconds retry_delay{500};
};

class Client {
 public:
  explicit Client(ClientOptions options = {});

  const ClientOptions& options() const { return m_options; }

  // One page of search results; `params` is an encoded search filter (empty: none). The shelves the service
  // mixes into the results ("People also watched", local picks) and shorts are left out.
  Result<SearchResult> search(std::string_view query, std::string_view params = {}) const;
  // The watch page's data (endpoint "next"): details, recommended videos, the comments token.
  Result<VideoDetails> video_details(std::string_view video_id) const;
  // One page of comments from a token of VideoDetails or of a previous page.
  Result<CommentsPage> comments(std::string_view continuation) const;
  // The videos tab of a channel ("UC..." id).
  Result<ChannelVideos> channel_videos(std::string_view channel_id) const;
  // The next page of a video list from its token (a channel's videos, a playlist's entries).
  Result<VideoPage> video_continuation(std::string_view continuation) const;
  // A playlist and its first page of entries.
  Result<Playlist> playlist(std::string_view playlist_id) const;
  // The trending page's videos. The service withdrew this page in 2025; it now answers HTTP 400.
  Result<VideoPage> trending() const;

 private:
  // POSTs the JSON text to the endpoint, with retries; the body of a successful (2xx) answer.
  Result<std::string> call(std::string_view endpoint, const std::string& body) const;

  ClientOptions m_options;
  http::Client m_http;
};

}  // namespace zuno::innertube
