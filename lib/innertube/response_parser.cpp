/*
 * Reads the bodies of the service's answers into the plain types of items.h. Each public parse_*
 * function first runs parse_body, then follows known member paths through json_reader's lenient
 * accessors, so a missing part leaves its field empty rather than failing; only invalid JSON and a
 * watch page without primary info are errors. Item readers turn single renderers and lockups into
 * items; VideoCollector walks nested list containers for videos and the next-page token, and
 * browse_videos applies it to browse pages. Comments join each view model with entity payloads
 * collected from the body's mutations.
 */
#include "lib/innertube/response_parser.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "lib/base/unicode.h"
#include "lib/innertube/json_reader.h"
#include "lib/innertube/text_parsers.h"

namespace zuno::innertube {

namespace {

using detail::bool_of;
using detail::browse_id_of;
using detail::dig;
using detail::elements;
using detail::get;
using detail::images_of;
using detail::Json;
using detail::rich_text;
using detail::string_of;
using detail::text_of;
using detail::u32_of;

// The most characters of a service error message that service_error_message keeps.
constexpr std::size_t MAX_SERVICE_MESSAGE_CHARS = 200;

// Only ASCII letters are folded, so the bytes of multi-byte UTF-8 sequences compare unchanged and
// never match a letter.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A case-insensitive substring test, not a whole-word one: "view" also matches "views" and
// "Viewpoint".
bool contains_word(std::string_view text, std::string_view word) {
  return std::search(text.begin(), text.end(), word.begin(), word.end(),
                     [](char a, char b) { return ascii_lower(a) == ascii_lower(b); }) != text.end();
}

std::optional<std::string> non_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

std::uint32_t saturate_u32(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// ---- badges -------------------------------------------------------------------------------------------------

bool has_badge_style(const Json* badges, std::initializer_list<std::string_view> styles) {
  // A badge without a metadataBadgeRenderer style yields an empty style, which matches none of the
  // styles passed here.
  for (const Json& badge : elements(badges)) {
    const std::string style = string_of(dig(&badge, "metadataBadgeRenderer", "style"));
    if (std::find(styles.begin(), styles.end(), style) != styles.end()) return true;
  }
  return false;
}

bool is_verified(const Json* badges) {
  // Verified artists count as verified.
  return has_badge_style(badges, {"BADGE_STYLE_TYPE_VERIFIED", "BADGE_STYLE_TYPE_VERIFIED_ARTIST"});
}

// ---- item shapes --------------------------------------------------------------------------------------------

// A creator from a byline text ({"runs": [{"text": name, "navigationEndpoint": {"browseEndpoint": ...}}]}).
std::optional<ChannelTag> channel_from_byline(const Json* byline) {
  if (byline == nullptr) return std::nullopt;
  ChannelTag tag;
  // Only the first run gives the name and the link, so a byline of several runs is named by its
  // first; a plain text without runs gives a name and no id.
  if (const Json* run = dig(byline, "runs", 0)) {
    tag.name = string_of(get(run, "text"));
    tag.id = browse_id_of(run);
  } else {
    tag.name = text_of(byline);
  }
  if (tag.name.empty() && tag.id.empty()) return std::nullopt;
  return tag;
}

// The first key present wins even when its value is empty or not a text; later keys are then not
// tried.
const Json* first_of(const Json& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (const Json* value = get(&object, key)) return value;
  }
  return nullptr;
}

// Views ("1,234 views", "21k views", "No views") and viewers ("581 watching") in one text; the publication
// time ("3 days ago"). Other texts are left alone.
void read_metadata_text(const std::string& text, VideoItem& video) {
  if (text.empty()) return;
  // The order of tests matters: a relative time is taken before the view tests, and "watching" is
  // tested before "view", so "581 watching" marks a live stream rather than giving only a view
  // count.
  if (parse_relative_time(text)) {
    video.publish_date_txt = text;
  } else if (contains_word(text, "watching")) {
    video.view_count = parse_count(text);
    video.is_live = true;
  } else if (contains_word(text, "view")) {
    video.view_count = parse_count(text);
  }
}

// videoRenderer, compactVideoRenderer, gridVideoRenderer and the common part of playlistVideoRenderer.
VideoItem video_from_renderer(const Json& renderer) {
  // Fields the renderer lacks keep their defaults; a creator named by a byline gets its avatar
  // from the first of three places that yields images.
  VideoItem video;
  video.id = string_of(get(&renderer, "videoId"));
  video.title = text_of(get(&renderer, "title"));
  if (auto tag = channel_from_byline(first_of(renderer, {"ownerText", "shortBylineText", "longBylineText"}))) {
    tag->avatar = images_of(
        dig(&renderer, "channelThumbnailSupportedRenderers", "channelThumbnailWithLinkRenderer", "thumbnail"));
    if (tag->avatar.empty())
      tag->avatar =
          images_of(dig(&renderer, "avatar", "decoratedAvatarViewModel", "avatar", "avatarViewModel", "image"));
    if (tag->avatar.empty()) tag->avatar = images_of(get(&renderer, "channelThumbnail"));
    tag->verified = is_verified(get(&renderer, "ownerBadges"));
    video.channel = std::move(tag);
  }

  // The length text comes first; a time-status overlay fills the length only when that gave none.
  video.length = parse_duration(text_of(get(&renderer, "lengthText")));
  for (const Json& overlay : elements(get(&renderer, "thumbnailOverlays"))) {
    const Json* status = get(&overlay, "thumbnailOverlayTimeStatusRenderer");
    if (status == nullptr) continue;
    if (string_of(get(status, "style")) == "LIVE") video.is_live = true;
    if (!video.length) video.length = parse_duration(text_of(get(status, "text")));
  }

  // The full view text is preferred over the short one, and a "watching" text also marks the video
  // live.
  std::string views = text_of(get(&renderer, "viewCountText"));
  if (views.empty()) views = text_of(get(&renderer, "shortViewCountText"));
  if (!views.empty()) {
    video.view_count = parse_count(views);
    if (contains_word(views, "watching")) video.is_live = true;
  }
  video.publish_date_txt = non_empty(text_of(get(&renderer, "publishedTimeText")));
  // The search snippet is preferred; descriptionSnippet is read only when it gives no text.
  video.short_description = non_empty(text_of(dig(&renderer, "detailedMetadataSnippets", 0, "snippetText")));
  if (!video.short_description) video.short_description = non_empty(text_of(get(&renderer, "descriptionSnippet")));
  video.thumbnails = images_of(get(&renderer, "thumbnail"));
  // Live can be set by an overlay, a view text or this badge; none of them clears it.
  if (has_badge_style(get(&renderer, "badges"), {"BADGE_STYLE_TYPE_LIVE_NOW"})) video.is_live = true;
  return video;
}

VideoItem video_from_playlist_entry(const Json& renderer) {
  VideoItem video = video_from_renderer(renderer);
  // A readable lengthSeconds replaces the length parsed from text. The videoInfo runs are read
  // after video_from_renderer, so a view count or time they carry replaces the one found before;
  // runs read_metadata_text does not recognize are ignored.
  if (const auto seconds = u32_of(get(&renderer, "lengthSeconds"))) video.length = seconds;
  for (const Json& run : elements(dig(&renderer, "videoInfo", "runs")))
    read_metadata_text(string_of(get(&run, "text")), video);
  return video;
}

// The badges on a lockup's thumbnail, in both overlay shapes: (text, style).
std::vector<std::pair<std::string, std::string>> thumbnail_badges(const Json* thumbnail_view_model) {
  // Each overlay contributes its bottom-overlay badges and then its overlay badges, in order; a
  // badge without a text or style gives an empty string for it.
  std::vector<std::pair<std::string, std::string>> badges;
  for (const Json& overlay : elements(get(thumbnail_view_model, "overlays"))) {
    for (const Json* list : {dig(&overlay, "thumbnailBottomOverlayViewModel", "badges"),
                             dig(&overlay, "thumbnailOverlayBadgeViewModel", "thumbnailBadges")}) {
      for (const Json& badge : elements(list)) {
        const Json* model = get(&badge, "thumbnailBadgeViewModel");
        badges.emplace_back(string_of(get(model, "text")), string_of(get(model, "badgeStyle")));
      }
    }
  }
  return badges;
}

const Json* lockup_metadata_rows(const Json* metadata) {
  return dig(metadata, "metadata", "contentMetadataViewModel", "metadataRows");
}

bool has_verification_mark(const Json* text) {
  for (const Json& attachment : elements(get(text, "attachmentRuns"))) {
    // The icon name is found at any depth of the attachment; one containing CHECK_CIRCLE or
    // AUDIO_BADGE, in any case, counts as the mark.
    const std::string icon = string_of(detail::find_key(&attachment, "imageName"));
    if (contains_word(icon, "CHECK_CIRCLE") || contains_word(icon, "AUDIO_BADGE")) return true;
  }
  return false;
}

// The creator a lockup names, from the first metadata part: when the lockup shows the creator's avatar, when
// the part links to a channel, or, for a video made by several channels together, the first of them.
std::optional<ChannelTag> lockup_channel(const Json* metadata) {
  // The shapes are tried in order: a single avatar, then an avatar stack, then a part that only
  // links to a channel; a lockup with none of them names no creator.
  const Json* avatar = dig(metadata, "image", "decoratedAvatarViewModel");
  const Json* stack = dig(metadata, "image", "avatarStackViewModel");
  const Json* text = dig(lockup_metadata_rows(metadata), 0, "metadataParts", 0, "text");
  ChannelTag tag;
  // This id from the text's first command run is kept in the single-avatar and link cases; the
  // stack case replaces it with the first list item's id.
  tag.id = browse_id_of(dig(text, "commandRuns", 0));
  if (avatar != nullptr) {
    tag.name = text_of(text);
    if (tag.id.empty()) tag.id = browse_id_of(dig(avatar, "rendererContext", "commandContext"));
    tag.avatar = images_of(dig(avatar, "avatar", "avatarViewModel", "image"));
  } else if (stack != nullptr) {
    const Json* first = dig(detail::find_key(stack, "listItems"), 0, "listItemViewModel");
    tag.name = text_of(get(first, "title"));
    tag.id = browse_id_of(dig(first, "rendererContext", "commandContext"));
    tag.avatar = images_of(dig(first, "leadingAccessory", "avatarViewModel", "image"));
    // When the stack's first item has no title, the metadata part's text names the creator.
    if (tag.name.empty()) tag.name = text_of(text);
  } else if (!tag.id.empty()) {
    tag.name = text_of(text);
  } else {
    return std::nullopt;
  }
  // The mark is read from the metadata part's text in each of the three cases.
  tag.verified = has_verification_mark(text);
  if (tag.name.empty() && tag.id.empty()) return std::nullopt;
  return tag;
}

std::optional<VideoItem> video_from_lockup(const Json& lockup) {
  // Other content types give nothing, so parse_search can try the same lockup as a playlist next.
  if (string_of(get(&lockup, "contentType")) != "LOCKUP_CONTENT_TYPE_VIDEO") return std::nullopt;
  VideoItem video;
  video.id = string_of(get(&lockup, "contentId"));
  const Json* metadata = dig(&lockup, "metadata", "lockupMetadataViewModel");
  video.title = text_of(get(metadata, "title"));
  const Json* thumbnail = dig(&lockup, "contentImage", "thumbnailViewModel");
  video.thumbnails = images_of(get(thumbnail, "image"));
  // The first badge text that parses as a duration gives the length; a badge with LIVE in its
  // style, or the exact text "LIVE", marks the video live.
  for (const auto& [text, style] : thumbnail_badges(thumbnail)) {
    if (!video.length) video.length = parse_duration(text);
    if (contains_word(style, "LIVE") || text == "LIVE") video.is_live = true;
  }
  video.channel = lockup_channel(metadata);
  // Only the very first part across all rows is the creator part, and only when a creator was
  // found; it is skipped so that a name such as "Viewpoint" is not read as a view count.
  bool first = true;
  for (const Json& row : elements(lockup_metadata_rows(metadata))) {
    for (const Json& part : elements(get(&row, "metadataParts"))) {
      const bool channel_part = first && video.channel.has_value();
      first = false;
      if (!channel_part) read_metadata_text(text_of(get(&part, "text")), video);
    }
  }
  return video;
}

std::optional<PlaylistItem> playlist_from_lockup(const Json& lockup) {
  if (string_of(get(&lockup, "contentType")) != "LOCKUP_CONTENT_TYPE_PLAYLIST") return std::nullopt;
  PlaylistItem playlist;
  playlist.id = string_of(get(&lockup, "contentId"));
  const Json* metadata = dig(&lockup, "metadata", "lockupMetadataViewModel");
  playlist.title = text_of(get(metadata, "title"));
  const Json* thumbnail =
      dig(&lockup, "contentImage", "collectionThumbnailViewModel", "primaryThumbnail", "thumbnailViewModel");
  playlist.thumbnails = images_of(get(thumbnail, "image"));
  // The first badge whose text mentions videos or episodes gives the count, e.g. "25 videos".
  for (const auto& [text, style] : thumbnail_badges(thumbnail)) {
    if (!playlist.video_count && (contains_word(text, "video") || contains_word(text, "episode")))
      playlist.video_count = parse_count(text);
  }
  playlist.channel = lockup_channel(metadata);
  return playlist;
}

PlaylistItem playlist_from_renderer(const Json& renderer) {
  PlaylistItem playlist;
  playlist.id = string_of(get(&renderer, "playlistId"));
  playlist.title = text_of(get(&renderer, "title"));
  // "thumbnails" here is a list of image sets of which only the first is read; "thumbnail" is the
  // fallback.
  playlist.thumbnails = images_of(dig(&renderer, "thumbnails", 0));
  if (playlist.thumbnails.empty()) playlist.thumbnails = images_of(get(&renderer, "thumbnail"));
  std::string count = text_of(get(&renderer, "videoCount"));
  if (count.empty()) count = text_of(get(&renderer, "videoCountText"));
  if (!count.empty()) playlist.video_count = parse_count(count);
  playlist.channel = channel_from_byline(first_of(renderer, {"shortBylineText", "longBylineText"}));
  return playlist;
}

ChannelItem channel_from_renderer(const Json& renderer) {
  ChannelItem channel;
  channel.id = string_of(get(&renderer, "channelId"));
  channel.name = text_of(get(&renderer, "title"));
  channel.avatar = images_of(get(&renderer, "thumbnail"));
  channel.short_description = text_of(get(&renderer, "descriptionSnippet"));
  channel.verified = is_verified(get(&renderer, "ownerBadges"));
  // Since the service introduced handles, the subscriber line holds the handle and the video-count line
  // holds the subscribers.
  const std::string subscribers = text_of(get(&renderer, "subscriberCountText"));
  const std::string videos = text_of(get(&renderer, "videoCountText"));
  // Example: subscriberCountText "@name" and videoCountText "1.2M subscribers" give handle "@name"
  // and the count from the second text; a videoCountText without "subscriber" leaves the count
  // absent.
  if (subscribers.starts_with("@")) {
    channel.handle = subscribers;
    if (contains_word(videos, "subscriber")) channel.subscriber_count = parse_count(videos);
  } else if (!subscribers.empty()) {
    channel.subscriber_count = parse_count(subscribers);
  }
  if (channel.handle.empty()) {
    // A canonicalBaseUrl of "/@name" gives the handle "@name"; other paths give none.
    const std::string base = string_of(dig(&renderer, "navigationEndpoint", "browseEndpoint", "canonicalBaseUrl"));
    if (base.starts_with("/@")) channel.handle = base.substr(1);
  }
  return channel;
}

// ---- lists --------------------------------------------------------------------------------------------------

// Walks the containers in which the service lists videos, collecting the videos in order and the token of
// the next page. Shelves (a search's "People also watched", a trending page's sections) are entered only when
// asked for; shorts shelves never.
class VideoCollector {
 public:
  // Only the handling of shelfRenderer depends on it.
  explicit VideoCollector(bool enter_shelves) : m_enter_shelves(enter_shelves) {}

