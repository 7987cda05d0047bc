/*
 * Checks the watch screen from build_watch_screen, together with its helpers watch_player_size,
 * watch_sponsor_marks, watch_quality_setting and build_notices. A Page owns a model, a UI message
 * queue and a VideoPlayer handle over a synthesized media engine. build() builds the screen for
 * one video id into a Scrollable and lays it out. The same handle is passed to every build of that
 * Page, so the sponsor marks and player settings the screen hands to the player can be read back
 * afterwards. Most cases start from the sample catalogue, change one video or setting, rebuild and
 * probe widgets by id, label or text. The helpers are also called directly with small inputs so
 * that their arithmetic and ordering show on their own.
 */
#include "src/screens/watch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/dore_devad/media_engine.h"
#include "platform/vesk_ui/core/format.h"
#include "src/api/community_categories.h"
#include "src/sample/sample_catalogue.h"
#include "tests/src/screens/screen_probes.h"

namespace zuno::screens {
namespace {

using namespace zuno::screen_testing;
using vesk_ui::widget::video_player::VideoPlayer;
using widgets::player_host::VideoPlayerHandle;

// Same single dark theme as the settings cases, built once on first use.
const vesk_ui::Theme& theme() {
  static const vesk_ui::Theme t = vesk_ui::Theme::dark();
  return t;
}

// A synthesized engine means no real stream is needed. The handle is shared, so the screen and the
// case see the same player.
VideoPlayerHandle make_player() {
  return std::make_shared<VideoPlayer>(VideoPlayer().with_engine(dore_devad::engine::MediaEngine::new_synthesized()));
}

// Start and end are in seconds, as the mark checks below show; the trailing field is the same for
// every segment made here.
model::Segment segment(model::SponsorCategory category, double start, double end) {
  return model::Segment{category, start, end, 1};
}

// A page for the video, built into a scrollable and laid out at content width × 860.
struct Page {
  model::Model model;
  command::UiMessageQueue queue = command::new_ui_message_queue();
  VideoPlayerHandle player = make_player();
  std::unique_ptr<Widget> root;

