#pragma once
// The readers behind zuno::innertube::Client: each turns the body of one answer of the video service's
// internal API into the plain types of lib/innertube/items.h. They know every page shape met so far, old and
// new side by side (videoRenderer and lockupViewModel items, comments as commentRenderer-free view models
// whose data sits in frameworkUpdates entities, channel headers as pageHeaderViewModel).
//
// A body that is not a JSON object (or nests deeper than MAX_JSON_DEPTH) is an error; anything missing or
// malformed inside one gives empty texts, absent values and false flags, never an error. Only
// parse_video_details fails on a well-formed answer: one without the video's primary information.

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/base/result.h"
#include "lib/innertube/items.h"

namespace zuno::innertube {

// Recorded answers nest about 40 levels; the cap keeps a hostile answer from exhausting the stack.
inline constexpr std::size_t MAX_JSON_DEPTH = 256;

Result<SearchResult> parse_search(std::string_view body);
// `requested_id` stands in when the answer does not name the video.
Result<VideoDetails> parse_video_details(std::string_view body, std::string_view requested_id);
Result<CommentsPage> parse_comments(std::string_view body);
// `requested_id` stands in when the answer does not name the channel.
Result<ChannelVideos> parse_channel_videos(std::string_view body, std::string_view requested_id);
// A continuation answer of a browse (appended items), or any browse page's first video list.
Result<VideoPage> parse_video_page(std::string_view body);
Result<Playlist> parse_playlist(std::string_view body, std::string_view requested_id);
Result<VideoPage> parse_trending(std::string_view body);

// The service's own message in an error answer ({"error": {"message": ...}}), cut to 200 characters with
// control characters made spaces; empty when there is none.
std::string service_error_message(std::string_view body);

}  // namespace zuno::innertube
