// Shared text cells and their wake handles: publication, refusal, generations and the window's wake target.

#include "platform/vesk_ui/widget/local_state.h"

#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/vesk_ui/widget/wake.h"

namespace vesk_ui::local_state {
namespace {

class WakeCounter {
 public:
  WakeCounter() {
    wake::set_wake_target([this] { m_wakes.fetch_add(1); });
  }
  ~WakeCounter() { wake::set_wake_target({}); }
  int wakes() const { return m_wakes.load(); }

 private:
  std::atomic<int> m_wakes{0};
};

TEST(LocalState, PublicationReplacesTextAdvancesGenerationAndWakesTheWindow) {
  WakeCounter counter;
  LocalStateInner cell("start");
  EXPECT_EQ(cell.generation(), 0u);
  EXPECT_EQ(cell.publish("next"), (LocalStateInner::Publication{true, 1}));
  EXPECT_EQ(cell.copy_text(), "next");
  EXPECT_EQ(cell.publish("last"), (LocalStateInner::Publication{true, 2}));
  EXPECT_EQ(cell.read().text(), "last");
  EXPECT_GE(counter.wakes(), 2);
}

// A frame that runs on the first wake may come before the new text is stored; the window must be woken again
// once the text is there, or a publication from another thread could stay unseen on an idle window.
TEST(LocalState, TheLastWakeOfAPublicationSeesTheNewText) {
  LocalStateInner cell("start");
  std::vector<std::string> seen;
  wake::set_wake_target([&] { seen.push_back(cell.copy_text()); });
  EXPECT_TRUE(cell.publish("next").published);
  wake::set_wake_target({});
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "next");
}

TEST(LocalState, ClosedHandleRefusesPublication) {
  WakeCounter counter;
  wake::WakeHandle handle;
  LocalStateInner cell("kept", handle);
  wake::WakeHandle copy = handle;
  copy.close();
  EXPECT_TRUE(handle.is_closed());
  EXPECT_FALSE(handle.authorize_publication());
  EXPECT_EQ(cell.publish("dropped"), (LocalStateInner::Publication{false, 0}));
  EXPECT_EQ(cell.copy_text(), "kept");
  EXPECT_EQ(counter.wakes(), 0);
}

TEST(LocalState, GenerationNeverOverflows) {
  LocalStateInner cell("kept");
  cell.set_generation(std::numeric_limits<std::uint64_t>::max() - 1);
  EXPECT_EQ(cell.publish("one more"), (LocalStateInner::Publication{true, std::numeric_limits<std::uint64_t>::max()}));
  EXPECT_EQ(cell.publish("too many"), (LocalStateInner::Publication{false, std::numeric_limits<std::uint64_t>::max()}));
  EXPECT_EQ(cell.copy_text(), "one more");
  EXPECT_EQ(cell.edit([](std::string& text) { text += "!"; }), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(cell.copy_text(), "one more!");
}

TEST(LocalState, EditsInPlaceAdvanceTheGeneration) {
  LocalStateInner cell;
  EXPECT_EQ(cell.edit([](std::string& text) { text = "ab"; }), 1u);
  EXPECT_EQ(cell.edit([](std::string& text) { text.pop_back(); }), 2u);
  EXPECT_EQ(cell.copy_text(), "a");
}

TEST(LocalState, ReadersSeeTheTextOfTheGenerationTheyRead) {
  // Each publication writes the generation number it will get as the text; a reader that sees generation g
  // with acquire ordering must find a text at least as new.
  LocalStateInner cell("0");
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 1; i <= 2000; ++i) cell.publish(std::to_string(i));
    stop = true;
  });
  bool ordered = true;
  while (!stop) {
    const std::uint64_t seen = cell.generation();
    const std::uint64_t text = std::stoull(cell.copy_text());
    if (text < seen) ordered = false;
  }
  writer.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(cell.copy_text(), "2000");
  EXPECT_EQ(cell.generation(), 2000u);
}

TEST(WakeHandle, WithoutARunningWindowWakingDoesNothing) {
  wake::set_wake_target({});
  wake::WakeHandle handle;
  handle.request_frame();
  EXPECT_TRUE(handle.authorize_publication());
  EXPECT_TRUE(handle.same_as(wake::WakeHandle(handle)));
  EXPECT_FALSE(handle.same_as(wake::WakeHandle()));
}

}  // namespace
}  // namespace vesk_ui::local_state