  explicit Page(model::Model m) : model(std::move(m)) {}
  // height is the viewport height passed to the screen for sizing the player. It is separate from
  // the fixed 860 used for layout below.
  Page& build(std::string_view id, double content_width = 1194.0, double height = 900.0) {
    const vesk_ui::widget::BuildContext context(theme());
    root = std::make_unique<vesk_ui::widget::Scrollable>(
        build_watch_screen(model, context, queue, nullptr, id, player, content_width, height));
    lay_out(*root, content_width, 860.0, context);
    return *this;
  }
};

TEST(WatchScreen, KnownVideoShowsItsPageAndAnUnknownOneIsUnavailable) {
  Page known(sample::sample_catalogue());
  known.build("vid_rust_async");
  const Widget& page = *known.root;
  EXPECT_NE(find_id(page, "watch_video_surface"), nullptr);
  EXPECT_TRUE(has_text(page, "How async/await works in Rust: futures, executors and wakers"));
  EXPECT_TRUE(has_text(page, "Ferris Works"));
  // The subscriber count goes through compact_count, so the expectation follows the formatter
  // rather than a fixed string.
  EXPECT_TRUE(has_text(page, vesk_ui::format::compact_count(1780000) + " subscribers"));
  EXPECT_TRUE(has_text(page, "4 Comments"));
  EXPECT_TRUE(has_text(page, "Pinned"));
  EXPECT_TRUE(has_text(page, "41 replies"));
  EXPECT_TRUE(has_text(page, "Up next"));
  for (const char* id : {"watch_settings", "like_btn", "dislike_pill", "share_btn", "subscribe_btn",
                         "queue_btn_vid_rust_async", "sb_timeline"}) {
    SCOPED_TRACE(id);
    EXPECT_NE(find_id(page, id), nullptr);
  }
  // The settings button navigates to the settings route rather than changing anything itself.
  EXPECT_EQ(message_of(page, "watch_settings", known.queue),
            command::UiMessage(command::UiMessage::Navigate{model::Route::settings()}));
  // Subscribe carries the creator's channel id.
  EXPECT_EQ(message_of(page, "subscribe_btn", known.queue),
            command::UiMessage(command::UiMessage::ToggleSubscription{"ch_ferris"}));
  EXPECT_NE(find_labelled(page, "Open creator: Ferris Works"), nullptr);
  // The player got the video's marks (intro, sponsor, interaction, outro) and the resolution entry.
  EXPECT_EQ(known.player->sponsor_marks().size(), 4u);
  // Exactly one player setting, keyed "resolution".
  ASSERT_EQ(known.player->settings().size(), 1u);
  EXPECT_EQ(known.player->settings()[0].key, "resolution");
  EXPECT_EQ(known.player->settings()[0].code_a, 9);
  EXPECT_EQ(known.player->settings()[0].code_b, 1);

  // A separate Page with its own player, so the empty marks and settings below cannot be left over
  // from the known video.
  Page unknown(sample::sample_catalogue());
  unknown.build("no_such_video");
  EXPECT_TRUE(has_text(*unknown.root, "Video unavailable"));
  EXPECT_EQ(find_id(*unknown.root, "watch_video_surface"), nullptr);
  EXPECT_TRUE(unknown.player->sponsor_marks().empty());
  EXPECT_TRUE(unknown.player->settings().empty());
}

// A video whose answer named its creator in no shape of the site's comes without a creator id: its page shows the
// name, but links no creator and offers no Subscribe, which would subscribe to nothing.
TEST(WatchScreen, AVideoWithoutACreatorIdLinksNoCreatorAndOffersNoSubscribe) {
  model::Model catalogue = sample::sample_catalogue();
  model::Video* video = catalogue.find_video("vid_rust_async");
  ASSERT_NE(video, nullptr);
  // Only the channel id is cleared; the channel name stays and is still shown.
  video->channel_id.clear();
  Page page(std::move(catalogue));
  page.build("vid_rust_async");
  EXPECT_TRUE(has_text(*page.root, "Ferris Works"));
  EXPECT_TRUE(has_text(*page.root, "How async/await works in Rust: futures, executors and wakers"));
  // Neither the creator link nor Subscribe is offered, while like, share and queue remain.
  EXPECT_EQ(find_labelled(*page.root, "Open creator: Ferris Works"), nullptr);
  EXPECT_EQ(find_id(*page.root, "subscribe_btn"), nullptr);
  for (const char* id : {"like_btn", "share_btn", "queue_btn_vid_rust_async"}) {
    SCOPED_TRACE(id);
    EXPECT_NE(find_id(*page.root, id), nullptr);
  }
}

TEST(WatchScreen, PlayerSizeFollowsTheViewportHeightWithinTheContentWidth) {
  struct Row {
    double content_width, viewport_height;
    double width;
    float height;
    double page_width;
  };
  // Height is 0.65 of the viewport and width is 16/9 of it, capped at the content width, in which
  // case the height becomes width × 9/16 (700 gives 393.75, 30 gives 16.875). The width comes from
  // the unclamped height (1 × 0.65 × 16/9 ≈ 1.1556) while the height is held at 1. The page width
  // is the content width less 40 (1194 gives 1154), never below 0.
  const Row rows[] = {
      {1194.0, 900.0, 1040.0, 585.0f, 1154.0},  // 0.65 × 900 × 16 / 9
      {700.0, 900.0, 700.0, 393.75f, 660.0},    // the content is narrower
      {1194.0, 1.0, 1.155555, 1.0f, 1154.0},    // never lower than 1
      {0.0, 0.0, 1.0, 1.0f, 0.0},
      {30.0, 800.0, 30.0, 16.875f, 0.0},  // the page width does not go negative
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.content_width) + " x " + std::to_string(row.viewport_height));
    const WatchPlayerSize size = watch_player_size(row.content_width, row.viewport_height);
    EXPECT_NEAR(size.width, row.width, 1e-4);
    EXPECT_FLOAT_EQ(size.height, row.height);
    EXPECT_DOUBLE_EQ(size.page_width, row.page_width);
  }
  // The laid-out player has that size.
  Page page(sample::sample_catalogue());
  // The laid-out surface matches the computed 1040 by 585 within half a unit.
  page.build("vid_donut", 1194.0, 900.0);
  const vesk_ui::Rect player = find_id(*page.root, "watch_video_surface")->bounds();
  EXPECT_NEAR(player.x1 - player.x0, 1040.0, 0.5);
  EXPECT_NEAR(player.y1 - player.y0, 585.0, 0.5);
}

