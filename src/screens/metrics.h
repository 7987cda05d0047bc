#pragma once
// The one table of the screens' design constants: the glyphs of the platform icon set the screens show, the
// text and icon size scales, the spacing of the shared blocks and the fixed sizes of each screen's parts. The
// screens name a size or a glyph from here instead of writing its number, so a value means one thing and
// changes in one place. The theme's own lengths (control size, chip gap, page padding, radii of controls,
// rows and cards) stay with the platform theme and are read from the build context.
//
// Lengths are logical pixels. Layout lengths are float, as the flex container takes them; font sizes, icon
// sizes and corner radii are double, as the text, icon and surface values take them. Constants only; any
// thread.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/vesk_ui/paint/icons.h"

namespace zuno::screens {

// --- glyphs ---
// Indices of the platform icon set (vesk_ui::icons), one name for each index, named after the picture the
// set draws for it. A screen that shows the same picture for several things (the chevron of a share chip,
// of the quality pill and at the end of a palette row) uses the one name.
inline constexpr std::uint8_t GLYPH_CREATOR = 4;         // the creators section of the platform search
inline constexpr std::uint8_t GLYPH_DEVICES = 7;         // device sync
inline constexpr std::uint8_t GLYPH_PHONE = 9;           // an approved peer device
inline constexpr std::uint8_t GLYPH_KEY = 11;            // a device key, a device waiting for confirmation
inline constexpr std::uint8_t GLYPH_SEARCH = 19;         // search fields and the compact search button
inline constexpr std::uint8_t GLYPH_SETTINGS = 26;       // settings
inline constexpr std::uint8_t GLYPH_HOME = 27;           // home
inline constexpr std::uint8_t GLYPH_BACK = 38;           // the back arrow
inline constexpr std::uint8_t GLYPH_CHEVRON = 42;        // a right chevron: share, the quality pill, row ends
inline constexpr std::uint8_t GLYPH_VERIFIED = 57;       // the verified mark after a channel name
inline constexpr std::uint8_t GLYPH_TRENDING = 58;       // trending
inline constexpr std::uint8_t GLYPH_SUBSCRIPTIONS = 59;  // subscriptions, creator rows
inline constexpr std::uint8_t GLYPH_HISTORY = 60;        // watch history
inline constexpr std::uint8_t GLYPH_LIKE = 62;           // a raised thumb: likes, a hearted comment
inline constexpr std::uint8_t GLYPH_DISLIKE = 63;        // a lowered thumb: dislikes
inline constexpr std::uint8_t GLYPH_PLAYLIST = 64;       // a list with a play mark: the queue, playlists
inline constexpr std::uint8_t GLYPH_EMPTY = 67;          // an empty tray: empty states
inline constexpr std::uint8_t GLYPH_MENU = 69;           // the navigation toggle
inline constexpr std::uint8_t GLYPH_CHECK = 73;          // a check mark: subscribed
inline constexpr std::uint8_t GLYPH_PLAY = 74;           // a play arrow: the brand mark, play all, videos
inline constexpr std::uint8_t GLYPH_CLEAR = 78;          // sweeping a list away: clear history
inline constexpr std::uint8_t GLYPH_SKIP = 95;           // skip forward: skip a segment, notices
// The index that stands for "no icon" (an action chip without a glyph) is the icon set's own.
using vesk_ui::icons::NO_GLYPH;

// --- text sizes (font size and line size), smallest first ---
inline constexpr double TEXT_BADGE = 10.5;       // the "Pinned" badge of a comment
inline constexpr double TEXT_TINY = 11.0;        // rail labels under their glyphs, counts on pictures, key hints
inline constexpr double TEXT_META = 11.5;        // meta lines of compact rows and comments, creator tiles
inline constexpr double TEXT_CAPTION = 12.0;     // channel names of rows, status and description lines
inline constexpr double TEXT_SECONDARY = 12.5;   // second lines of cards and settings rows, pills, options
inline constexpr double TEXT_BODY = 13.0;        // subtitles, bodies of empty states, row titles, chips
inline constexpr double TEXT_BODY_LARGE = 13.5;  // descriptions, comments, handle lines, device names
inline constexpr double TEXT_LABEL = 14.0;       // labels of action chips, rail items and palette rows
inline constexpr double TEXT_TITLE = 14.5;       // titles of video cards and settings rows
inline constexpr double TEXT_NAME = 15.0;        // the channel name on the watch page, the device-sync card
inline constexpr double TEXT_HEADING = 16.0;     // headings inside a page ("Videos", "Up next")
inline constexpr double TEXT_SECTION = 16.5;     // titles of settings sections
inline constexpr double TEXT_COMMENTS = 17.0;    // the comment count heading
inline constexpr double TEXT_EMPTY = 18.0;       // titles of empty states
inline constexpr double TEXT_RESULTS = 20.0;     // "Search results"
inline constexpr double TEXT_PAGE = 21.0;        // page header titles
inline constexpr double TEXT_VIDEO = 22.0;       // the title on the watch page
inline constexpr double TEXT_DISPLAY = 26.0;     // the name of a channel or playlist over its page
// The font sizes of the search fields.
inline constexpr float TEXT_SEARCH_FIELD = 15.0f;
inline constexpr float TEXT_PALETTE_FIELD = 16.0f;

// --- icon sizes, smallest first ---
inline constexpr double ICON_BADGE = 12.0;    // beside small text: verified on a card, quality, count badges
inline constexpr double ICON_COMMENT = 13.0;  // the like count of a comment
inline constexpr double ICON_INLINE = 14.0;   // beside body text: skip, notices, row ends, verified on a creator result
inline constexpr double ICON_QUEUE = 15.0;    // the queue button
inline constexpr double ICON_CHIP = 16.0;     // action chips, palette tiles, the dislike pill, the device key
inline constexpr double ICON_FIELD = 18.0;    // search fields; verified beside a channel page's name
inline constexpr double ICON_DEVICE = 19.0;   // rows of peer devices
inline constexpr double ICON_TOOL = 20.0;     // the back button, the device-sync tile
inline constexpr double ICON_RAIL = 21.0;     // items of the wide navigation rail
inline constexpr double ICON_HEADER = 22.0;   // page headers, the narrow rail, the brand mark
inline constexpr double ICON_EMPTY = 40.0;    // empty states

// --- shared lengths ---
inline constexpr double OUTLINE_WIDTH = 1.0;  // the stroke of outlined controls, cards and the chrome
inline constexpr float DIVIDER_THICKNESS = 1.0f;
inline constexpr float LINES_GAP = 3.0f;        // between a title and the lines under it
inline constexpr float TIGHT_LINES_GAP = 2.0f;  // the same in dense rows (palette, settings, devices)
inline constexpr float PAGE_GAP = 18.0f;        // between the parts of a page
inline constexpr float PAGE_MARGIN = 24.0f;     // padding of pages that do not follow the theme's page padding
inline constexpr double BADGE_RADIUS = 4.0;     // small filled badges, bars and swatches
inline constexpr float PILL_PADDING_X = 10.0f;  // status pills: the connection, sync phase and quality pills
inline constexpr float PILL_PADDING_Y = 6.0f;
inline constexpr float CHIP_PADDING_Y = 9.0f;  // action chips and the dislike pill (left and right: spacing)

// --- avatars (side) ---
inline constexpr float AVATAR_SMALL = 36.0f;   // video cards, comments
inline constexpr float AVATAR_ROW = 48.0f;     // the channel row of the watch page
inline constexpr float AVATAR_MEDIUM = 56.0f;  // creator tiles and creator results
inline constexpr float AVATAR_LARGE = 86.0f;   // the header of a channel page

// --- blocks ---
// Video card (also the playlist card and the loading skeleton).
inline constexpr float VIDEO_CARD_GAP = 9.0f;
inline constexpr float VIDEO_CARD_PADDING = 6.0f;
inline constexpr float VIDEO_CARD_THUMBNAIL_HEIGHT = 169.0f;
inline constexpr float VIDEO_CARD_DETAILS_GAP = 10.0f;  // between the avatar or icon and the text lines
inline constexpr float VIDEO_CARD_CHANNEL_GAP = 5.0f;   // between the channel name and its verified mark
// The thumbnail of a video the user has watched shows this much progress.
inline constexpr float WATCHED_FRACTION = 0.35f;
// Skeleton card: the text bars as a percentage of the width and a height.
struct SkeletonBar {
  float percent;
  float height;
};
inline constexpr std::array<SkeletonBar, 3> SKELETON_BARS = {{{92.0f, 12.0f}, {60.0f, 11.0f}, {40.0f, 11.0f}}};
inline constexpr float SKELETON_BARS_GAP = 7.0f;
// Compact video row.
inline constexpr float VIDEO_ROW_GAP = 10.0f;
inline constexpr float VIDEO_ROW_PADDING = 6.0f;
inline constexpr float VIDEO_ROW_THUMBNAIL_WIDTH = 160.0f;
inline constexpr float VIDEO_ROW_THUMBNAIL_HEIGHT = 90.0f;
// Video grid: the narrowest column of the normal form, and the gaps of both forms.
inline constexpr float VIDEO_GRID_MIN_TRACK = 300.0f;
inline constexpr float VIDEO_GRID_GAP = 18.0f;
inline constexpr float VIDEO_GRID_LARGE_GAP = 24.0f;
// Page header.
inline constexpr float PAGE_HEADER_PADDING_X = 6.0f;
inline constexpr float PAGE_HEADER_GAP = 10.0f;
inline constexpr float PAGE_HEADER_LARGE_SPACE = 38.0f;  // under the header in the large form
// Empty state.
inline constexpr float EMPTY_STATE_GAP = 8.0f;
inline constexpr float EMPTY_STATE_PADDING = 48.0f;
inline constexpr float RETRY_SPACE = 4.0f;  // above the "Try again" chip
// Queue button.
inline constexpr float QUEUE_BUTTON_GAP = 6.0f;
inline constexpr float QUEUE_BUTTON_PADDING_X = 12.0f;
inline constexpr float QUEUE_BUTTON_PADDING_Y = 8.0f;
// Settings section and settings row.
inline constexpr float SETTINGS_SECTION_PADDING_X = 20.0f;
inline constexpr float SETTINGS_SECTION_PADDING_Y = 16.0f;
inline constexpr float SETTINGS_SECTION_TITLE_SPACE = 8.0f;  // under the section title
inline constexpr float SETTINGS_ROW_PADDING_Y = 10.0f;
inline constexpr float SETTINGS_ROW_GAP = 16.0f;
// Segmented option.
inline constexpr float OPTION_PADDING_X = 13.0f;
inline constexpr float OPTION_PADDING_Y = 8.0f;

// --- the frame ---
// Top bar.
inline constexpr float TOP_BAR_HEIGHT = 66.0f;
inline constexpr float TOP_BAR_PADDING_X = 20.0f;
inline constexpr float BACK_BUTTON_SIDE = 40.0f;
inline constexpr float SEARCH_BOX_MAX_WIDTH = 560.0f;
inline constexpr float SEARCH_BOX_HEIGHT = 42.0f;
inline constexpr float SEARCH_BOX_GAP = 10.0f;
inline constexpr float STATUS_DOT_SIDE = 8.0f;  // the dot of the connection pill
// Navigation rail: the rail holds labels beside the glyphs above RAIL_WIDE_ABOVE.
inline constexpr double RAIL_WIDE_ABOVE = 86.0;
inline constexpr float RAIL_PADDING_X = 8.0f;
inline constexpr float RAIL_PADDING_Y = 14.0f;
inline constexpr float RAIL_GAP = 8.0f;
inline constexpr float BRAND_MARK_SIDE = 44.0f;
inline constexpr float BRAND_MARK_SPACE = 6.0f;  // under the brand
inline constexpr float NAV_WIDE_PADDING_X = 14.0f;
inline constexpr float NAV_WIDE_PADDING_Y = 12.0f;
inline constexpr float NAV_WIDE_GAP = 12.0f;
inline constexpr float NAV_NARROW_PADDING_X = 4.0f;
inline constexpr float NAV_NARROW_PADDING_Y = 8.0f;
inline constexpr float NAV_NARROW_GAP = 4.0f;

// --- pictures ---
// Alpha (of 255) of the black ground of controls laid over a picture or the player, and of the palette's scrim.
inline constexpr std::uint8_t OVERLAY_ALPHA = 200;
inline constexpr std::uint8_t SCRIM_ALPHA = 140;
// The count badge in the corner of a playlist's picture.
inline constexpr float PICTURE_INSET = 8.0f;
inline constexpr float PICTURE_BADGE_GAP = 5.0f;
inline constexpr float PICTURE_BADGE_PADDING_X = 8.0f;
inline constexpr float PICTURE_BADGE_PADDING_Y = 4.0f;
inline constexpr double PICTURE_BADGE_RADIUS = 6.0;

// --- search, channel and playlist pages ---
inline constexpr float TYPE_CHIP_PADDING_X = 14.0f;
inline constexpr float TYPE_CHIP_PADDING_Y = 7.0f;
inline constexpr float CREATOR_RESULTS_GAP = 8.0f;
inline constexpr float CREATOR_RESULT_GAP = 14.0f;
inline constexpr float CREATOR_RESULT_PADDING = 8.0f;
inline constexpr float CREATOR_NAME_GAP = 6.0f;  // between a creator's name and its verified mark
// The width of the card of a lone video result.
inline constexpr float SPARSE_VIDEO_WIDTH = 440.0f;
// The header of a channel or playlist page: its picture or avatar beside its text.
inline constexpr float HERO_GAP = 18.0f;
inline constexpr float CHANNEL_BANNER_HEIGHT = 160.0f;
inline constexpr float CHANNEL_NAME_GAP = 8.0f;
inline constexpr float CHANNEL_LINES_GAP = 5.0f;
inline constexpr float PLAYLIST_PICTURE_WIDTH = 240.0f;
inline constexpr float PLAYLIST_PICTURE_HEIGHT = 135.0f;
inline constexpr float PLAYLIST_INFO_GAP = 8.0f;
inline constexpr float PLAYLIST_LIST_GAP = 8.0f;

// --- feed pages ---
inline constexpr float CREATOR_TILE_WIDTH = 96.0f;
inline constexpr float CREATOR_TILE_GAP = 6.0f;
inline constexpr float CREATOR_TILE_PADDING = 6.0f;
inline constexpr float CREATOR_STRIP_GAP = 18.0f;
inline constexpr float HISTORY_HEADER_GAP = 12.0f;
inline constexpr float HISTORY_MAX_WIDTH = 820.0f;
// The queue's cards are never wider than QUEUE_MAX_WIDTH, and leave QUEUE_SIDE_SPACE of the content width.
inline constexpr double QUEUE_MAX_WIDTH = 920.0;
inline constexpr double QUEUE_SIDE_SPACE = 64.0;
inline constexpr float QUEUE_HEADING_GAP = 8.0f;
inline constexpr float QUEUE_HEADING_SPACE = 8.0f;  // between the count and the two lines of the large heading
inline constexpr float QUEUE_EMPTY_GAP = 12.0f;
inline constexpr float QUEUE_LIST_GAP = 10.0f;
inline constexpr float QUEUE_ITEM_GAP = 8.0f;  // between a queued video's row and its queue button

// --- watch page ---
// The player is at most this share of the viewport's height tall (at 16:9).
inline constexpr double PLAYER_VIEWPORT_SHARE = 0.65;
// From this page width on the related column stands beside the main column.
inline constexpr double WATCH_SIDE_COLUMN_FROM = 900.0;
inline constexpr double WATCH_SIDE_COLUMN_WIDTH = 360.0;
inline constexpr float WATCH_BODY_PADDING = 20.0f;
inline constexpr float WATCH_BODY_GAP = 24.0f;  // between the main and the related column
inline constexpr float WATCH_MAIN_GAP = 14.0f;
inline constexpr float WATCH_ROW_GAP = 12.0f;  // the settings, action and channel rows
// The skip button over the player, kept clear of the player's own controls.
inline constexpr float SKIP_BUTTON_GAP = 6.0f;
inline constexpr float SKIP_BUTTON_PADDING_X = 13.0f;
inline constexpr float SKIP_BUTTON_PADDING_Y = 8.0f;
inline constexpr std::uint8_t SKIP_OUTLINE_ALPHA = 40;
inline constexpr float SKIP_INSET_RIGHT = 16.0f;
inline constexpr float SKIP_INSET_BOTTOM = 52.0f;
inline constexpr float STREAM_PROBLEM_PADDING = 24.0f;
inline constexpr float STREAM_PROBLEM_GAP = 12.0f;
inline constexpr float NOTICES_GAP = 6.0f;
inline constexpr float NOTICE_GAP = 8.0f;
inline constexpr float NOTICE_PADDING_X = 12.0f;
inline constexpr float NOTICE_PADDING_Y = 8.0f;
// The notices lie in a band under the page's view, no wider than this and this far from its edges.
inline constexpr float NOTICES_MAX_WIDTH = 560.0f;
inline constexpr float NOTICES_MARGIN = 16.0f;
inline constexpr float DESCRIPTION_GAP = 6.0f;
inline constexpr float DESCRIPTION_PADDING = 14.0f;
// Comments.
inline constexpr float COMMENTS_GAP = 14.0f;
inline constexpr float COMMENTS_HEADING_GAP = 10.0f;
inline constexpr float COMMENT_GAP = 12.0f;  // between the avatar and the comment
inline constexpr float COMMENT_LINES_GAP = 4.0f;
inline constexpr float COMMENT_TOP_LINE_GAP = 8.0f;
inline constexpr float COMMENT_LIKES_GAP = 6.0f;
inline constexpr float COMMENT_REPLIES_SPACE = 8.0f;  // between the like count and the replies
inline constexpr float PINNED_PADDING_X = 6.0f;
inline constexpr float PINNED_PADDING_Y = 2.0f;
// The related column.
inline constexpr float RELATED_GAP = 10.0f;
inline constexpr float RELATED_HEADER_GAP = 10.0f;
inline constexpr float AUTOPLAY_GAP = 8.0f;

// --- settings page ---
inline constexpr float SETTINGS_MAX_WIDTH = 820.0f;
inline constexpr float SETTINGS_HEADER_SPACE = 18.0f;   // under the page header
inline constexpr float SETTINGS_SECTION_SPACE = 16.0f;  // between two sections
inline constexpr float SETTINGS_END_SPACE = 24.0f;      // under the last section
inline constexpr float QUALITY_PILL_GAP = 6.0f;
inline constexpr float MODE_PILL_WIDTH = 104.0f;
inline constexpr float MODE_PILL_PADDING_X = 12.0f;
inline constexpr float MODE_PILL_PADDING_Y = 7.0f;
inline constexpr float CATEGORY_ROW_PADDING_Y = 8.0f;
inline constexpr float CATEGORY_GAP = 10.0f;  // between the colour swatch and the texts
inline constexpr float CATEGORY_SWATCH_SIDE = 14.0f;
// The device-sync card.
inline constexpr double DEVICE_RADIUS = 12.0;  // the icon tile and the cards of devices waiting for confirmation
inline constexpr float DEVICE_TILE_SIDE = 42.0f;
inline constexpr float DEVICE_HEADER_GAP = 14.0f;
inline constexpr float DEVICE_NOTICE_PADDING = 16.0f;
inline constexpr float DEVICE_KEY_GAP = 10.0f;
inline constexpr float PAIRING_GAP = 8.0f;
inline constexpr float DEVICES_GAP = 12.0f;
inline constexpr float DEVICE_ROW_GAP = 12.0f;
inline constexpr float DEVICE_ROW_PADDING = 12.0f;

// --- command palette ---
inline constexpr float PALETTE_TOP_SPACE = 96.0f;   // above the card
inline constexpr float PALETTE_CARD_SHARE = 0.94f;  // of the window's width, up to PALETTE_MAX_WIDTH
inline constexpr float PALETTE_MAX_WIDTH = 560.0f;
inline constexpr float PALETTE_CARD_GAP = 10.0f;
inline constexpr float PALETTE_CARD_PADDING = 14.0f;
inline constexpr float PALETTE_FIELD_HEIGHT = 46.0f;
inline constexpr float PALETTE_FIELD_PADDING_X = 14.0f;
inline constexpr float PALETTE_FIELD_GAP = 10.0f;
inline constexpr float KEY_HINT_PADDING_X = 7.0f;  // the "Ctrl K" hint
inline constexpr float KEY_HINT_PADDING_Y = 3.0f;
inline constexpr float PALETTE_HINT_PADDING = 20.0f;
inline constexpr float PALETTE_ROWS_GAP = 2.0f;
inline constexpr float PALETTE_ROW_GAP = 12.0f;
inline constexpr float PALETTE_ROW_PADDING_X = 12.0f;
inline constexpr float PALETTE_ROW_PADDING_Y = 9.0f;
inline constexpr float PALETTE_TILE_SIDE = 34.0f;

}  // namespace zuno::screens
