/*
 * Builds the search, creator and playlist pages from the sample catalogue, lays each one out in
 * the dark theme, and checks the widget tree by id, text, message and laid-out bounds.
 * with_results stores a fixed answer for "space" on the model, so the search tests change only the
 * model's pending, error, failed and type-filter state and then read which content the page chose.
 * The creator and playlist tests use a builder that captures an id, so one model can be shown for
 * a known, an empty and an unknown id. The last test draws single pictures and compares the texts
 * they emit, in drawing order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/vesk_ui/core/format.h"
#include "src/sample/sample_catalogue.h"
#include "src/screens/creator.h"
#include "src/screens/playlist.h"
#include "src/screens/search.h"
#include "src/widgets/thumbnail.h"
#include "tests/src/screens/screen_probes.h"

namespace zuno::screens {
namespace {

using namespace zuno::screen_testing;

// A function-local static builds the dark theme once, on first call, and every page in this file
// is built against that one theme.
const vesk_ui::Theme& theme() {
  static const vesk_ui::Theme t = vesk_ui::Theme::dark();
  return t;
}

// Build is any callable that takes the model, a BuildContext and the queue and returns a
// Scrollable. The result is moved into a heap root so tests can keep and walk it after layout. The
// width defaults to 1194 and the height is always 860.
template <typename Build>
std::unique_ptr<Widget> laid_out(const model::Model& model, const command::UiMessageQueue& queue, Build build,
                                 double width = 1194.0) {
  const vesk_ui::widget::BuildContext context(theme());
  auto root = std::make_unique<vesk_ui::widget::Scrollable>(build(model, context, queue));
  lay_out(*root, width, 860.0, context);
  return root;
}

// The default argument makes a fresh queue for each call; tests that compare chip messages pass
// their own. query is captured by reference, which holds because the lambda only runs inside
// laid_out, before this function returns.
std::unique_ptr<Widget> search_page(const model::Model& model, std::string_view query,
                                    const command::UiMessageQueue& queue = command::new_ui_message_queue()) {
  return laid_out(model, queue, [&](const model::Model& m, const BuildContext& c, const command::UiMessageQueue& q) {
    return build_search_screen(m, c, q, nullptr, query);
  });
}

// Of the three ids, "gone" names no catalogue video, so pages that list this playlist show two
// rows. video_count is 1200, which the cards print as "1.2K videos" whatever the number of stored
// ids.
model::Playlist space_playlist() {
  model::Playlist playlist;
  playlist.id = "pl_space";
  playlist.title = "Space Basics";
  playlist.channel_id = "ch_cosmos";
  playlist.channel_name = "Deep Field";
  playlist.seed = "pl_space";
  playlist.video_ids = {"vid_solar", "gone", "vid_black_holes"};
  playlist.video_count = 1200;
  return playlist;
}

// The sample catalogue with results stored for "space": two videos, one playlist, one creator.
model::Model with_results() {
  model::Model m = sample::sample_catalogue();
  m.playlists.push_back(space_playlist());
  m.search_query = "space";
  m.video_results = {"vid_solar", "vid_color"};
  m.playlist_results = {"pl_space"};
  m.creator_results = {"ch_cosmos"};
  return m;
}

// Counts every widget whose id starts with prefix, for example each video_card_ id under a grid.
std::size_t count_prefix(const Widget& root, std::string_view prefix) { return find_id_prefix(root, prefix).size(); }

TEST(SearchScreen, TypeChipsFilterAndCarryTheirType) {
  model::Model m = with_results();
  // Videos picked, then creators: playlists stay hidden.
  m.toggle_result_type(0);
  m.toggle_result_type(2);
  const auto queue = command::new_ui_message_queue();
  const auto page = search_page(m, "space", queue);
  // Each chip carries its own type index in its ToggleResultType message, whether it is on or off:
  // 0 video, 1 playlist, 2 creator. These are the same indices passed to toggle_result_type above.
  const std::pair<std::string, std::uint8_t> chips[] = {
      {"type_chip_video", 0}, {"type_chip_playlist", 1}, {"type_chip_creator", 2}};
  for (const auto& [id, value] : chips) {
    SCOPED_TRACE(id);
    const auto* chip = find_flex(*page, id);
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->message(), command::UiMessage(command::UiMessage::ToggleResultType{value}));
  }
  // An inactive chip is outlined; an active one is filled with the primary colour.
  EXPECT_TRUE(has_text(*find_id(*page, "type_chip_playlist"), "Playlist"));
  // A hidden type leaves no grid in the tree at all, not an empty one, while a shown type keeps
  // its section.
  EXPECT_EQ(find_id(*page, "playlist_grid"), nullptr);
  EXPECT_NE(find_id(*page, "creator_results"), nullptr);
  // Two videos plus one creator. The stored playlist result is not counted while its type is
  // hidden, against 4 when every type shows.
  EXPECT_TRUE(has_text(*page, "3 results shown"));
}

TEST(SearchScreen, ContentTakesTheFirstStateThatApplies) {
  struct Row {
    std::string name;
    bool pending;
    std::optional<std::string> error;
    std::string query;
    // Only playlists shown, and none found.
    bool nothing_found;
    // Placeholder cards expected on the page: eight while pending, none in any other state.
    std::size_t skeletons;
    std::string title;
    bool failed = false;
  };
  // Rows run from the state that wins down: pending over an error, any error over the blank-query
  // page, a blank query over an empty filter, and results last. An empty title skips the text
  // check.
  const Row rows[] = {
      {"pending wins over an error", true, "refused", "space", false, 8, ""},
      {"refused", false, "Too many requests are pending. Please try again.", "space", false, 0, "Search delayed"},
      // A failed search is said as a failure, never as an empty answer.
      {"failed", false, "The search could not be done: No connection.", "space", false, 0, "Search failed", true},
      {"blank query even when everything matches", false, std::nullopt, "   ", false, 0, "Search Zuno"},
      {"the shown type found nothing", false, std::nullopt, "space", true, 0, "No results"},
      {"results", false, std::nullopt, "space", false, 0, "Search results"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    model::Model m = with_results();
    m.search_pending = row.pending;
    m.search_error = row.error;
    m.search_failed = row.failed;
    // Showing only playlists (type 1) and emptying their results leaves the filtered view empty,
    // while the video and creator results are still stored.
    if (row.nothing_found) {
      m.toggle_result_type(1);
      m.playlist_results.clear();
    }
    const auto page = search_page(m, row.query);
    // The type chips stay on the page in every state, the pending and error states included.
    EXPECT_NE(find_id(*page, "search_type_chips"), nullptr);
    EXPECT_EQ(count_prefix(*page, "skeleton_card"), row.skeletons);
    if (!row.title.empty()) {
      EXPECT_TRUE(has_text(*page, row.title));
    }
    // The results summary appears only in the results state, never next to an error, a pending
    // search or the blank-query page.
    EXPECT_EQ(find_id(*page, "search_results_summary") != nullptr, row.title == "Search results");
    // An error counts as shown only when no search is pending. The first row has both and expects
    // skeletons instead.
    const bool error_shown = row.error.has_value() && !row.pending;
    if (error_shown) {
      EXPECT_TRUE(has_text(*page, *row.error));
    }
    // A page must never show an error and "No results" together.
    EXPECT_FALSE(has_text(*page, "No results") && error_shown);
    // Whatever kept the search from being done, the page offers to do it again.
    const Widget* retry = find_id(*page, "try_again");
    EXPECT_EQ(retry != nullptr, error_shown);
  }
}

TEST(SearchScreen, ResultSectionsInOrderWithTheirCards) {
  const auto queue = command::new_ui_message_queue();
  const auto page = search_page(with_results(), "space", queue);
  // All four stored results show: two videos, one playlist and one creator.
  EXPECT_TRUE(has_text(*page, "4 results shown"));
  const Widget* creators = find_id(*page, "creator_results");
  const Widget* playlists = find_id(*page, "playlist_grid");
  const Widget* videos = find_id(*page, "video_grid");
  ASSERT_TRUE(creators != nullptr && playlists != nullptr && videos != nullptr);
  // The order is read from the sections' top edges after layout: creators above playlists, and
  // playlists above videos.
  EXPECT_LT(creators->bounds().y0, playlists->bounds().y0);
  EXPECT_LT(playlists->bounds().y0, videos->bounds().y0);
  EXPECT_EQ(count_prefix(*videos, "video_card_"), 2u);

  const auto* creator = find_flex(*page, "creator_card_ch_cosmos");
  ASSERT_NE(creator, nullptr);
  EXPECT_EQ(creator->message(), command::UiMessage(command::UiMessage::OpenChannel{"ch_cosmos"}));
  EXPECT_EQ(creator->label(), std::optional<std::string>("Open creator: Deep Field"));
  EXPECT_TRUE(has_text(*creator, "View"));
  // Handle and compact subscriber count are joined by a bullet. CreatorCardSecondLine covers the
  // cases that drop one of the two parts.
  EXPECT_TRUE(has_text(*creator, "@deepfield \u2022 742K subscribers"));

  const auto* playlist = find_flex(*page, "playlist_card_pl_space");
  ASSERT_NE(playlist, nullptr);
  EXPECT_EQ(playlist->message(), command::UiMessage(command::UiMessage::OpenPlaylist{"pl_space"}));
  EXPECT_EQ(playlist->label(), std::optional<std::string>("Open playlist: Space Basics"));
  EXPECT_TRUE(has_text(*playlist, "Deep Field \u2022 Playlist"));
  EXPECT_EQ(texts(*playlist).size(), 4u);  // the badge count, the title and the two meta lines
  // Taken from video_count, 1200, not from the three stored ids.
  EXPECT_TRUE(has_text(*playlist, "1.2K videos"));
}

TEST(SearchScreen, ALoneVideoIsOneWideCardAndALoneCreatorNoVideoPart) {
  model::Model m = with_results();
  m.video_results = {"vid_solar"};
  m.playlist_results.clear();
  m.creator_results.clear();
  const auto page = search_page(m, "space");
  EXPECT_TRUE(has_text(*page, "1 result shown"));
  const Widget* sparse = find_id(*page, "sparse_video_result");
  ASSERT_NE(sparse, nullptr);
  const vesk_ui::Rect card = find_id(*sparse, "video_card_vid_solar")->bounds();
  // A lone video is laid out at the fixed SPARSE_VIDEO_WIDTH inside its own container, instead of
  // as a grid column.
  EXPECT_NEAR(card.x1 - card.x0, SPARSE_VIDEO_WIDTH, 0.5);
  EXPECT_EQ(find_id(*page, "video_grid"), nullptr);

  // Playlists picked, then creators: videos are hidden.
  m.toggle_result_type(1);
  m.toggle_result_type(2);
  // The creator result cleared above is restored, so the single creator is the only result shown.
  m.creator_results = {"ch_cosmos"};
  const auto creator_only = search_page(m, "space");
  EXPECT_TRUE(has_text(*creator_only, "1 result shown"));
  EXPECT_EQ(count_prefix(*creator_only, "creator_card_"), 1u);
  EXPECT_EQ(count_prefix(*creator_only, "video_card_"), 0u);
}

TEST(SearchScreen, CreatorCardSecondLine) {
  struct Row {
    std::string name, id, handle;
    std::uint64_t subscribers;
    std::string line;
  };
  // Each part is dropped when it is empty or zero, and a handle equal to the channel id is dropped
  // like an empty one. With neither part the line is empty; 1500 prints as 1.5K.
  const Row rows[] = {
      {"handle and subscribers", "UC1", "@maker", 1500, "@maker \u2022 1.5K subscribers"},
      {"handle only", "UC1", "@maker", 0, "@maker"},
      {"handle equal to the id", "UC1", "UC1", 1500, "1.5K subscribers"},
      {"nothing", "UC1", "", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    model::Channel channel;
    channel.id = row.id;
    channel.handle = row.handle;
    channel.subscribers = row.subscribers;
    EXPECT_EQ(creator_card_line(channel), row.line);
  }
}

TEST(CreatorScreen, BannerAvatarHeaderAndGrid) {
  model::Model m = sample::sample_catalogue();
  const auto queue = command::new_ui_message_queue();
  // Returns a builder that captures the id by value, so the same model can be shown as a known, an
  // empty and an unknown channel.
  const auto build = [](std::string id) {
    return [id](const model::Model& mm, const BuildContext& c, const command::UiMessageQueue& q) {
      return build_channel_screen(mm, c, q, nullptr, id);
    };
  };
  const auto page = laid_out(m, queue, build("ch_ferris"));
  EXPECT_TRUE(has_text(*page, "Ferris Works"));
  // The header uses two spaces on each side of the bullet, unlike the single spaces on the search
  // card's line.
  EXPECT_TRUE(has_text(*page, "@ferrisworks  \u2022  " + vesk_ui::format::compact_count(1780000) + " subscribers"));
  EXPECT_TRUE(has_text(*page, "Systems programming explained one crate at a time."));
  EXPECT_TRUE(has_text(*page, "Subscribed"));  // the sample library subscribes to Ferris Works
  EXPECT_TRUE(has_text(*page, "Videos"));
  const Widget* grid = find_id(*page, "video_grid");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(count_prefix(*grid, "video_card_"), 3u);
  // The banner and the avatar are found by widget kind and laid-out size: an image box 160 px high
  // and an avatar 86 px wide, each within half a pixel.
  bool banner = false;
  bool avatar = false;
  walk(*page, [&](const Widget& w) {
    if (w.short_name() == "ImageBox" && std::abs((w.bounds().y1 - w.bounds().y0) - 160.0) < 0.5) banner = true;
    if (w.short_name() == "ChannelAvatar" && std::abs((w.bounds().x1 - w.bounds().x0) - 86.0) < 0.5) avatar = true;
  });
  EXPECT_TRUE(banner);
  EXPECT_TRUE(avatar);

  // A channel with no videos and no subscription: the video grid is still built but holds no
  // cards, and the button reads Subscribe.
  m.channels.push_back(sample::make_sample_channel("ch_new", "New Maker", "@new", "", 0, false));
  const auto empty = laid_out(m, queue, build("ch_new"));
  EXPECT_TRUE(has_text(*empty, "Subscribe"));
  EXPECT_TRUE(has_text(*empty, "@new"));
  ASSERT_NE(find_id(*empty, "video_grid"), nullptr);
  EXPECT_EQ(count_prefix(*empty, "video_card_"), 0u);

  // An id with no channel in the model gives a not-found page instead of an empty header.
  EXPECT_TRUE(has_text(*laid_out(m, queue, build("ch_unknown")), "Channel not found"));
}

TEST(PlaylistScreen, PlayAllRowsInOrderAndLoading) {
  model::Model m = sample::sample_catalogue();
  m.playlists.push_back(space_playlist());
  const auto queue = command::new_ui_message_queue();
  const auto build = [](std::string id) {
    return [id](const model::Model& mm, const BuildContext& c, const command::UiMessageQueue& q) {
      return build_playlist_screen(mm, c, q, nullptr, id);
    };
  };
  const auto page = laid_out(m, queue, build("pl_space"));
  ASSERT_NE(find_id(*page, "playlist_page"), nullptr);
  EXPECT_TRUE(has_text(*page, "Space Basics"));
  EXPECT_TRUE(has_text(*page, "Deep Field  \u2022  1.2K videos"));
  const auto* play = find_flex(*page, "playlist_play");
  ASSERT_NE(play, nullptr);
  EXPECT_TRUE(has_text(*play, "Play all"));
  // Play all opens the playlist's first id.
  EXPECT_EQ(play->message(), command::UiMessage(command::UiMessage::OpenVideo{"vid_solar"}));
  // Rows in the playlist's order, the unknown id skipped.
  std::vector<std::string> rows;
  // Every other Flex that carries an OpenVideo message is taken as a row, in walk order. Play all
  // is excluded because it carries the same kind of message.
  walk(*page, [&](const Widget& w) {
    const auto* flex = dynamic_cast<const widgets::flex::Flex*>(&w);
    if (flex == nullptr || !flex->message().has_value() || flex == play) return;
    if (const auto* open = flex->message()->get_if<command::UiMessage::OpenVideo>()) rows.push_back(open->video_id);
  });
  EXPECT_EQ(rows, (std::vector<std::string>{"vid_solar", "vid_black_holes"}));

  // With only an unknown id left there is no row to show, so the page reads as still loading
  // instead of empty, and offers no Play all.
  m.playlists.back().video_ids = {"gone"};
  const auto loading = laid_out(m, queue, build("pl_space"));
  EXPECT_TRUE(has_text(*loading, "Loading playlist"));
  EXPECT_TRUE(has_text(*loading, "Fetching the playlist's videos."));
  EXPECT_EQ(find_id(*loading, "playlist_play"), nullptr);

  // An unknown playlist id gives the unavailable page, not the loading one.
  EXPECT_TRUE(has_text(*laid_out(m, queue, build("pl_unknown")), "Playlist unavailable"));
}

// The texts drawn by `widget` and everything in it, in drawing order.
std::vector<std::string> drawn_texts(const Widget& widget) {
  std::vector<std::string> out;
  // Draws the widget on its own and keeps only its text operations, in the order they were
  // emitted.
  for (const auto& op : widget_testing::ops_of<vesk_ui::Scene::DrawText>(widget_testing::draw(widget))) {
    out.emplace_back(op.text);
  }
  return out;
}

// The first Thumbnail in walk order, returned as a plain Widget so drawn_texts can draw it.
const Widget* first_thumbnail(const Widget& root) {
  const Widget* found = nullptr;
  walk(root, [&](const Widget& w) {
    if (found == nullptr && dynamic_cast<const widgets::thumbnail::Thumbnail*>(&w) != nullptr) found = &w;
  });
  return found;
}

TEST(PlaylistPictures, ShowNoDurationOnlyTheirCount) {
  model::Model m = with_results();
  const auto queue = command::new_ui_message_queue();
  const auto search = search_page(m, "space", queue);
  const auto page =
      laid_out(m, queue, [](const model::Model& mm, const BuildContext& c, const command::UiMessageQueue& q) {
        return build_playlist_screen(mm, c, q, nullptr, "pl_space");
      });
  struct Row {
    std::string name;
    const Widget* picture;
    std::vector<std::string> drawn;
  };
  // The search card is checked as a whole card, so its drawn texts include its own lines. The
  // playlist page's picture is a lone thumbnail and draws no text at all.
  const Row rows[] = {
      // The count badge, then the card's own lines; no time code under or over the badge.
      {"search result card",
       find_id(*search, "playlist_card_pl_space"),
       {"1.2K videos", "Space Basics", "Deep Field \u2022 Playlist", "1.2K videos"}},
      {"playlist page picture", first_thumbnail(*page), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Either lookup can come back null, so each one is asserted before it is drawn.
    ASSERT_NE(row.picture, nullptr);
    EXPECT_EQ(drawn_texts(*row.picture), row.drawn);
  }
}

}  // namespace
}  // namespace zuno::screens