TEST(WatchScreen, SegmentMarksFollowTheSettings) {
  model::Model m = sample::sample_catalogue();
  model::Video& video = *m.find_video("vid_donut");
  // The catalogue's length is not the scale: the player places the marks by the length of its stream.
  video.duration = 2;
  video.sponsor = {segment(model::SponsorCategory::Intro, 0.25, 0.5), segment(model::SponsorCategory::Filler, 0, 1),
                   segment(model::SponsorCategory::Sponsor, 0.5, 0.75)};
  // Filler is off by default: two marks, in seconds.
  std::vector<vesk_ui::widget::video_player::SponsorMark> marks = watch_sponsor_marks(m, video);
  ASSERT_EQ(marks.size(), 2u);
  // Marks keep the list order: intro 0.25 to 0.5 comes first, then sponsor from 0.5.
  EXPECT_FLOAT_EQ(marks[0].start, 0.25f);
  EXPECT_FLOAT_EQ(marks[0].end, 0.5f);
  EXPECT_FLOAT_EQ(marks[1].start, 0.5f);
  // A mark's colour is the category's RGB colour turned into a vesk_ui colour.
  const api::Rgb sponsor = api::category_color(model::SponsorCategory::Sponsor);
  EXPECT_EQ(marks[1].color, vesk_ui::Color::from_rgba8(sponsor.red, sponsor.green, sponsor.blue));

  Page page(m);
  page.build("vid_donut");
  EXPECT_NE(find_id(*page.root, "sb_timeline"), nullptr);
  // Rebuilding on the same player with the flag off leaves it with no marks, so a build clears the
  // marks an earlier build gave it, and the timeline goes too.
  page.model.settings.set_flag(model::SettingFlag::SponsorBlock, false);
  page.build("vid_donut");
  EXPECT_TRUE(page.player->sponsor_marks().empty());
  EXPECT_EQ(find_id(*page.root, "sb_timeline"), nullptr);
}

// The tick is on the quality that plays; the preferred one says so. While nothing plays, the preferred one is
// ticked.
TEST(WatchScreen, QualityEntryTicksWhatPlaysAndMarksWhatIsPreferred) {
  struct Row {
    std::string preferred;
    std::string playing;
    std::vector<std::string> options;
    std::size_t selected;
  };
  // The four listed options are fixed, and "(preferred)" marks the preferred one. An unknown
  // preferred 4k marks none and selects index 0. A playing 360p that is not listed is appended and
  // selected at index 4, while 720p60 selects the 720p entry without adding one.
  const std::vector<Row> rows = {
      {"1080p", "", {"1080p (preferred)", "720p", "480p", "auto"}, 0},
      {"720p", "", {"1080p", "720p (preferred)", "480p", "auto"}, 1},
      {"auto", "", {"1080p", "720p", "480p", "auto (preferred)"}, 3},
      {"4k", "", {"1080p", "720p", "480p", "auto"}, 0},
      {"1080p", "360p", {"1080p (preferred)", "720p", "480p", "auto", "360p"}, 4},
      {"1080p", "720p60", {"1080p (preferred)", "720p", "480p", "auto"}, 1},
      {"480p", "480p", {"1080p", "720p", "480p (preferred)", "auto"}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.preferred + " / " + row.playing);
    model::Settings settings;
    settings.preferred_quality = row.preferred;
    const auto entry = watch_quality_setting(settings, row.playing);
    EXPECT_EQ(entry.label, "Resolution");
    EXPECT_EQ(entry.options, row.options);
    EXPECT_EQ(entry.selected, row.selected);
  }
}

