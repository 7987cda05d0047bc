#pragma once
// Turning yt-dlp's output into catalogue records: the JSON listings that "-J --flat-playlist" prints, and the
// TAB-separated JSON fields that "--print" prints for one video or one chosen stream.
//
// A missing or malformed field never fails a mapping: texts become empty, counts 0, flags false, and a creator
// named by anything but a channel id or handle (model::is_channel_reference) is read as not named. yt-dlp
// prints a field it does not have as "NA" (as the JSON string "NA" under the %(...)j conversion), so a printed
// "NA" is read as an absent value, like JSON null.
//
// Pure functions of their input, callable from any thread. "Today" is passed in as a day number (whole days
// since 1970-01-01, UTC) so that relative dates do not depend on when a test runs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "src/api/catalog_backend.h"
#include "src/model/records.h"

namespace zuno::backend::ytdlp {

// The fields printed for one video, in this order.
inline constexpr std::array<std::string_view, 11> VIDEO_FIELDS = {
    "id",         "title",    "channel",     "channel_id",  "uploader_id", "view_count",
    "like_count", "duration", "upload_date", "description", "is_live"};
// The fields printed for the chosen stream, in this order.
inline constexpr std::array<std::string_view, 9> STREAM_FIELDS = {
    "url", "width", "height", "fps", "format_note", "resolution", "ext", "vcodec", "acodec"};

// Deepest nesting of arrays and objects read from yt-dlp's output; its listings nest a handful of levels. Deeper
// text is refused before parsing, since every level costs the parser memory and time.
inline constexpr std::size_t MAX_JSON_DEPTH = 256;

// The --print template of a field list: each field as "%(field)j", joined by one TAB.
std::string print_template(std::span<const std::string_view> fields);

// The first line of printed output (without its line feed and a carriage return before it), split at TAB;
// part i is read as JSON for field i. A missing part, a part that is not JSON and a part that reads as the
// placeholder "NA" all give null, and so does a part nested deeper than MAX_JSON_DEPTH. The result is an object from
// field name to value.
nlohmann::json parse_printed_fields(std::string_view output, std::span<const std::string_view> fields);

// Whole days since 1970-01-01 of a date of the proleptic Gregorian calendar (negative before it).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
// Today's day number from the system clock, in UTC; 0 when the clock is before 1970.
std::int64_t today_day_number();

// The published text of an "upload_date" of eight digits (YYYYMMDD): "today", "1 day ago", "3 weeks ago",
// "5 months ago", or "Mar 5, 2024" for a date a year or more ago or in the future. Any other text is kept.
std::string relative_upload_date(std::string_view upload_date, std::int64_t today);

// The "url" of the best element of a "thumbnails" array: the highest preference + width x height (negative
// counts as 0), a later element winning a tie, elements without a URL ignored; empty when there is none.
std::string best_ytdlp_thumbnail(const nlohmann::json& thumbnails);
// The URL of the widest roughly square element of a "thumbnails" array (a later element winning a tie);
// empty when there is none.
std::string pick_channel_avatar(const nlohmann::json& thumbnails);
// The URL of the widest element at least three times as wide as high; empty when there is none.
std::string pick_channel_banner(const nlohmann::json& thumbnails);

// One listing entry or one printed video as a Video of the given category.
model::Video map_ytdlp_entry(const nlohmann::json& entry, std::string_view category, std::int64_t today);
// The "entries" array of a listing; an entry whose id is not a video id (model::is_site_id) is skipped. Empty
// when there is no such array.
std::vector<model::Video> map_ytdlp_entries(const nlohmann::json& listing, std::string_view category,
                                            std::int64_t today);

// A channel listing as a channel page; its uploads carry the channel's id and, where they name no creator
// of their own, its name. `requested` (the channel asked for) stands in for an id the listing does not give,
// when it is a channel id or handle.
api::ChannelPage map_ytdlp_channel(const nlohmann::json& listing, std::string_view requested, std::int64_t today);
// A playlist listing as a playlist record with its entries; `requested_id` stands in for a missing "id".
api::PlaylistPage map_ytdlp_playlist(const nlohmann::json& listing, std::string_view requested_id, std::int64_t today);
// The printed stream fields as a playable stream; fails when there is no URL or when the media engine must not
// be given it (http::is_stream_url).
api::BackendOutcome<api::ResolvedStream> map_ytdlp_stream(const nlohmann::json& fields, std::string_view video_id);

}  // namespace zuno::backend::ytdlp
