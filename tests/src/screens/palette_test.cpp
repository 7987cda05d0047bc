#include "src/screens/palette.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/sample/sample_catalogue.h"
#include "tests/src/screens/screen_probes.h"

namespace zuno::screens {
namespace {

using namespace zuno::screen_testing;
using vesk_ui::Event;
using vesk_ui::Point;
using vesk_ui::PointerButton;
using vesk_ui::PressState;
using widgets::flex::FlexSize;

const vesk_ui::Theme& theme() {
  static const vesk_ui::Theme t = vesk_ui::Theme::dark();
  return t;
}

model::Model open_palette(std::string query) {
  model::Model m = sample::sample_catalogue();
  m.palette_open = true;
  m.palette_query = std::move(query);
  return m;
}

// A window of 1194 × 860 holding a clickable page button 300 px tall and, over it, the palette as the
// application places it; events are routed through the root as the window does.
struct Window {
  command::UiMessageQueue queue = command::new_ui_message_queue();
  std::unique_ptr<Flex> root;
  vesk_ui::widget::WidgetLayoutTree tree;
  vesk_ui::widget::NodeId node = 0;

  explicit Window(const model::Model& model) {
    const vesk_ui::widget::BuildContext context(theme());
    Flex page_button = Flex::row()
                           .with_id("page_button")
                           .with_width(FlexSize::fill())
                           .with_height(FlexSize::px(300))
                           .with_message(queue, command::UiMessage::Back{});
    std::optional<Flex> palette = build_command_palette(model, context, queue, nullptr);
    Flex window =
        Flex::column().with_width(FlexSize::fill()).with_height(FlexSize::fill()).with_child(std::move(page_button));
    if (palette.has_value()) window = std::move(window).with_child(std::move(*palette));
    root = std::make_unique<Flex>(std::move(window));
    static widget_testing::FakeText fake_text;
    tree.measure_context().text = &fake_text;
    const auto inner = root->build_layout(tree, context);
    zuno::layout::Style style;
    style.width = zuno::layout::Length::px(1194.0f);
    style.height = zuno::layout::Length::px(860.0f);
    node = tree.new_node(style, {inner});
    EXPECT_TRUE(tree.compute_layout(node, zuno::layout::AvailableSpace::definite(1194.0f),
                                    zuno::layout::AvailableSpace::definite(860.0f))
                    .has_value());
    root->apply_layout(tree, inner, {0.0, 0.0});
    node = inner;
  }

