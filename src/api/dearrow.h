#pragma once
// DeArrow client: the community title and thumbnail of one video. The branding answer comes from the
// SponsorBlock API host; the thumbnail address points at DeArrow's own thumbnail host and is built here, never
// fetched. Blocking; called on the fetch worker with the community client of community_client.h.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/result.h"
#include "lib/http/client.h"

namespace zuno::api {

inline constexpr std::string_view DEARROW_API_BASE = "https://sponsor.ajay.app";
inline constexpr std::string_view DEARROW_THUMBNAIL_BASE = "https://dearrow-thumb.ajay.app";
// A locked entry outranks any vote count an unlocked one can realistically reach.
inline constexpr std::int64_t DEARROW_LOCK_BONUS = 1000000;

struct Branding {
  std::optional<std::string> title;
  std::optional<std::string> thumbnail_url;

  bool operator==(const Branding&) const = default;
};

// GET {api_base}/api/branding?videoID=... . A transport failure, an error status other than 404, an oversized
// body or a body that is not JSON is an error. A 404 (nothing known about the video, whatever its body) and an
// answer without usable entries are a success with neither title nor thumbnail.
Result<Branding> fetch_branding(const http::Client& client, std::string_view video_id,
                                std::string_view api_base = DEARROW_API_BASE,
                                std::string_view thumbnail_base = DEARROW_THUMBNAIL_BASE);

// The mapping of a 2xx body. Not JSON: an error; any JSON picks what it can. Entries marked "original" are
// never used; a locked entry scores its votes plus DEARROW_LOCK_BONUS; the highest score wins and the later
// entry wins a tie. The thumbnail is
// "{thumbnail_base}/api/v1/getThumbnail?videoID={id}&time={timestamp}" with the timestamp in its shortest
// decimal form (30, not 30.0).
Result<Branding> branding_from_json(std::string_view body, std::string_view video_id,
                                    std::string_view thumbnail_base = DEARROW_THUMBNAIL_BASE);

}  // namespace zuno::api