TEST(WatchScreen, SkipOfferOnlyInsideAShownSegment) {
  struct Row {
    std::string name;
    model::SponsorMode intro_mode;
    double position;
    std::optional<double> offer_end;
  };
  // Segments: intro 10..20 and sponsor 15..30 (both shown unless the row says otherwise).
  const Row rows[] = {
      {"before", model::SponsorMode::Show, 5.0, std::nullopt},
      {"at the start", model::SponsorMode::Show, 10.0, 20.0},
      {"overlap takes the earlier in the list", model::SponsorMode::Show, 17.0, 20.0},
      {"at the end itself", model::SponsorMode::Show, 30.0, std::nullopt},
      {"auto-skipped category offers nothing", model::SponsorMode::Skip, 12.0, std::nullopt},
      {"the next shown one still offers", model::SponsorMode::Skip, 17.0, 30.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    model::Model m = sample::sample_catalogue();
    // Only the intro mode changes between rows; sponsor is always Show.
    m.settings.sponsor_categories["intro"] = row.intro_mode;
    m.settings.sponsor_categories["sponsor"] = model::SponsorMode::Show;
    m.find_video("vid_donut")->sponsor = {segment(model::SponsorCategory::Intro, 10, 20),
                                          segment(model::SponsorCategory::Sponsor, 15, 30)};
    m.position = row.position;
    Page page(m);
    page.build("vid_donut");
    const auto* button = find_flex(*page.root, "sb_skip_btn");
    // A button exists exactly when the row expects an offer.
    ASSERT_EQ(button != nullptr, row.offer_end.has_value());
    // Nothing more to check when no offer is shown.
    if (button == nullptr) continue;
    // The skip message carries the end of the segment being offered.
    EXPECT_EQ(button->message(), command::UiMessage(command::UiMessage::SkipSegment{*row.offer_end}));
    // An end of 20 can only be the intro and 30 only the sponsor, which picks the expected label.
    const std::string label =
        "Skip " + std::string(api::category_label(*row.offer_end == 20.0 ? model::SponsorCategory::Intro
                                                                         : model::SponsorCategory::Sponsor));
    EXPECT_EQ(button->label(), label);
    EXPECT_TRUE(has_text(*button, label));
    // The offer lies over the player, in its bottom-right corner.
    const vesk_ui::Rect player = find_id(*page.root, "watch_video_surface")->bounds();
    const vesk_ui::Rect rect = button->bounds();
    // (Within the layout's pixel rounding.)
    EXPECT_NEAR(rect.x1, player.x1 - 16.0, 1.5);
    EXPECT_NEAR(rect.y1, player.y1 - 52.0, 1.5);
  }
}

TEST(WatchScreen, NoticesAreCappedAtFourNewestFirstAndLieOutsideThePage) {
  model::Model m = sample::sample_catalogue();
  // Ten notices, more than push_notice keeps.
  for (int i = 0; i < 10; ++i) m.push_notice("notice " + std::to_string(i));
  const vesk_ui::widget::BuildContext context(theme());
  const std::optional<widgets::flex::Flex> layer = build_notices(m, context);
  ASSERT_TRUE(layer.has_value());
  EXPECT_FALSE(layer->is_overlay()) << "the notices lie beside the page's view, not over it";
  const Widget* notices = find_id(*layer, "notices");
  ASSERT_NE(notices, nullptr);
  // push_notice keeps 8, newest first; the layer shows the first four.
  EXPECT_EQ(notices->children().size(), 4u);
  // Newest first: notices 9, 8, 7 and 6 are shown and 5 is not.
  EXPECT_TRUE(has_text(*notices, "notice 9"));
  EXPECT_TRUE(has_text(*notices, "notice 6"));
  EXPECT_FALSE(has_text(*notices, "notice 5"));
  Page page(m);
  page.build("vid_donut");
  // Notices come only from build_notices, never from the page build.
  EXPECT_EQ(find_id(*page.root, "notices"), nullptr) << "the page itself has no row for them";

  m.clear_notices();
  // With no notices there is no layer at all, rather than an empty one.
  EXPECT_FALSE(build_notices(m, context).has_value());
}

// The catalogue gives 0 for a like count it does not know: the chip then shows no number, liked or not.
TEST(WatchScreen, TheLikeChipShowsACountOnlyWhenOneIsKnown) {
  struct Row {
    std::uint64_t likes;
    bool liked;
    std::string shown;
  };
  // Being liked adds one to a known count (41 shows 42). A count of 0 shows the word Like even
  // when liked, so an unknown count never turns into 1.
  const std::vector<Row> rows = {
      {41, false, "41"},
      {41, true, "42"},
      {0, false, "Like"},
      {0, true, "Like"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.likes) + (row.liked ? " liked" : ""));
    model::Model m = sample::sample_catalogue();
    m.find_video("vid_rust_async")->likes = row.likes;
    if (row.liked) m.liked = {"vid_rust_async"};
    Page page(m);
    page.build("vid_rust_async");
    const Widget* chip = find_id(*page.root, "like_btn");
    ASSERT_NE(chip, nullptr);
    // The chip's only text is the count or the word, with no other string beside it.
    EXPECT_EQ(texts(*chip), std::vector<std::string>{row.shown});
  }
}