  // Arrays are walked element by element and objects member by member through visit; only keys
  // visit knows are descended into, so anything below an unknown key is never reached.
  void walk(const Json* node) {
    if (node == nullptr) return;
    if (node->is_array()) {
      for (const Json& element : elements(node)) walk(&element);
      return;
    }
    if (!node->is_object()) return;
    for (const auto& [key, value] : node->items()) visit(key, value);
  }

  // Moves the page out, so call it once, after all walks.
  VideoPage take() { return std::move(m_page); }

 private:
  void visit(const std::string& key, const Json& value) {
    if (key == "videoRenderer" || key == "compactVideoRenderer" || key == "gridVideoRenderer") {
      // Videos are added in walk order, which follows the order of the arrays.
      add(video_from_renderer(value));
    } else if (key == "playlistVideoRenderer") {
      add(video_from_playlist_entry(value));
    } else if (key == "lockupViewModel") {
      if (auto video = video_from_lockup(value)) add(std::move(*video));
    } else if (key == "richItemRenderer") {
      walk(get(&value, "content"));
    } else if (key == "sectionListRenderer" || key == "itemSectionRenderer" || key == "richGridRenderer" ||
               key == "playlistVideoListRenderer") {
      walk(get(&value, "contents"));
    } else if (key == "gridRenderer" || key == "expandedShelfContentsRenderer" || key == "verticalListRenderer" ||
               key == "horizontalListRenderer") {
      walk(get(&value, "items"));
    } else if (key == "shelfRenderer") {
      if (m_enter_shelves) walk(get(&value, "content"));
    } else if (key == "appendContinuationItemsAction" || key == "reloadContinuationItemsCommand") {
      walk(get(&value, "continuationItems"));
    } else if (key == "continuationItemRenderer") {
      // The token comes from the continuation endpoint, or else from the button's command; each
      // later renderer with a token replaces the earlier one, so the last one walked wins.
      std::string token = string_of(dig(&value, "continuationEndpoint", "continuationCommand", "token"));
      if (token.empty())
        token = string_of(dig(&value, "button", "buttonRenderer", "command", "continuationCommand", "token"));
      if (!token.empty()) m_page.continuation = std::move(token);
    }
  }

