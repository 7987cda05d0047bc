#pragma once
// Return YouTube Dislike client: the dislike count of one video. Blocking; called on the fetch worker with the
// community client of community_client.h.

#include <cstdint>
#include <string_view>

#include "lib/base/result.h"
#include "lib/http/client.h"

namespace zuno::api {

inline constexpr std::string_view RETURN_DISLIKE_API_BASE = "https://returnyoutubedislikeapi.com";

// GET {base}/votes?videoId=... . A transport failure, an error status, an oversized body or a body that is not
// JSON is an error, and so is an answer whose "dislikes" is not a whole non-negative number.
Result<std::uint64_t> fetch_dislikes(const http::Client& client, std::string_view video_id,
                                     std::string_view base_url = RETURN_DISLIKE_API_BASE);

// The mapping of a 2xx body: "dislikes" as a whole number from 0 up, else "no dislikes field in RYD response".
Result<std::uint64_t> dislikes_from_json(std::string_view body);

}  // namespace zuno::api
