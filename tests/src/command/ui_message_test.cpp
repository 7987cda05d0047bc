/*
 * Checks the UiMessage command type and its queue. The first test gives each message a fixed
 * display title, and the second and third show how the queue functions behave. A queue handle and
 * its copies share one list. take_ui_messages returns the pushed messages in push order and leaves
 * the list empty. A default-constructed handle ignores pushes and yields nothing. The last test
 * shows that equality looks at both the alternative and its payload.
 */
#include "src/command/ui_message.h"

#include <gtest/gtest.h>

#include <set>

namespace zuno::command {
namespace {

using M = UiMessage;
using model::Route;

// Navigate's title depends on the route. Home, trending, subscriptions, history and settings each
// have their own text, and queue, watch, channel, playlist and search all share "Open view". Every
// other alternative has one title whatever its payload.
TEST(UiMessageTitle, EveryVariantHasItsFixedTitle) {
  struct Row {
    UiMessage message;
    std::string_view title;
  };
  const std::vector<Row> rows = {
      {M::Navigate{Route::home()}, "Open Home"},
      {M::Navigate{Route::trending()}, "Open Trending"},
      {M::Navigate{Route::subscriptions()}, "Open subscriptions"},
      {M::Navigate{Route::history()}, "Open watch history"},
      {M::Navigate{Route::settings()}, "Open settings"},
      {M::Navigate{Route::queue()}, "Open view"},
      {M::Navigate{Route::watch("v1")}, "Open view"},
      {M::Navigate{Route::channel("c1")}, "Open view"},
      {M::Navigate{Route::playlist("p1")}, "Open view"},
      {M::Navigate{Route::search("q")}, "Open view"},
      {M::OpenVideo{"v1"}, "Open video"},
      {M::ClearHistory{}, "Clear watch history"},
      {M::OpenChannel{"c1"}, "Open creator"},
      {M::OpenPlaylist{"p1"}, "Open playlist"},
      {M::ToggleResultType{2}, "Toggle result type"},
      {M::Back{}, "Go back"},
      {M::ToggleSubscription{"c1"}, "Subscribe or unsubscribe"},
      {M::Seek{0.5}, "Seek video"},
      {M::TogglePlayback{}, "Play or pause"},
      {M::CycleSegmentMode{model::SponsorCategory::Filler}, "Change segment handling"},
      {M::SkipSegment{12.5}, "Skip segment"},
      {M::ToggleSetting{model::SettingFlag::Autoplay}, "Change setting"},
      {M::Search{}, "Search"},
      {M::SetQuality{"720p"}, "Change playback quality"},
      {M::ToggleLike{"v1"}, "Like or unlike video"},
      {M::Share{"v1"}, "Copy share link"},
      {M::ToggleSidebar{}, "Show or hide navigation"},
      {M::OpenPalette{}, "Search Zuno actions"},
      {M::ClosePalette{}, "Close action search"},
      {M::OpenSearchResult{"video:v1"}, "Open search result"},
      {M::PairDevice{}, "Pair Grayjay device"},
      {M::SyncDevices{}, "Sync approved devices now"},
      {M::ApproveDevice{"peer"}, "Approve device access"},
      {M::RevokeDevice{"peer"}, "Revoke device access"},
      {M::TryAgain{}, "Try again"},
  };
  // Collects the variant index of each row, so a new UiMessage alternative without a row makes the
  // final size check fail.
  std::set<std::size_t> covered;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    EXPECT_EQ(row.message.title(), row.title);
    // The ten Navigate rows all share one index, so the set counts distinct alternatives, not
    // rows.
    covered.insert(row.message.index());
  }
  // Passes only when the table names every alternative of UiMessage::Variant at least once.
  EXPECT_EQ(covered.size(), std::variant_size_v<UiMessage::Variant>);
}

// The handle behaves like a shared reference: pushes through any copy land in one list, and
// take_ui_messages moves that list out.
TEST(UiMessageQueue, DrainsInPushOrderAndLeavesItEmpty) {
  const UiMessageQueue queue = new_ui_message_queue();
  // A widget's copy of the reference pushes into the same list.
  const UiMessageQueue widget_copy = queue;
  const UiMessage carried = M::OpenVideo{"v1"};
  push_ui_message(widget_copy, carried);
  push_ui_message(queue, M::Search{});
  push_ui_message(widget_copy, carried);

  // Order is kept across both handles: copy, original, copy.
  const std::vector<UiMessage> drained = take_ui_messages(queue);
  EXPECT_EQ(drained, (std::vector<UiMessage>{M::OpenVideo{"v1"}, M::Search{}, M::OpenVideo{"v1"}}));
  EXPECT_TRUE(queue->empty());
  // A second drain right after the first finds nothing, so a message is never handed out twice.
  EXPECT_TRUE(take_ui_messages(queue).empty());

  // Pushed after a drain: waits for the next one.
  push_ui_message(queue, M::Back{});
  // Draining through the copy returns what was pushed through the original, which shows that both
  // handles still share the list after a drain.
  EXPECT_EQ(take_ui_messages(widget_copy), std::vector<UiMessage>{M::Back{}});
}

TEST(UiMessageQueue, MissingQueueIgnoresPushesAndYieldsNothing) {
  // A default-constructed handle stands for no queue. The test expects pushing into it to be
  // ignored and taking from it to return an empty vector.
  const UiMessageQueue none;
  push_ui_message(none, M::Back{});
  EXPECT_TRUE(take_ui_messages(none).empty());
}

TEST(UiMessage, EqualityComparesVariantAndPayload) {
  EXPECT_EQ(UiMessage(M::Seek{0.25}), UiMessage(M::Seek{0.25}));
  EXPECT_NE(UiMessage(M::Seek{0.25}), UiMessage(M::Seek{0.5}));
  // Same payload text but different alternatives, so the index takes part in the comparison.
  EXPECT_NE(UiMessage(M::OpenVideo{"x"}), UiMessage(M::ToggleLike{"x"}));
  // Navigate compares its Route by the route's argument, not only by its kind.
  EXPECT_NE(UiMessage(M::Navigate{Route::watch("a")}), UiMessage(M::Navigate{Route::watch("b")}));
}

}  // namespace
}  // namespace zuno::command
