/*
 * Asks the Return YouTube Dislike service for one video's dislike count: fetch_dislikes makes the
 * bounded GET and checks the status, then dislikes_from_json reads the count from the JSON body.
 */
#include "src/api/return_dislike.h"

#include <string>

#include <nlohmann/json.hpp>

#include "lib/http/url.h"
#include "src/api/community_client.h"
#include "src/api/service_json.h"

namespace zuno::api {

Result<std::uint64_t> dislikes_from_json(std::string_view body) {
  nlohmann::json root = ZUNO_TRY(detail::parse_json(body));
  // A missing field and a value that is not a whole number from 0 up end alike, with InvalidData.
  std::optional<std::uint64_t> dislikes = detail::as_u64(detail::member(root, "dislikes"));
  if (!dislikes) return fail("no dislikes field in RYD response", ErrorKind::InvalidData);
  return *dislikes;
}

Result<std::uint64_t> fetch_dislikes(const http::Client& client, std::string_view video_id, std::string_view base_url) {
  std::string url = http::build_url(std::string(base_url) + "/votes", {{"videoId", std::string(video_id)}});
  http::Response response = ZUNO_TRY(detail::get_bounded(client, url, COMMUNITY_MAX_BODY_BYTES));
  // An error status fails here, before parsing, so an error page's body is never read as a count.
  response = ZUNO_TRY(http::error_for_status(std::move(response)));
  return dislikes_from_json(response.body);
}

}  // namespace zuno::api