  std::vector<command::UiMessage> click(Point at) {
    for (const Event& event :
         {Event::pointer_move(at), Event::pointer_button(PointerButton::Primary, PressState::Pressed, at),
          Event::pointer_button(PointerButton::Primary, PressState::Released, at)}) {
      vesk_ui::widget::EventContext context(event, {}, 1.0, tree);
      root->handle_event(context, node);
    }
    return command::take_ui_messages(queue);
  }
};

std::size_t row_count(const Widget& root) { return find_id_prefix(root, "palette_row_").size(); }

TEST(CommandPalette, ClosedBuildsNothing) {
  model::Model m = open_palette("rust");
  m.palette_open = false;
  const vesk_ui::widget::BuildContext context(theme());
  EXPECT_FALSE(build_command_palette(m, context, command::new_ui_message_queue(), nullptr).has_value());
  // Without the palette the page gets the click.
  Window window(m);
  EXPECT_EQ(window.click({600, 150}), std::vector<command::UiMessage>{command::UiMessage::Back{}});
}

TEST(CommandPalette, QueryStates) {
  struct Row {
    std::string query;
    std::string hint;
    bool rows;
  };
  const Row rows[] = {
      {"   ", "Type to search across Zuno", false},
      {"zzzz-nothing", "No matches", false},
      {"rust", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    Window window(open_palette(row.query));
    const Widget& root = *window.root;
    for (const char* id : {"palette_scrim", "palette_card", "palette_input"}) {
      EXPECT_NE(find_id(root, id), nullptr) << id;
    }
    EXPECT_TRUE(has_text(root, "Ctrl K"));
    if (!row.hint.empty()) {
      EXPECT_TRUE(has_text(root, row.hint));
    }
    EXPECT_EQ(row_count(root) > 0, row.rows);
  }
}

TEST(CommandPalette, FindsAVideoByTheTitleItShows) {
  // Words of the sample's community title that the video's own title lacks.
  struct Row {
    std::string name;
    bool community_titles;
    std::vector<std::string> titles;
  };
  const Row rows[] = {
      {"community titles shown", true, {"How async/await works in Rust: futures, executors and wakers"}},
      {"community titles off", false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    model::Model m = open_palette("executors and wakers");
    m.settings.set_flag(model::SettingFlag::DeArrowTitles, row.community_titles);
    std::vector<std::string> titles;
    for (const actions::PaletteRow& found : palette_rows(m)) titles.push_back(found.title);
    EXPECT_EQ(titles, row.titles);
  }
}

TEST(CommandPalette, AtMostEightRowsVideosFirstThenCreators) {
  // "e" is in the title, creator or category of every sample video: far more than eight matches.
  const model::Model m = open_palette("e");
  ASSERT_GT(palette_rows(m).size(), PALETTE_ROWS_SHOWN);
  Window window(m);
  EXPECT_EQ(row_count(*window.root), PALETTE_ROWS_SHOWN);
  EXPECT_NE(find_id(*window.root, "palette_row_7"), nullptr);
  EXPECT_EQ(find_id(*window.root, "palette_row_8"), nullptr);

  // A creator name: the creator's videos, then the creator.
  Window creator(open_palette("deep field"));
  std::vector<std::string> targets;
  for (const Widget* w : find_id_prefix(*creator.root, "palette_row_")) {
    const auto* flex = dynamic_cast<const widgets::flex::Flex*>(w);
    targets.push_back(flex->message()->get_if<command::UiMessage::OpenSearchResult>()->result_id);
  }
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(targets.back(), "zuno://channel/ch_cosmos");
  EXPECT_EQ(targets.front().rfind("zuno://watch/", 0), 0u);
  const auto* last = find_flex(*creator.root, "palette_row_" + std::to_string(targets.size() - 1));
  EXPECT_EQ(last->label(), std::optional<std::string>("Open search result: Deep Field"));
  EXPECT_TRUE(has_text(*last, "Channel \u00b7 @deepfield"));
}

TEST(CommandPalette, RowSubtitles) {
  actions::PaletteRow video{"Title", "Maker", "seed", "zuno://watch/x", "zuno.video", 0};
  EXPECT_EQ(palette_subtitle(video), "0:00 \u00b7 Maker");
  video.duration = 1620;
  EXPECT_EQ(palette_subtitle(video), "27:00 \u00b7 Maker");
  const actions::PaletteRow creator{"Maker", "@maker", "seed", "zuno://channel/c", "zuno.channel", 0};
  EXPECT_EQ(palette_subtitle(creator), "Channel \u00b7 @maker");
}

// A creator known only from its videos (a live search's creators) has its id where a handle would be: its row
// shows its name and says it is a channel, never the id.
TEST(CommandPalette, ACreatorKnownOnlyFromItsVideosShowsItsNameNotItsId) {
  const std::string id = "UCz8QaiQxApLq8sLNcszYyJw";
  model::Model m = open_palette("quillfeather");
  m.ensure_channel(id, "Quillfeather Workshop");
  Window window(m);
  ASSERT_EQ(row_count(*window.root), 1u);
  const Widget* row = find_id(*window.root, "palette_row_0");
  EXPECT_TRUE(has_text(*row, "Quillfeather Workshop"));
  EXPECT_TRUE(has_text(*row, "Channel"));
  for (const std::string& shown : texts(*row)) EXPECT_EQ(shown.find(id), std::string::npos) << shown;
}

TEST(CommandPalette, TheScrimCapturesThePointer) {
  Window window(open_palette("rust"));
  const vesk_ui::Rect card = find_id(*window.root, "palette_card")->bounds();
  EXPECT_NEAR(card.y0, 96.0, 0.5);
  EXPECT_NEAR(card.x1 - card.x0, 560.0, 0.5);
  // The dimmed area over the page button closes the palette, and the page button is not pressed.
  EXPECT_EQ(window.click({40, 150}), std::vector<command::UiMessage>{command::UiMessage::ClosePalette{}});
  // Nothing of the pointer reaches the page: it does not even light up under the scrim.
  EXPECT_FALSE(find_flex(*window.root, "page_button")->is_hovered());
  // The card's empty area keeps it open.
  EXPECT_EQ(window.click({card.x0 + 4, card.y0 + 4}),
            std::vector<command::UiMessage>{command::UiMessage::OpenPalette{}});
  // A row opens its result, and nothing else.
  const vesk_ui::Rect row = find_id(*window.root, "palette_row_0")->bounds();
  const auto* first = find_flex(*window.root, "palette_row_0");
  EXPECT_EQ(window.click({(row.x0 + row.x1) / 2, (row.y0 + row.y1) / 2}),
            std::vector<command::UiMessage>{*first->message()});
}

}  // namespace
}  // namespace zuno::screens