TEST(WatchScreen, ActionRowCountsAndSettings) {
  model::Model m = sample::sample_catalogue();
  m.liked = {"vid_rust_async"};
  Page page(m);
  page.build("vid_rust_async");
  // Liked: the like count is the video's likes plus one, and the chip is active.
  EXPECT_TRUE(has_text(*find_id(*page.root, "like_btn"), "48K"));
  // The like chip toggles the like for this video id.
  EXPECT_EQ(message_of(*page.root, "like_btn", page.queue),
            command::UiMessage(command::UiMessage::ToggleLike{"vid_rust_async"}));
  // The dislike pill shows the model's dislike count for the video in compact form.
  EXPECT_TRUE(has_text(*find_id(*page.root, "dislike_pill"), "1.2K"));

  page.model.dislikes.clear();
  page.build("vid_rust_async");
  // With no dislike counts at all, the pill shows an em dash instead of a number.
  EXPECT_TRUE(has_text(*find_id(*page.root, "dislike_pill"), "\u2014"));

  page.model.settings.set_flag(model::SettingFlag::ReturnDislike, false);
  page.model.settings.set_flag(model::SettingFlag::ShowComments, false);
  page.build("vid_rust_async");
  // Turning the dislike flag off removes the pill entirely.
  EXPECT_EQ(find_id(*page.root, "dislike_pill"), nullptr);
  // Hiding comments replaces the whole comment list with a hint, so the pinned comment goes too.
  EXPECT_TRUE(has_text(*page.root, "Comments hidden (enable in settings)."));
  EXPECT_FALSE(has_text(*page.root, "Pinned"));

  page.model.settings.set_flag(model::SettingFlag::ShowComments, true);
  page.model.find_video("vid_rust_async")->comments.clear();
  page.build("vid_rust_async");
  // An empty comment list still shows its heading with a count of 0.
  EXPECT_TRUE(has_text(*page.root, "0 Comments"));
}

// Every accessibility node of the subtree, parents first.
void collect_nodes(const Widget& widget, std::vector<vesk_ui::AccessNode>& out) {
  // Parent before children, so index 0 is the subtree's root when it has a node.
  if (std::optional<vesk_ui::AccessNode> node = widget.accessibility()) out.push_back(std::move(*node));
  for (const Widget* child : widget.children()) collect_nodes(*child, out);
}

