/*
 * Checks the widget builders in blocks.h: video cards and rows, the queue button, action chips,
 * settings sections, the skeleton grid and the initials avatar. Each test builds from
 * sample_catalogue, then walks the widget tree with walk, has_text, find_text and dynamic_cast to
 * find particular widget types. BuildContext carries the theme and an optional UI scale, and a
 * scale of 1.5 turns on the large card form.
 */
#include "src/screens/blocks.h"

#include <gtest/gtest.h>

#include <string>

#include "src/sample/sample_catalogue.h"
#include "src/widgets/large_video_meta.h"
#include "src/widgets/thumbnail.h"
#include "support/model_history.h"
#include "tests/src/screens/screen_testing.h"

namespace zuno::screens {
namespace {

using namespace zuno::screen_testing;
using zuno::testing::seed_history;

// One dark theme is built on the first call and shared, so colours compared with theme() match the
// ones the builders used.
const vesk_ui::Theme& theme() {
  static const vesk_ui::Theme t = vesk_ui::Theme::dark();
  return t;
}

// Returns the first Thumbnail that walk visits, or nullptr if the tree has none.
const widgets::thumbnail::Thumbnail* thumbnail_in(const Widget& root) {
  const widgets::thumbnail::Thumbnail* found = nullptr;
  walk(root, [&](const Widget& w) {
    if (found == nullptr) found = dynamic_cast<const widgets::thumbnail::Thumbnail*>(&w);
  });
  return found;
}

TEST(VideoBlocks, CardAndRowTextsFollowTheModel) {
  model::Model m = sample::sample_catalogue();
  // The copy has zero views, padded publish text and a creator that is not in the catalogue.
  // Appending it makes the model know the video but not its channel.
  model::Video v = m.videos.front();
  v.id = "vid_zero";
  v.views = 0;
  v.published = "  3 days ago ";
  v.channel_id = "ch_unknown";
  v.channel_name = "Nobody Known";
  m.videos.push_back(v);
  const auto queue = command::new_ui_message_queue();
  const vesk_ui::widget::BuildContext context(theme());

  const Flex card = build_video_card(m, context, queue, nullptr, v);
  EXPECT_EQ(card.widget_id(), std::optional<std::string_view>("video_card_vid_zero"));
  // Zero views still prints as "0 views". The publish text is trimmed, so "  3 days ago " becomes
  // "3 days ago", and the two parts are joined with a bullet.
  EXPECT_TRUE(has_text(card, "0 views \u2022 3 days ago"));
  EXPECT_TRUE(has_text(card, "Nobody Known"));
  // DeArrow titles are on by default: the community title is the card's title and accessible label.
  ASSERT_TRUE(v.dearrow_title.has_value());
  EXPECT_TRUE(has_text(card, *v.dearrow_title));
  EXPECT_EQ(card.label(), "Open video: " + *v.dearrow_title);
  // An unknown creator: initials only, no verified badge.
  bool verified = false;
  walk(card, [&](const Widget& w) {
    if (const auto* i = dynamic_cast<const IconWidget*>(&w)) verified = verified || i->glyph() == GLYPH_VERIFIED;
    if (const auto* a = dynamic_cast<const ChannelAvatar*>(&w)) {
      // The initials come from the first letters of "Nobody Known" ("NK"), and the picture URL is
      // empty because no channel record supplies one.
      EXPECT_EQ(a->initials(), "NK");
      EXPECT_TRUE(a->picture().url().empty());
    }
  });
  EXPECT_FALSE(verified);

  const Flex row = build_video_row(m, context, queue, nullptr, v);
  // A row shows only the publish text, without the views line. Its thumbnail is 90 tall, against
  // 169 for a card.
  EXPECT_TRUE(has_text(row, "3 days ago"));
  EXPECT_FALSE(has_text(row, "0 views \u2022 3 days ago"));
  ASSERT_NE(thumbnail_in(row), nullptr);
  EXPECT_EQ(thumbnail_in(row)->height(), 90.0f);

  // Turning DeArrow titles off shows the original title.
  m.settings.set_flag(model::SettingFlag::DeArrowTitles, false);
  EXPECT_TRUE(has_text(build_video_card(m, context, queue, nullptr, v), v.title));
}

TEST(VideoBlocks, WatchedProgressVerifiedBadgeAndLargeForm) {
  model::Model m = sample::sample_catalogue();
  const auto queue = command::new_ui_message_queue();
  const model::Video& v = m.videos.front();
  // find_channel(v.channel_id) may be a different channel from channels.front(), so
  // expect_verified is read from the record rather than assumed true.
  m.channels.front().verified = true;
  const model::Channel* channel = m.find_channel(v.channel_id);
  ASSERT_NE(channel, nullptr);
  const bool expect_verified = channel->verified;
  const vesk_ui::widget::BuildContext normal(theme());
  for (const bool watched : {false, true}) {
    SCOPED_TRACE(watched);
    // Seeding the history with the video's id marks it watched. Only then does the card's
    // thumbnail show a progress of 0.35.
    seed_history(m, watched ? std::vector<std::string>{v.id} : std::vector<std::string>{});
    const Flex card = build_video_card(m, normal, queue, nullptr, v);
    ASSERT_NE(thumbnail_in(card), nullptr);
    EXPECT_EQ(thumbnail_in(card)->progress(), watched ? std::optional<float>(0.35f) : std::nullopt);
    EXPECT_EQ(thumbnail_in(card)->height(), 169.0f);
    bool verified = false;
    walk(card, [&](const Widget& w) {
      if (const auto* i = dynamic_cast<const IconWidget*>(&w)) verified = verified || i->glyph() == GLYPH_VERIFIED;
    });
    EXPECT_EQ(verified, expect_verified);
  }
  // A scale of 1.5 adds the LargeVideoMeta widget and makes video_grid a column. At normal scale
  // the grid is not a column, even when it has no cards.
  const vesk_ui::widget::BuildContext large(theme(), 1.5);
  const Flex card = build_video_card(m, large, queue, nullptr, v);
  bool has_meta = false;
  walk(card, [&](const Widget& w) {
    has_meta = has_meta || dynamic_cast<const widgets::large_video_meta::LargeVideoMeta*>(&w) != nullptr;
  });
  EXPECT_TRUE(has_meta);
  std::vector<Flex> cards;
  cards.push_back(build_video_card(m, large, queue, nullptr, v));
  const Flex grid = video_grid(large, std::move(cards));
  EXPECT_TRUE(grid.is_column());
  EXPECT_FALSE(video_grid(normal, {}).is_column());
}

TEST(VideoBlocks, VerifiedMarkSitsBesideTheCreatorName) {
  model::Model m = sample::sample_catalogue();
  const model::Video& v = m.videos.front();
  m.find_channel(v.channel_id)->verified = true;
  const vesk_ui::widget::BuildContext context(theme());
  Flex card = build_video_card(m, context, command::new_ui_message_queue(), nullptr, v);
  // Layout at 360 by 400 gives the widgets real bounds to compare.
  lay_out(card, 360.0, 400.0, context);
  const auto* name = find_text(card, v.channel_name);
  ASSERT_NE(name, nullptr);
  const Widget* mark = nullptr;
  walk(card, [&](const Widget& w) {
    const auto* i = dynamic_cast<const IconWidget*>(&w);
    if (i != nullptr && i->glyph() == GLYPH_VERIFIED) mark = &w;
  });
  ASSERT_NE(mark, nullptr);
  // Right after the name with the row's gap, not pushed to the card's far edge.
  EXPECT_NEAR(mark->bounds().x0, name->bounds().x1 + 5.0, 0.5);
  // The mark must end at least 40 short of the card's right edge.
  EXPECT_LT(mark->bounds().x1, card.bounds().x1 - 40.0);
}

TEST(Blocks, QueueButtonChipsAndSections) {
  model::Model m = sample::sample_catalogue();
  const auto queue = command::new_ui_message_queue();
  const vesk_ui::widget::BuildContext context(theme());
  // vid_donut is in the sample queue, so its button reads "In queue" in the text colour that
  // contrasts with the primary colour. vid_privacy is not queued and uses the plain text colour.
  const Flex queued = build_queue_button(m, context, "vid_donut");
  EXPECT_EQ(queued.widget_id(), std::optional<std::string_view>("queue_btn_vid_donut"));
  EXPECT_TRUE(has_text(queued, "In queue"));
  EXPECT_EQ(queued.label(), std::optional<std::string>("In queue: shared watch queue"));
  EXPECT_EQ(find_text(queued, "In queue")->color(),
            std::optional<vesk_ui::Color>(pick_contrast_text_color(theme().primary)));
  // The button emits the "queue" action of the video's resource; an unknown video's button does nothing.
  Flex bound = build_queue_button(m, context, "vid_donut");
  // The Default action returns true and leaves a control invocation that take_control_invocation
  // hands back.
  EXPECT_TRUE(bound.perform_action(vesk_ui::AccessAction::Default));
  const auto invocation = bound.take_control_invocation();
  ASSERT_TRUE(invocation.has_value());
  EXPECT_EQ(invocation->resource_id, "zuno.video:vid_donut");
  EXPECT_EQ(invocation->action_id, "queue");
  // A video that is not in the catalogue gets a button that cannot be clicked.
  EXPECT_FALSE(build_queue_button(m, context, "vid_unknown").is_clickable());
  const Flex not_queued = build_queue_button(m, context, "vid_privacy");
  EXPECT_TRUE(has_text(not_queued, "Add to queue"));
  EXPECT_EQ(find_text(not_queued, "Add to queue")->color(), std::optional<vesk_ui::Color>(theme().text));

  // With NO_GLYPH the chip has only its label child, while a glyph number adds an icon child,
  // making two.
  const Flex plain = build_action_chip(context, queue, "Label", NO_GLYPH, command::UiMessage::ClearHistory{}, false);
  EXPECT_EQ(plain.child_count(), 1u);
  const Flex with_icon = build_action_chip(context, queue, "Label", 78, command::UiMessage::ClearHistory{}, true);
  EXPECT_EQ(with_icon.child_count(), 2u);
  EXPECT_EQ(with_icon.label(), std::optional<std::string>("Label"));

  // A section's rows are separated by dividers, none before the first or after the last.
  for (const std::size_t rows : {1u, 3u}) {
    SCOPED_TRACE(rows);
    std::vector<Flex> list;
    for (std::size_t i = 0; i < rows; ++i) list.push_back(Flex::row().with_id("row"));
    const Flex section = build_settings_section(context, "Title", std::move(list));
    // Besides the rows and the dividers between them, a section has two more children: 1 row gives
    // 3 children and 3 rows give 7.
    EXPECT_EQ(section.child_count(), 2 + rows + (rows - 1));
  }
  // A skeleton grid of 12 has one child per placeholder.
  EXPECT_EQ(build_skeleton_grid(context, 12).child_count(), 12u);
  // A whitespace-only name gives "?" as its initials.
  EXPECT_EQ(build_initials_avatar("  ").initials(), "?");
}

}  // namespace
}  // namespace zuno::screens
