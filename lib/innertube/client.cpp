/*
 * Builds the JSON bodies of the service's API calls and sends them through one http::Client,
 * retrying when that helps. Each public method wraps its own members with the shared context
 * through request_body, posts them to an endpoint through call, and hands the 2xx body to the
 * matching parser. In this file, call is the only code that reaches the network. It retries
 * time-outs and 5xx answers after a linearly growing pause, and turns other statuses into one
 * sentence that carries the service's own message when there is one. The only state is the options
 * and the HTTP client, both fixed at construction.
 */
#include "lib/innertube/client.h"

#include <exception>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lib/innertube/response_parser.h"

namespace zuno::innertube {

namespace {

using Json = nlohmann::json;

// The user agent always comes from BROWSER_USER_AGENT, never from the options, and redirects keep
// the HTTP layer's default of being followed.
http::ClientOptions http_options(const ClientOptions& options) {
  http::ClientOptions http;
  http.user_agent = std::string(BROWSER_USER_AGENT);
  http.timeout = options.timeout;
  http.connect_timeout = options.connect_timeout;
  http.max_body_bytes = options.max_body_bytes;
  return http;
}

// What the web client says about itself in every request.
Json context() {
  return Json{
      {"client",
       {{"clientName", CLIENT_NAME},
        {"clientVersion", CLIENT_VERSION},
        {"hl", LANGUAGE},
        {"gl", REGION},
        {"platform", "DESKTOP"},
        {"utcOffsetMinutes", 0}}},
      {"user", {{"lockedSafetyMode", false}}},
      {"request", {{"useSsl", true}}},
  };
}

// A request body: the context and the call's own members. Outside texts are escaped by the JSON writer;
// invalid UTF-8 in them becomes U+FFFD instead of failing.
Result<std::string> request_body(Json members) {
  try {
    // Set after the caller's members, so a member named "context" would be overwritten.
    members["context"] = context();
    return members.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return fail(fmt::format("could not build the request: {}", e.what()));
  }
}

}  // namespace

// m_options is declared before m_http, so it is built first and http_options can read it.
// Reversing that member order would make http_options read an unbuilt m_options.
Client::Client(ClientOptions options) : m_options(std::move(options)), m_http(http_options(m_options)) {}

Result<std::string> Client::call(std::string_view endpoint, const std::string& body) const {
  const std::string url = fmt::format("{}/{}?prettyPrint=false", m_options.base_url, endpoint);
  http::RequestOptions request;
  request.headers = {
      {"X-YouTube-Client-Name", std::string(CLIENT_NAME_NUMBER)},
      {"X-YouTube-Client-Version", std::string(CLIENT_VERSION)},
      {"Origin", std::string(SITE_ORIGIN)},
      {"Accept-Language", "en-US,en;q=0.9"},
      {"Cookie", std::string(CONSENT_COOKIE)},
  };
  // A negative retries count acts as zero, so the loop always makes at least one attempt.
  const int retries = std::max(0, m_options.retries);
  for (int attempt = 0;; ++attempt) {
    // The pauses grow linearly: with the default 500 ms, the second attempt waits 500 ms and the
    // third waits 1000 ms.
    if (attempt > 0) std::this_thread::sleep_for(m_options.retry_delay * attempt);
    Result<http::Response> response = m_http.post(url, body, "application/json", request);
    // With retries 2, attempts 0 and 1 may be retried, and attempt 2 returns whatever it got.
    const bool last = attempt >= retries;
    if (!response.has_value()) {
      if (!last && http::is_timeout(response.error())) continue;
      return fail(response.error());
    }
    // On the last attempt a 5xx is not retried; it falls through to the error path below and so
    // keeps the service's message.
    if (response->status >= 500 && !last) continue;
    if (response->status >= 200 && response->status <= 299) return std::move(response->body);

    // Read before the response is moved into error_for_status, which takes the body with it.
    const std::string message = service_error_message(response->body);
    Result<http::Response> checked = http::error_for_status(std::move(*response));
    // A status that is neither 2xx nor 400 to 599, such as a 3xx, passes error_for_status
    // unchanged and gets its own sentence here.
    std::string text =
        checked.has_value() ? fmt::format("unexpected HTTP status {}", checked->status) : checked.error().message();
    if (!message.empty()) text += ": " + message;
    return fail(std::move(text));
  }
}

Result<SearchResult> Client::search(std::string_view query, std::string_view params) const {
  Json members{{"query", query}};
  // An empty filter leaves "params" out of the body rather than sending an empty string.
  if (!params.empty()) members["params"] = params;
  const std::string body = ZUNO_TRY(request_body(std::move(members)));
  const std::string answer = ZUNO_TRY(call("search", body));
  return parse_search(answer);
}

Result<VideoDetails> Client::video_details(std::string_view video_id) const {
  const std::string body =
      ZUNO_TRY(request_body(Json{{"videoId", video_id}, {"contentCheckOk", true}, {"racyCheckOk", true}}));
  const std::string answer = ZUNO_TRY(call("next", body));
  return parse_video_details(answer, video_id);
}

Result<CommentsPage> Client::comments(std::string_view continuation) const {
  const std::string body = ZUNO_TRY(request_body(Json{{"continuation", continuation}}));
  const std::string answer = ZUNO_TRY(call("next", body));
  return parse_comments(answer);
}

Result<ChannelVideos> Client::channel_videos(std::string_view channel_id) const {
  // "EgZ2aWRlb3PyBgQKAjoA" selects the Videos tab.
  const std::string body = ZUNO_TRY(request_body(Json{{"browseId", channel_id}, {"params", "EgZ2aWRlb3PyBgQKAjoA"}}));
  const std::string answer = ZUNO_TRY(call("browse", body));
  return parse_channel_videos(answer, channel_id);
}

Result<VideoPage> Client::video_continuation(std::string_view continuation) const {
  const std::string body = ZUNO_TRY(request_body(Json{{"continuation", continuation}}));
  const std::string answer = ZUNO_TRY(call("browse", body));
  return parse_video_page(answer);
}

Result<Playlist> Client::playlist(std::string_view playlist_id) const {
  // A playlist is browsed under its id with "VL" in front, so "PLabc" is sent as "VLPLabc".
  const std::string body = ZUNO_TRY(request_body(Json{{"browseId", "VL" + std::string(playlist_id)}}));
  const std::string answer = ZUNO_TRY(call("browse", body));
  return parse_playlist(answer, playlist_id);
}

Result<VideoPage> Client::trending() const {
  const std::string body = ZUNO_TRY(request_body(Json{{"browseId", "FEtrending"}}));
  const std::string answer = ZUNO_TRY(call("browse", body));
  return parse_trending(answer);
}

}  // namespace zuno::innertube
