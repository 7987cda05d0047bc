#pragma once
// How the live back end turns the internal API's answers (lib/innertube/items.h) into the application's
// records. Counts the answer did not carry become 0, texts empty; nothing here fails. A creator named by anything
// but a channel id or handle (model::is_channel_reference) is read as not named: its ids would become keys of the
// model and of the shared library, addresses and links pushed to paired devices.

#include <string>
#include <string_view>
#include <vector>

#include "lib/innertube/items.h"
#include "src/model/records.h"
#include "src/model/search_item.h"

namespace zuno::backend::live {

// A creator's name where the source names none.
inline constexpr std::string_view UNKNOWN_NAME = "Unknown";

std::vector<model::Thumbnail> thumbnails_of(const std::vector<innertube::Image>& images);

// Whether a listed item may be used: its id has the shape of its kind (model::is_site_id for a video,
// model::is_playlist_id, model::is_channel_id). An item that fails is skipped.
bool is_usable(const innertube::VideoItem& item);
bool is_usable(const innertube::PlaylistItem& item);
bool is_usable(const innertube::ChannelItem& item);

// The search item that video_from_search_item turns into a Video of category "Search".
model::SearchVideoItem search_item_of(const innertube::VideoItem& item);
// The usable items' videos, in order.
std::vector<model::Video> videos_of(const std::vector<innertube::VideoItem>& items);

// A Video of category "Video": the default thumbnail of the id, duration 0 (the watch page carries no
// length), likes 0 when hidden, no segments or comments.
model::Video video_of(const innertube::VideoDetails& details);

// A channel page's record: handle, else the id; no banner.
model::Channel channel_of(const innertube::ChannelVideos& page);
// A channel search row's record, built the same way.
model::Channel channel_of(const innertube::ChannelItem& item);

// A playlist search row: no entries, the reported count or 0; "Unknown" and an empty id without an owner.
model::Playlist playlist_of(const innertube::PlaylistItem& item);
// A whole playlist with its converted entries: the thumbnail is the best of the playlist's images, else the
// first entry's.
model::Playlist playlist_of(const innertube::Playlist& playlist, const std::vector<model::Video>& entries);

// The first character of each of the first two words (split on Unicode white space), with a to z made upper
// case and every other character kept; "?" when there is no word.
std::string comment_initials(std::string_view author);
// "Unknown" for a comment without an author; likes 0 when hidden.
model::Comment comment_of(const innertube::Comment& comment);

}  // namespace zuno::backend::live