TEST(WatchScreen, TheLikeButtonSaysWhatItDoesAndTheDislikeCountIsALabel) {
  struct Row {
    std::string name;
    bool liked;
    bool dislikes_known;
    std::string dislike_name;
  };
  const Row rows[] = {
      {"liked", true, true, "Dislikes, 1.2K"},
      {"not liked", false, true, "Dislikes, 1.2K"},
      {"no dislike count", false, false, "Dislikes not known"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    model::Model m = sample::sample_catalogue();
    if (row.liked) m.liked = {"vid_rust_async"};
    if (!row.dislikes_known) m.dislikes.clear();
    Page page(m);
    page.build("vid_rust_async");
    const model::Video& video = *page.model.find_video("vid_rust_async");
    const std::optional<vesk_ui::AccessNode> like = find_id(*page.root, "like_btn")->accessibility();
    ASSERT_TRUE(like.has_value());
    EXPECT_EQ(like->role, vesk_ui::AccessRole::Button);
    // The name uses displayed_like_count, so it already includes the extra like when the video is
    // liked.
    EXPECT_EQ(like->name, "Like, " + vesk_ui::format::compact_count(page.model.displayed_like_count(video)));
    // checked is set in both cases and mirrors whether the video is liked.
    EXPECT_EQ(like->checked, std::optional<bool>(row.liked)) << "on while liked";

    std::vector<vesk_ui::AccessNode> pill;
    collect_nodes(*find_id(*page.root, "dislike_pill"), pill);
    // The pill's subtree has exactly one node, so the texts inside it expose none of their own.
    ASSERT_EQ(pill.size(), 1u);
    EXPECT_EQ(pill[0].role, vesk_ui::AccessRole::Label) << "a count that does nothing";
    EXPECT_EQ(pill[0].name, row.dislike_name);
  }
}

TEST(WatchScreen, MetaLineAndCommentCountsReadAsWritten) {
  struct Row {
    std::string name;
    std::uint64_t views;
    std::string published;
    std::vector<std::uint32_t> replies;  // one comment per entry
    std::vector<std::string> shown;
  };
  // A count of 1 uses the singular forms. An empty or whitespace-only published text drops the
  // separator and the date, and 1200 views read as 1.2K.
  const Row rows[] = {
      {"one of each", 1, "3 days ago", {1}, {"1 view \u2022 3 days ago", "1 Comment", "1 reply"}},
      {"no published text", 1200, "", {2, 0}, {"1.2K views", "2 Comments", "2 replies"}},
      {"a blank published text", 0, " \t", {}, {"0 views", "0 Comments"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    model::Model m = sample::sample_catalogue();
    model::Video* video = m.find_video("vid_donut");
    ASSERT_NE(video, nullptr);
    video->views = row.views;
    video->published = row.published;
    // The catalogue's comments are cleared so that the counts come only from the row.
    video->comments.clear();
    for (std::uint32_t replies : row.replies) {
      model::Comment comment;
      comment.author = "Ann Example";
      comment.text = "Nice";
      comment.replies = replies;
      video->comments.push_back(comment);
    }
    Page page(m);
    page.build("vid_donut");
    for (const std::string& text : row.shown) EXPECT_TRUE(has_text(*page.root, text)) << text;
    // No line is left ending in a separator with nothing after it.
    for (const std::string& text : texts(*page.root)) {
      // Applied to every text on the page, not just the meta line.
      EXPECT_FALSE(text.ends_with(" \u2022 ") || text.ends_with(" \u2022")) << text;
    }
  }
}

TEST(WatchScreen, AutoplaySwitchAndSixRelatedVideos) {
  for (const bool autoplay : {true, false}) {
    SCOPED_TRACE(autoplay);
    model::Model m = sample::sample_catalogue();
    m.settings.set_flag(model::SettingFlag::Autoplay, autoplay);
    Page page(m);
    page.build("vid_rust_async");
    // The walk keeps the last Switch it meets; the page is expected to have just this one.
    const widgets::controls::Switch* toggle = nullptr;
    walk(*page.root, [&](const Widget& w) {
      if (const auto* s = dynamic_cast<const widgets::controls::Switch*>(&w)) toggle = s;
    });
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->is_checked(), autoplay);
    EXPECT_EQ(toggle->label(), std::optional<std::string>("Autoplay"));
    // walk yields const widgets, so a cast is needed to perform the default action.
    const_cast<widgets::controls::Switch*>(toggle)->perform_action(vesk_ui::AccessAction::Default);
    // Taking the messages empties the queue; exactly one ToggleSetting for Autoplay is expected,
    // whatever the switch's current state.
    EXPECT_EQ(command::take_ui_messages(page.queue),
              std::vector<command::UiMessage>{command::UiMessage::ToggleSetting{model::SettingFlag::Autoplay}});
    // The sample catalogue holds eleven other videos: six of them are shown.
    std::size_t rows = 0;
    walk(*page.root, [&](const Widget& w) {
      const auto* flex = dynamic_cast<const widgets::flex::Flex*>(&w);
      // Related rows are counted by their accessible label starting with "Open video: ".
      if (flex != nullptr && flex->label().has_value() && flex->label()->rfind("Open video: ", 0) == 0) ++rows;
    });
    EXPECT_EQ(rows, WATCH_RELATED_LIMIT);
  }
}

TEST(WatchScreen, RelatedColumnStandsBesideFromAPageWidthOf900) {
  struct Row {
    double content_width;
    bool beside;
  };
  // The column stands beside the page once the content width reaches 940, that is a page width of
  // 900 after the 40-unit margins; at 939 it still stacks.
  for (const Row& row : {Row{939.0, false}, Row{940.0, true}, Row{1194.0, true}, Row{600.0, false}}) {
    SCOPED_TRACE(row.content_width);
    Page page(sample::sample_catalogue());
    page.build("vid_rust_async", row.content_width);
    const vesk_ui::Rect up_next = find_text(*page.root, "Up next")->bounds();
    const vesk_ui::Rect title = find_text(*page.root, "4 Comments")->bounds();
    if (row.beside) {
      // Beside: "Up next" starts at the content width less the 20-unit margin and the side column
      // width, above the comments heading.
      EXPECT_NEAR(up_next.x0, row.content_width - 20.0 - WATCH_SIDE_COLUMN_WIDTH, 0.5);
      EXPECT_LT(up_next.y0, title.y0);
    } else {
      // Stacked: "Up next" starts at the 20-unit left margin, below the comments heading.
      EXPECT_NEAR(up_next.x0, 20.0, 0.5);
      EXPECT_GT(up_next.y0, title.y0);
    }
  }
}

}  // namespace
}  // namespace zuno::screens
