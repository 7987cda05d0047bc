#pragma once
// SponsorBlock client: the skip segments of one video, every category at once (the settings decide later what
// is skipped or shown). Blocking; called on the fetch worker with the community client of community_client.h.

#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "lib/http/client.h"
#include "src/model/records.h"

namespace zuno::api {

inline constexpr std::string_view SPONSORBLOCK_API_BASE = "https://sponsor.ajay.app";

// The "categories" query value: the JSON array of all eight keys in category order.
std::string sponsorblock_categories_json();

// GET {base}/api/skipSegments?videoID=...&categories=[...]. A 404 means the video has no segments and gives
// an empty list; a transport failure, any other error status, an oversized body or a body that is not JSON is
// an error. Segments come sorted by start time (stable).
Result<std::vector<model::Segment>> fetch_skip_segments(const http::Client& client, std::string_view video_id,
                                                        std::string_view base_url = SPONSORBLOCK_API_BASE);

// The mapping of a 2xx body. Not JSON: an error. Any other shape never fails: a body that is not an array
// gives an empty list; elements with an unknown category or without a "segment" array are skipped; a missing
// start is 0, a missing end the start, missing votes 0.
Result<std::vector<model::Segment>> skip_segments_from_json(std::string_view body);

}  // namespace zuno::api
