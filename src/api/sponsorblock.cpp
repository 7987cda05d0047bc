/*
 * Fetches and maps SponsorBlock skip segments. fetch_skip_segments builds the skipSegments URL
 * with the video id and the category filter from sponsorblock_categories_json. It reads the answer
 * through get_bounded under COMMUNITY_MAX_BODY_BYTES and treats a 404 as an empty list. Any other
 * error status becomes an error before skip_segments_from_json reads the body. The mapping skips
 * elements it cannot use, fills missing numbers with defaults and sorts the result by start time.
 */
#include "src/api/sponsorblock.h"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/http/url.h"
#include "src/api/community_categories.h"
#include "src/api/community_client.h"
#include "src/api/service_json.h"

namespace zuno::api {

std::string sponsorblock_categories_json() {
  nlohmann::json keys = nlohmann::json::array();
  // The array follows the order of model::SPONSOR_CATEGORY_KEYS.
  for (const std::string_view key : model::SPONSOR_CATEGORY_KEYS) keys.push_back(std::string(key));
  try {
    // dump throws for a string that is not valid UTF-8; the fallback "[]" then sends an empty
    // category list.
    return keys.dump();
  } catch (const nlohmann::json::exception&) {
    return "[]";
  }
}

Result<std::vector<model::Segment>> skip_segments_from_json(std::string_view body) {
  nlohmann::json root = ZUNO_TRY(detail::parse_json(body));
  std::vector<model::Segment> segments;
  // A JSON body of another shape, such as an object, is an empty answer rather than an error.
  if (!root.is_array()) return segments;
  for (const nlohmann::json& element : root) {
    const nlohmann::json* category_text = detail::member(element, "category");
    if (category_text == nullptr || !category_text->is_string()) continue;
    // Text that parse_category_key does not know gives no category, and the element is skipped.
    std::optional<model::SponsorCategory> category = parse_category_key(category_text->get_ref<const std::string&>());
    if (!category) continue;
    const nlohmann::json* range = detail::member(element, "segment");
    if (range == nullptr || !range->is_array()) continue;
    model::Segment segment;
    segment.category = *category;
    // A one-element range [12.5] gives start 12.5 and end 12.5; an empty range gives 0 and 0.
    const nlohmann::json* first = !range->empty() ? &(*range)[0] : nullptr;
    const nlohmann::json* second = range->size() > 1 ? &(*range)[1] : nullptr;
    segment.start = detail::as_f64(first).value_or(0.0);
    segment.end = detail::as_f64(second).value_or(segment.start);
    // Only integers count: a vote count written as 2.0 is not an integer to as_i64 and becomes 0.
    segment.votes = detail::as_i64(detail::member(element, "votes")).value_or(0);
    segments.push_back(segment);
  }
  // Stable, so segments with the same start keep the order the service sent them in.
  std::stable_sort(segments.begin(), segments.end(),
                   [](const model::Segment& a, const model::Segment& b) { return a.start < b.start; });
  return segments;
}

Result<std::vector<model::Segment>> fetch_skip_segments(const http::Client& client, std::string_view video_id,
                                                        std::string_view base_url) {
  std::string url =
      http::build_url(std::string(base_url) + "/api/skipSegments",
                      {{"videoID", std::string(video_id)}, {"categories", sponsorblock_categories_json()}});
  http::Response response = ZUNO_TRY(detail::get_bounded(client, url, COMMUNITY_MAX_BODY_BYTES));
  // The service answers 404 for a video nobody has submitted segments for.
  if (response.status == 404) return std::vector<model::Segment>{};
  // The 404 case is handled above, so here every other non-success status becomes an error.
  response = ZUNO_TRY(http::error_for_status(std::move(response)));
  return skip_segments_from_json(response.body);
}

}  // namespace zuno::api