  // A video without an id cannot be opened: it is left out.
  void add(VideoItem video) {
    if (!video.id.empty()) m_page.items.push_back(std::move(video));
  }

  bool m_enter_shelves;
  VideoPage m_page;
};

// The content of the selected tab of a browse page (the first tab with content when none says so).
const Json* selected_tab_content(const Json& root) {
  // A tab with content but no selected flag serves only when no tab is selected.
  const Json* fallback = nullptr;
  for (const Json& tab : elements(dig(&root, "contents", "twoColumnBrowseResultsRenderer", "tabs"))) {
    const Json* renderer = get(&tab, "tabRenderer");
    const Json* content = get(renderer, "content");
    if (content == nullptr) continue;
    if (bool_of(get(renderer, "selected"))) return content;
    if (fallback == nullptr) fallback = content;
  }
  return fallback;
}

// The videos of a browse page: its selected tab, and the items its actions add or reload.
VideoPage browse_videos(const Json& root, bool enter_shelves) {
  // The selected tab holds a first page, while continuation answers carry their items in response
  // actions or endpoints, so all three are walked into one page.
  VideoCollector collector(enter_shelves);
  collector.walk(selected_tab_content(root));
  collector.walk(get(&root, "onResponseReceivedActions"));
  collector.walk(get(&root, "onResponseReceivedEndpoints"));
  return collector.take();
}

void name_missing_channels(VideoPage& page, const ChannelTag& owner) {
  // An owner with neither id nor name would give blank creators, so nothing is filled; videos that
  // already name a creator keep theirs.
  if (owner.id.empty() && owner.name.empty()) return;
  for (VideoItem& video : page.items) {
    if (!video.channel) video.channel = owner;
  }
}

// ---- comments -----------------------------------------------------------------------------------------------

using Entities = std::map<std::string, const Json*, std::less<>>;

// Each mutation's entityKey is mapped to its payload. The map holds pointers into root, so it must
// not outlive the parsed body; for a repeated key the first payload stays, as emplace does not
// overwrite.
Entities entities_of(const Json& root) {
  Entities entities;
  for (const Json& mutation : elements(dig(&root, "frameworkUpdates", "entityBatchUpdate", "mutations"))) {
    const std::string key = string_of(get(&mutation, "entityKey"));
    const Json* payload = get(&mutation, "payload");
    if (!key.empty() && payload != nullptr) entities.emplace(key, payload);
  }
  return entities;
}

// An empty or non-string key gives nothing, as does a payload without the named member.
const Json* entity(const Entities& entities, const Json* key, std::string_view payload_name) {
  const std::string name = string_of(key);
  const auto it = entities.find(name);
  if (name.empty() || it == entities.end()) return nullptr;
  return get(it->second, payload_name);
}

// Nothing when the comment's entity is missing: the view model itself holds no text, author or counts.
std::optional<Comment> comment_from_view_model(const Json& view_model, const Entities& entities) {
  const Json* payload = entity(entities, get(&view_model, "commentKey"), "commentEntityPayload");
  if (payload == nullptr) return std::nullopt;
  Comment comment;
  const Json* properties = get(payload, "properties");
  // The id comes from the entity's properties, or from the view model when those lack it.
  comment.id = string_of(get(properties, "commentId"));
  if (comment.id.empty()) comment.id = string_of(get(&view_model, "commentId"));
  comment.text = rich_text(get(properties, "content"));
  comment.publish_date_txt = string_of(get(properties, "publishedTime"));

  const Json* author = get(payload, "author");
  ChannelTag tag;
  tag.name = string_of(get(author, "displayName"));
  tag.id = string_of(get(author, "channelId"));
  tag.avatar = images_of(dig(payload, "avatar", "image"));
  // Without an image list, the plain avatar URL becomes one image of unknown size, 0 by 0.
  if (tag.avatar.empty()) {
    std::string url = string_of(get(author, "avatarThumbnailUrl"));
    if (!url.empty()) tag.avatar.push_back(Image{std::move(url), 0, 0});
  }
  tag.verified = bool_of(get(author, "isVerified")) || bool_of(get(author, "isArtist"));
  // An author object that gives neither a name nor an id yields no author.
  if (author != nullptr && (!tag.name.empty() || !tag.id.empty())) comment.author = std::move(tag);

  const Json* toolbar = get(payload, "toolbar");
  // The short count ("1.2K") is a blank for no likes; the spoken label ("0 likes") then says it.
  comment.like_count = parse_count(string_of(get(toolbar, "likeCountNotliked")));
  if (!comment.like_count) comment.like_count = parse_count(string_of(get(toolbar, "likeCountA11y")));
  // A missing or unreadable reply count is 0; a count beyond 32 bits is cut to the largest value.
  comment.reply_count = saturate_u32(parse_count(string_of(get(toolbar, "replyCount"))).value_or(0));

  // The toolbar state is looked up by the view model's key first, then by the key in the entity's
  // properties.
  const Json* toolbar_state =
      entity(entities, get(&view_model, "toolbarStateKey"), "engagementToolbarStateEntityPayload");
  if (toolbar_state == nullptr)
    toolbar_state = entity(entities, get(properties, "toolbarStateKey"), "engagementToolbarStateEntityPayload");
  comment.hearted = string_of(get(toolbar_state, "heartState")) == "TOOLBAR_HEART_STATE_HEARTED";
  // Any text in pinnedText marks the comment pinned.
  comment.pinned = !text_of(get(&view_model, "pinnedText")).empty();
  return comment;
}

}  // namespace

// ---- answers ------------------------------------------------------------------------------------------------

Result<SearchResult> parse_search(std::string_view body) {
  const Json root = ZUNO_TRY(detail::parse_body(body));
  SearchResult result;
  // Items without an id cannot be opened: they are left out.
  const auto add = [&result](auto item) {
    if (!item.id.empty()) result.items.emplace_back(std::move(item));
  };
  const auto add_items = [&add](const Json* items) {
    // Each item is read by the first renderer key it has; items of other shapes are skipped. A
    // lockup is tried as a video, then as a playlist, so lockups of other content types give
    // nothing.
    for (const Json& item : elements(items)) {
      if (const Json* video = get(&item, "videoRenderer")) {
        add(video_from_renderer(*video));
      } else if (const Json* channel = get(&item, "channelRenderer")) {
        add(channel_from_renderer(*channel));
      } else if (const Json* playlist = get(&item, "playlistRenderer")) {
        add(playlist_from_renderer(*playlist));
      } else if (const Json* lockup = get(&item, "lockupViewModel")) {
        if (auto video = video_from_lockup(*lockup)) {
          add(std::move(*video));
        } else if (auto list = playlist_from_lockup(*lockup)) {
          add(std::move(*list));
        }
      }
    }
  };
  const auto add_sections = [&add_items](const Json* sections) {
    for (const Json& section : elements(sections)) add_items(dig(&section, "itemSectionRenderer", "contents"));
  };
  // A first results page lists its sections under primaryContents, a continuation page under
  // onResponseReceivedCommands; both are read, so either kind of body gives its items.
  add_sections(
      dig(&root, "contents", "twoColumnSearchResultsRenderer", "primaryContents", "sectionListRenderer", "contents"));
  for (const Json& command : elements(get(&root, "onResponseReceivedCommands")))
    add_sections(dig(&command, "appendContinuationItemsAction", "continuationItems"));
  return result;
}

Result<VideoDetails> parse_video_details(std::string_view body, std::string_view requested_id) {
  const Json root = ZUNO_TRY(detail::parse_body(body));
  const Json* results = dig(&root, "contents", "twoColumnWatchNextResults");
  const Json* primary = nullptr;
  const Json* secondary = nullptr;
  const Json* comment_section = nullptr;
  // For a repeated renderer the last one listed wins; the comments section is recognized by its
  // sectionIdentifier.
  for (const Json& item : elements(dig(results, "results", "results", "contents"))) {
    if (const Json* found = get(&item, "videoPrimaryInfoRenderer")) primary = found;
    if (const Json* found = get(&item, "videoSecondaryInfoRenderer")) secondary = found;
    if (const Json* section = get(&item, "itemSectionRenderer");
        section != nullptr && string_of(get(section, "sectionIdentifier")) == "comment-item-section")
      comment_section = section;
  }
  // Without primary info the page gives no title or counts, so the answer counts as an unavailable
  // video.
  if (primary == nullptr) return fail("the video is unavailable", ErrorKind::NotFound);

  VideoDetails details;
  // The id the page says it shows is preferred over the id asked for.
  details.id = string_of(dig(&root, "currentVideoEndpoint", "watchEndpoint", "videoId"));
  if (details.id.empty()) details.id = std::string(requested_id);
  details.title = text_of(get(primary, "title"));
  const Json* view_count = dig(primary, "viewCount", "videoViewCountRenderer");
  if (const std::string views = text_of(get(view_count, "viewCount")); !views.empty())
    details.view_count = parse_count(views);
  // Live comes only from the view count's isLive flag here.
  details.is_live = bool_of(get(view_count, "isLive"));
  details.publish_date_txt = non_empty(text_of(get(primary, "dateText")));

  // The like button: its label counts exactly ("along with 1,234 other people"); its title is the short form
  // ("1.2K"), or "Like" when the creator hides the count.
  if (const Json* like = detail::find_key(get(primary, "videoActions"), "likeButtonViewModel")) {
    const Json* button = dig(like, "likeButtonViewModel", "toggleButtonViewModel", "toggleButtonViewModel",
                             "defaultButtonViewModel", "buttonViewModel");
    const std::string label = string_of(get(button, "accessibilityText"));
    // Example: a label ending "along with 1,234 other people" is parsed from "along with " on,
    // giving the exact count.
    if (const std::size_t along = label.find("along with "); along != std::string::npos)
      details.like_count = parse_count(std::string_view(label).substr(along));
    if (!details.like_count) {
      const std::string title = string_of(get(button, "title"));
      // The short title is used only when it holds a digit, so "Like" leaves the count absent.
      if (title.find_first_of("0123456789") != std::string::npos) details.like_count = parse_count(title);
    }
  }

  const Json* owner = dig(secondary, "owner", "videoOwnerRenderer");
  // A byline without a link leaves the id empty, and the owner renderer's own endpoint then gives
  // it; avatar and verification are read even when no byline was found.
  if (auto tag = channel_from_byline(get(owner, "title"))) details.channel = std::move(*tag);
  if (details.channel.id.empty()) details.channel.id = browse_id_of(owner);
  details.channel.avatar = images_of(get(owner, "thumbnail"));
  details.channel.verified = is_verified(get(owner, "badges"));
  if (const std::string subscribers = text_of(get(owner, "subscriberCountText")); !subscribers.empty())
    details.channel_subscriber_count = parse_count(subscribers);
  // The attributedDescription shape is preferred; description is read only when that gives no
  // text.
  details.description = rich_text(get(secondary, "attributedDescription"));
  if (details.description.empty()) details.description = rich_text(get(secondary, "description"));

  // Shelves are not entered, so only directly listed related videos count; the related list's
  // next-page token is dropped.
  VideoCollector related(false);
  related.walk(dig(results, "secondaryResults", "secondaryResults", "results"));
  details.recommended = related.take().items;

  // The first comments page: announced in the comments section, or in the comments panel.
  for (const Json& item : elements(get(comment_section, "contents"))) {
    std::string token =
        string_of(dig(&item, "continuationItemRenderer", "continuationEndpoint", "continuationCommand", "token"));
    if (!token.empty()) {
      details.comments_continuation = std::move(token);
      break;
    }
  }
  if (details.comments_continuation.empty()) {
    // There is no break: a later comments panel with a continuation command replaces the token an
    // earlier one gave.
    for (const Json& panel : elements(get(&root, "engagementPanels"))) {
      const Json* section = get(&panel, "engagementPanelSectionListRenderer");
      if (string_of(get(section, "panelIdentifier")) != "engagement-panel-comments-section") continue;
      if (const Json* command = detail::find_key(get(section, "content"), "continuationCommand"))
        details.comments_continuation = string_of(get(command, "token"));
    }
  }
  return details;
}

Result<CommentsPage> parse_comments(std::string_view body) {
  const Json root = ZUNO_TRY(detail::parse_body(body));
  // Comment text, author and counts live in the entity payloads, so all entities are collected
  // before the items are read.
  const Entities entities = entities_of(root);
  CommentsPage page;
  for (const Json& endpoint : elements(get(&root, "onResponseReceivedEndpoints"))) {
    // A reload command is read first; an append action only when the endpoint has no reload
    // command.
    const Json* items = dig(&endpoint, "reloadContinuationItemsCommand", "continuationItems");
    if (items == nullptr) items = dig(&endpoint, "appendContinuationItemsAction", "continuationItems");
    for (const Json& item : elements(items)) {
      // Comments come wrapped in a thread renderer or as a bare view model; one whose entity is
      // missing is left out.
      const Json* view_model = dig(&item, "commentThreadRenderer", "commentViewModel", "commentViewModel");
      if (view_model == nullptr) view_model = get(&item, "commentViewModel");
      if (view_model != nullptr) {
        if (auto comment = comment_from_view_model(*view_model, entities)) page.items.push_back(std::move(*comment));
      }
      if (const Json* next = get(&item, "continuationItemRenderer")) {
        // Any continuationItemRenderer's command gives the next token; the last one in the answer
        // wins.
        if (const Json* command = detail::find_key(next, "continuationCommand"))
          page.continuation = string_of(get(command, "token"));
      }
    }
  }
  return page;
}

Result<ChannelVideos> parse_channel_videos(std::string_view body, std::string_view requested_id) {
  const Json root = ZUNO_TRY(detail::parse_body(body));
  ChannelVideos channel;
  const Json* metadata = dig(&root, "metadata", "channelMetadataRenderer");
  const Json* header_renderer = dig(&root, "header", "pageHeaderRenderer");
  const Json* header = dig(header_renderer, "content", "pageHeaderViewModel");
  const Json* title = dig(header, "title", "dynamicTextViewModel", "text");

  // Each field takes the first non-empty source, the metadata renderer before the page header; the
  // id falls back to the one asked for.
  channel.id = string_of(get(metadata, "externalId"));
  if (channel.id.empty()) channel.id = std::string(requested_id);
  channel.name = string_of(get(metadata, "title"));
  if (channel.name.empty()) channel.name = text_of(title);
  if (channel.name.empty()) channel.name = string_of(get(header_renderer, "pageTitle"));
  channel.description = string_of(get(metadata, "description"));
  if (channel.description.empty())
    channel.description = text_of(dig(header, "description", "descriptionPreviewViewModel", "description"));

  // The header's avatar images come first and the metadata's are appended, so both sets are kept.
  channel.avatar = images_of(dig(header, "image", "decoratedAvatarViewModel", "avatar", "avatarViewModel", "image"));
  for (Image& image : images_of(get(metadata, "avatar"))) channel.avatar.push_back(std::move(image));

  for (const Json& row : elements(dig(header, "metadata", "contentMetadataViewModel", "metadataRows"))) {
    for (const Json& part : elements(get(&row, "metadataParts"))) {
      const std::string text = text_of(get(&part, "text"));
      // The first part starting with "@" gives the handle and the first part mentioning
      // subscribers gives the count; later matches are ignored.
      if (text.starts_with("@") && channel.handle.empty()) {
        channel.handle = text;
      } else if (contains_word(text, "subscriber") && !channel.subscriber_count) {
        channel.subscriber_count = parse_count(text);
      }
    }
  }
  if (channel.handle.empty()) {
    const std::string vanity = string_of(get(metadata, "vanityChannelUrl"));
    // Example: a vanityChannelUrl ending in "/@name" gives "@name"; one whose last segment does
    // not start with "@" gives no handle.
    if (const std::size_t slash = vanity.rfind('/');
        slash != std::string::npos && vanity.compare(slash + 1, 1, "@") == 0)
      channel.handle = vanity.substr(slash + 1);
  }
  // The verification mark is an icon attached to the title: a check mark, or a note for artists.
  channel.verified = has_verification_mark(title);

  // The channel's own record becomes the owner, so every video on the tab that names no creator
  // names this channel.
  channel.videos = browse_videos(root, false);
  ChannelTag owner{channel.id, channel.name, channel.avatar, channel.verified};
  name_missing_channels(channel.videos, owner);
  return channel;
}

Result<VideoPage> parse_video_page(std::string_view body) {
  const Json root = ZUNO_TRY(detail::parse_body(body));
  // Shelves are not entered here.
  return browse_videos(root, false);
}

Result<Playlist> parse_playlist(std::string_view body, std::string_view requested_id) {
  const Json root = ZUNO_TRY(detail::parse_body(body));
  Playlist playlist;
  // The id is always the one asked for; the body is not read for it.
  playlist.id = std::string(requested_id);

  const Json* primary = nullptr;
  const Json* secondary = nullptr;
  // The sidebar's primary info holds title, thumbnails and stats, the secondary info the owner;
  // for each, the last one listed wins.
  for (const Json& item : elements(dig(&root, "sidebar", "playlistSidebarRenderer", "items"))) {
    if (const Json* found = get(&item, "playlistSidebarPrimaryInfoRenderer")) primary = found;
    if (const Json* found = get(&item, "playlistSidebarSecondaryInfoRenderer")) secondary = found;
  }
  playlist.title = string_of(dig(&root, "metadata", "playlistMetadataRenderer", "title"));
  if (playlist.title.empty()) playlist.title = text_of(get(primary, "title"));
  // Thumbnails come from the first of the video thumbnail, the custom thumbnail and the
  // microformat thumbnail that yields images.
  playlist.thumbnails = images_of(dig(primary, "thumbnailRenderer", "playlistVideoThumbnailRenderer", "thumbnail"));
  if (playlist.thumbnails.empty())
    playlist.thumbnails = images_of(dig(primary, "thumbnailRenderer", "playlistCustomThumbnailRenderer", "thumbnail"));
  if (playlist.thumbnails.empty())
    playlist.thumbnails = images_of(dig(&root, "microformat", "microformatDataRenderer", "thumbnail"));
  for (const Json& stat : elements(get(primary, "stats"))) {
    // The first stat mentioning videos or episodes gives the count, e.g. "42 videos"; other stats
    // are skipped.
    const std::string text = text_of(&stat);
    if (contains_word(text, "video") || contains_word(text, "episode")) {
      playlist.video_count = parse_count(text);
      break;
    }
  }
  const Json* owner = dig(secondary, "videoOwner", "videoOwnerRenderer");
  // Without a byline there is no owner, and entries keep only their own creators.
  if (auto tag = channel_from_byline(get(owner, "title"))) {
    if (tag->id.empty()) tag->id = browse_id_of(owner);
    tag->avatar = images_of(get(owner, "thumbnail"));
    tag->verified = is_verified(get(owner, "badges"));
    playlist.channel = std::move(tag);
  }

  playlist.videos = browse_videos(root, false);
  if (playlist.channel) name_missing_channels(playlist.videos, *playlist.channel);
  return playlist;
}

Result<VideoPage> parse_trending(std::string_view body) {
  const Json root = ZUNO_TRY(detail::parse_body(body));
  // The only answer read with shelves entered, so videos inside a page's shelf sections are
  // collected too.
  return browse_videos(root, true);
}

std::string service_error_message(std::string_view body) {
  // An unparsable body gives an empty message, as does one without a text error.message.
  auto root = detail::parse_body(body);
  if (!root.has_value()) return {};
  std::string message = string_of(dig(&*root, "error", "message"));
  // The cut counts code points as to_u32 gives them, so a multi-byte character is never split;
  // control characters become spaces, so no newline or other control character is handed on.
  std::u32string chars = to_u32(message);
  if (chars.size() > MAX_SERVICE_MESSAGE_CHARS) chars.resize(MAX_SERVICE_MESSAGE_CHARS);
  for (char32_t& c : chars) {
    if (is_control(c)) c = U' ';
  }
  return to_utf8(chars);
}

}  // namespace zuno::innertube
