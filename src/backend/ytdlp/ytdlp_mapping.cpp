/*
 * Maps yt-dlp's output onto catalogue records, reading every field leniently so that an absent or
 * mistyped field gives an empty text, 0 or false instead of a failure. print_template builds the
 * --print argument, and parse_printed_fields turns the printed line back into a JSON object keyed
 * by field name, so the same readers serve both printed fields and -J listings. map_ytdlp_entries
 * underlies the channel and playlist mappings. Dates go through day numbers: days_from_civil and
 * today_day_number feed relative_upload_date. Thumbnails are picked by score for videos and by
 * shape for channel avatars and banners.
 */
#include "src/backend/ytdlp/ytdlp_mapping.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "lib/base/json_depth.h"
#include "lib/base/numeric.h"
#include "lib/http/url.h"
#include "src/model/links.h"

namespace zuno::backend::ytdlp {

namespace {

using nlohmann::json;

// What yt-dlp prints in place of a field it does not have.
constexpr std::string_view NA_PLACEHOLDER = "NA";
// The creator name given to an entry that names none; map_ytdlp_channel treats this value as
// absent and puts the channel's own name in its place.
constexpr std::string_view UNKNOWN_CHANNEL = "Unknown";
// Indexed by month - 1, so the month must be 1 to 12; relative_upload_date checks this before it
// calls absolute_date.
constexpr std::array<std::string_view, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Every reader starts here, so an entry that is not an object (a string inside "entries", say)
// reads as having no fields at all.
const json* field(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The value when it is a string, else empty.
std::string text(const json& object, std::string_view key) {
  const json* value = field(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// The first of the named texts that is not empty, else empty.
std::string first_text(const json& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    std::string value = text(object, key);
    if (!value.empty()) return value;
  }
  return {};
}

// The first of the named texts that names a creator (model::is_channel_reference), else empty: a text of
// another shape is read as absent.
std::string first_channel_reference(const json& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    // An empty result means the text was absent or not a channel reference, and the next key is
    // tried.
    std::string value = model::kept_channel_reference(text(object, key));
    if (!value.empty()) return value;
  }
  return {};
}

// The value when it is a non-negative integer, else none.
std::optional<std::uint64_t> count_if_present(const json& object, std::string_view key) {
  // Only JSON integers count: -5 and a float such as 3.0 both give none.
  const json* value = field(object, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const auto signed_value = value->get<std::int64_t>();
    if (signed_value >= 0) return static_cast<std::uint64_t>(signed_value);
  }
  return std::nullopt;
}

// An absent or unusable count reads as 0.
std::uint64_t count(const json& object, std::string_view key) { return count_if_present(object, key).value_or(0); }

// Clamped rather than truncated: 5000000000 becomes 4294967295.
std::uint32_t count32(const json& object, std::string_view key) {
  const std::uint64_t value = count(object, key);
  return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                           : static_cast<std::uint32_t>(value);
}

// The value as a floating-point number, else 0.
double number(const json& object, std::string_view key) {
  const json* value = field(object, key);
  return value != nullptr && value->is_number() ? value->get<double>() : 0.0;
}

// True only for a JSON boolean true; the string "true" and the number 1 both read as false.
bool flag(const json& object, std::string_view key) {
  const json* value = field(object, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// For example, 2560x423 is a banner (423 <= 853), while 1920x1080 is not (1080 > 640).
bool is_banner_shaped(std::uint64_t width, std::uint64_t height) {
  // width / height >= 3, exactly: for whole numbers h <= floor(w / 3) holds just when 3h <= w.
  return height != 0 && height <= width / 3;
}

// The sides may differ by up to a quarter of the width, and by at least 1: 900x800 passes (100 <=
// 225), 176x88 fails (88 > 44), and 3x2 passes because 3 / 4 = 0 is raised to 1.
bool is_avatar_shaped(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return false;
  const std::uint64_t difference = width > height ? width - height : height - width;
  return difference <= std::max<std::uint64_t>(width / 4, 1);
}

// The URL of the widest element of the shape (a later one winning a tie); elements without a URL are passed
// over, since they could not be shown.
template <typename Shape>
std::string widest_shaped(const json& thumbnails, Shape shaped) {
  if (!thumbnails.is_array()) return {};
  std::string best;
  std::uint64_t best_width = 0;
  bool found = false;
  for (const json& element : thumbnails) {
    std::string url = text(element, "url");
    if (url.empty()) continue;
    const std::uint64_t width = count(element, "width");
    if (!shaped(width, count(element, "height"))) continue;
    // The ">=" hands a tie in width to the later element.
    if (!found || width >= best_width) {
      best = std::move(url);
      best_width = width;
      found = true;
    }
  }
  return best;
}

// The "url" of the element of a "thumbnails" array with this "id", else empty.
std::string thumbnail_with_id(const json& thumbnails, std::string_view id) {
  if (!thumbnails.is_array()) return {};
  for (const json& element : thumbnails) {
    // The first element with this id wins, even when its URL is empty; callers then fall back on a
    // shape-based pick.
    if (text(element, "id") == id) return text(element, "url");
  }
  return {};
}

// The static null stands in for a missing array and outlives the call, so the returned reference
// stays valid; every picker reads a non-array as having no thumbnails.
const json& thumbnails_of(const json& object) {
  static const json none;
  const json* value = field(object, "thumbnails");
  return value != nullptr ? *value : none;
}

// The day carries no zero padding: 2024, 3, 5 gives "Mar 5, 2024".
std::string absolute_date(std::int64_t year, unsigned month, unsigned day) {
  return std::string(MONTHS[month - 1]) + " " + std::to_string(day) + ", " + std::to_string(year);
}

}  // namespace

// For example, {"id", "title"} gives "%(id)j<TAB>%(title)j".
std::string print_template(std::span<const std::string_view> fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += '\t';
    out += "%(";
    out += fields[i];
    out += ")j";
  }
  return out;
}

// Parts are matched to fields by position. For {"id", "title"}, the line "abc"<TAB>"NA" gives
// {"id": "abc", "title": null}. Parts beyond the last field are ignored, and fields beyond the
// last part are set to null.
json parse_printed_fields(std::string_view output, std::span<const std::string_view> fields) {
  std::string_view line = output.substr(0, output.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  json object = json::object();
  bool parts_left = true;
  for (std::string_view name : fields) {
    json value;  // null
    if (parts_left) {
      const std::size_t tab = line.find('\t');
      const std::string_view part = line.substr(0, tab);
      // The depth is checked before parsing, so deep text is never handed to the parser; text that
      // is not JSON comes back discarded rather than throwing.
      json parsed = json_nesting_depth(part) > MAX_JSON_DEPTH
                        ? json(json::value_t::discarded)
                        : json::parse(part.begin(), part.end(), nullptr, /*allow_exceptions=*/false);
      const bool placeholder = parsed.is_string() && parsed.get_ref<const std::string&>() == NA_PLACEHOLDER;
      if (!parsed.is_discarded() && !placeholder) value = std::move(parsed);
      // Once no TAB is left, the remaining fields get null and the last part is not read again.
      parts_left = tab != std::string_view::npos;
      if (parts_left) line.remove_prefix(tab + 1);
    }
    object[std::string(name)] = std::move(value);
  }
  return object;
}

// Worked example for 2024-03-05: era 5, year of era 24, day of year 4, day of era 8770, giving 5 *
// 146097 + 8770 - 719468 = 19787.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Counts in 400-year eras that start on 1 March, so that the leap day ends a year.
  year -= month <= 2 ? 1 : 0;
  // Subtracting 399 first makes the division round toward negative infinity for years before 0.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<std::uint64_t>(year - era * 400);
  const std::uint64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::uint64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

std::int64_t today_day_number() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Floored to whole days, so any time of day gives the same number.
  const auto days = std::chrono::floor<std::chrono::days>(since_epoch).count();
  return days < 0 ? 0 : static_cast<std::int64_t>(days);
}

std::string relative_upload_date(std::string_view upload_date, std::int64_t today) {
  // Any text other than eight digits is returned unchanged; an empty text stays empty.
  if (upload_date.size() != 8) return std::string(upload_date);
  for (char c : upload_date) {
    if (c < '0' || c > '9') return std::string(upload_date);
  }
  const auto digits = [&](std::size_t from, std::size_t length) {
    unsigned value = 0;
    for (std::size_t i = from; i < from + length; ++i) value = value * 10 + static_cast<unsigned>(upload_date[i] - '0');
    return value;
  };
  const unsigned year = digits(0, 4);
  const unsigned month = digits(4, 2);
  const unsigned day = digits(6, 2);
  // Only these ranges are checked; the day is not compared with the length of its month.
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::string(upload_date);

  // Worked example: with today at 19787 (2024-03-05), an upload date of 20240220 is day 19773, so
  // the age is 14 and the text is "2 weeks ago".
  const std::int64_t age = today - days_from_civil(year, month, day);
  if (age < 0 || age >= 365) return absolute_date(year, month, day);
  if (age == 0) return "today";
  if (age == 1) return "1 day ago";
  if (age < 7) return std::to_string(age) + " days ago";
  if (age < 14) return "1 week ago";
  // Integer division, so an age of 29 days reads as "4 weeks ago".
  if (age < 30) return std::to_string(age / 7) + " weeks ago";
  if (age < 60) return "1 month ago";
  // An age of 364 days reads as "12 months ago"; from 365 days on, the absolute date is used.
  return std::to_string(age / 30) + " months ago";
}

// Both additions saturate; a missing or negative preference, width or height counts as 0, so an
// element without numbers scores 0 and can still win when it comes last.
std::string best_ytdlp_thumbnail(const json& thumbnails) {
  if (!thumbnails.is_array()) return {};
  std::string best;
  std::uint64_t best_score = 0;
  bool found = false;
  for (const json& element : thumbnails) {
    std::string url = text(element, "url");
    if (url.empty()) continue;
    const std::uint64_t score =
        saturating_add(count(element, "preference"), saturating_mul(count(element, "width"), count(element, "height")));
    if (!found || score >= best_score) {
      best = std::move(url);
      best_score = score;
      found = true;
    }
  }
  return best;
}

std::string pick_channel_avatar(const json& thumbnails) { return widest_shaped(thumbnails, is_avatar_shaped); }

std::string pick_channel_banner(const json& thumbnails) { return widest_shaped(thumbnails, is_banner_shaped); }

model::Video map_ytdlp_entry(const json& entry, std::string_view category, std::int64_t today) {
  model::Video video;
  video.id = text(entry, "id");
  video.seed = video.id;
  video.title = first_text(entry, {"title", "fulltitle"});
  // Only a channel id or handle is kept here; the channel name below takes any text.
  video.channel_id = first_channel_reference(entry, {"channel_id", "uploader_id"});
  video.channel_name = first_text(entry, {"channel", "uploader", "uploader_id"});
  if (video.channel_name.empty()) video.channel_name = UNKNOWN_CHANNEL;
  // With no channel id, the video's id serves as the channel seed, so the seed is never empty when
  // the id is not.
  video.channel_seed = video.channel_id.empty() ? video.id : video.channel_id;
  video.views = count(entry, "view_count");
  video.likes = count(entry, "like_count");
  // Fractions of a second are dropped; negative, NaN and oversized values saturate.
  video.duration = saturating_cast<std::uint32_t>(number(entry, "duration"));
  video.published = relative_upload_date(text(entry, "upload_date"), today);
  video.description = text(entry, "description");
  video.category = std::string(category);
  video.thumbnail_url = best_ytdlp_thumbnail(thumbnails_of(entry));
  // With no usable thumbnail, the address is derived from the video id.
  if (video.thumbnail_url.empty()) video.thumbnail_url = model::default_thumbnail_url(video.id);
  video.live = flag(entry, "is_live");
  return video;
}

std::vector<model::Video> map_ytdlp_entries(const json& listing, std::string_view category, std::int64_t today) {
  std::vector<model::Video> videos;
  const json* entries = field(listing, "entries");
  if (entries == nullptr || !entries->is_array()) return videos;
  for (const json& entry : *entries) {
    // Null entries, and entries whose id is not a video id (channels or playlists that appear in a
    // listing), are dropped.
    if (entry.is_null() || !model::is_site_id(text(entry, "id"))) continue;
    videos.push_back(map_ytdlp_entry(entry, category, today));
  }
  return videos;
}

api::ChannelPage map_ytdlp_channel(const json& listing, std::string_view requested, std::int64_t today) {
  api::ChannelPage page;
  model::Channel& channel = page.channel;
  channel.id = first_channel_reference(listing, {"channel_id", "id"});
  // The requested channel is used only when it is itself a channel id or handle; otherwise the id
  // stays empty.
  if (channel.id.empty()) channel.id = model::kept_channel_reference(requested);
  channel.seed = channel.id;
  channel.name = first_text(listing, {"channel", "uploader", "title"});
  channel.handle = model::kept_channel_reference(text(listing, "uploader_id"));
  // With no handle, the channel id stands in, so the handle is empty only when the id is.
  if (channel.handle.empty()) channel.handle = channel.id;
  channel.description = text(listing, "description");
  channel.subscribers = count(listing, "channel_follower_count");
  channel.verified = flag(listing, "channel_is_verified");

  const json& thumbnails = thumbnails_of(listing);
  // The uncropped images named by id win; a shape-based pick is used only when they are missing.
  channel.avatar_url = thumbnail_with_id(thumbnails, "avatar_uncropped");
  if (channel.avatar_url.empty()) channel.avatar_url = pick_channel_avatar(thumbnails);
  channel.banner_url = thumbnail_with_id(thumbnails, "banner_uncropped");
  if (channel.banner_url.empty()) channel.banner_url = pick_channel_banner(thumbnails);

  page.uploads = map_ytdlp_entries(listing, "Channel", today);
  // Every upload takes the channel's id when one is known, overriding the uploader named in the
  // entry; a name is filled in only where the entry had none.
  for (model::Video& upload : page.uploads) {
    if (!channel.id.empty()) {
      upload.channel_id = channel.id;
      upload.channel_seed = channel.id;
    }
    if (upload.channel_name.empty() || upload.channel_name == UNKNOWN_CHANNEL) upload.channel_name = channel.name;
  }
  return page;
}

api::PlaylistPage map_ytdlp_playlist(const json& listing, std::string_view requested_id, std::int64_t today) {
  api::PlaylistPage page;
  model::Playlist& playlist = page.playlist;
  playlist.id = text(listing, "id");
  if (playlist.id.empty()) playlist.id = std::string(requested_id);
  playlist.seed = playlist.id;
  playlist.title = first_text(listing, {"title", "playlist_title"});
  playlist.channel_id = first_channel_reference(listing, {"channel_id", "uploader_id"});
  playlist.channel_name = first_text(listing, {"channel", "uploader"});
  page.entries = map_ytdlp_entries(listing, "Playlist", today);
  // The playlist shows its first mapped entry's thumbnail; with no entries it stays empty.
  if (!page.entries.empty()) playlist.thumbnail_url = page.entries.front().thumbnail_url;
  playlist.video_ids.reserve(page.entries.size());
  for (const model::Video& entry : page.entries) playlist.video_ids.push_back(entry.id);
  // A non-negative "playlist_count" wins; otherwise the count of mapped entries is used, which
  // leaves out any skipped entries.
  playlist.video_count = count_if_present(listing, "playlist_count").value_or(page.entries.size());
  return page;
}

api::BackendOutcome<api::ResolvedStream> map_ytdlp_stream(const json& fields, std::string_view video_id) {
  api::ResolvedStream stream;
  stream.url = text(fields, "url");
  // An empty URL fails here as well.
  if (!http::is_stream_url(stream.url)) {
    return api::backend_fail("no directly-playable https format for " + std::string(video_id) +
                             " (DRM-only or extraction changed)");
  }
  stream.quality = text(fields, "format_note");
  if (stream.quality.empty()) stream.quality = text(fields, "resolution");
  // Joined even when a part is missing: ext "mp4" with no vcodec gives "mp4; ".
  stream.codecs = text(fields, "ext") + "; " + text(fields, "vcodec");
  const std::string audio = text(fields, "acodec");
  // yt-dlp reports "none" for a format that carries no audio.
  stream.has_audio = !audio.empty() && audio != "none";
  stream.width = count32(fields, "width");
  stream.height = count32(fields, "height");
  // Halves round away from zero; the rate is kept within 1 to 255 (NaN gives 1).
  const double fps = std::round(number(fields, "fps"));
  // For example, 29.97 becomes 30, an absent rate (0) becomes 1, and 300 becomes 255.
  stream.fps = fps >= 255.0 ? 255 : fps >= 1.0 ? static_cast<std::uint8_t>(fps) : 1;
  return stream;
}

}  // namespace zuno::backend::ytdlp
