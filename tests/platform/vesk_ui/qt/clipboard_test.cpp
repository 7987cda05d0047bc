// The desktop clipboard through Qt's offscreen platform.

#include <thread>

#include <gtest/gtest.h>

#include "platform/vesk_ui/qt/fonts.h"
#include "platform/vesk_ui/qt/text_selection.h"

namespace vesk_ui::text_selection {
namespace {

TEST(Clipboard, CopiedTextComesBackWhole) {
  // Each test sets up the GUI runtime itself, so it still works when run alone.
  fonts::ensure_gui_runtime();
  for (const std::string text :
       {"https://youtu.be/dQw4w9WgXcQ", "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8e\xb5", "two\nlines"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(clipboard_copy(text));
    EXPECT_EQ(clipboard_paste(), text);
  }
}

TEST(Clipboard, InvalidUtf8IsReplacedNotPassedOn) {
  fonts::ensure_gui_runtime();
  ASSERT_TRUE(
      clipboard_copy("a\xff"
                     "b"));
  // The lone 0xFF byte comes back as U+FFFD, encoded as EF BF BD, with the valid bytes around it
  // kept.
  EXPECT_EQ(clipboard_paste(),
            "a\xef\xbf\xbd"
            "b");
}

TEST(Clipboard, OtherThreadsAreRefused) {
  fonts::ensure_gui_runtime();
  ASSERT_TRUE(clipboard_copy("kept"));
  // The starting values are the opposites of what is expected, so the checks fail unless the
  // thread really overwrites them.
  bool copied = true;
  std::optional<std::string> pasted = "";
  std::thread other([&] {
    copied = clipboard_copy("from elsewhere");
    pasted = clipboard_paste();
  });
  other.join();
  EXPECT_FALSE(copied);
  EXPECT_EQ(pasted, std::nullopt);
  // The refused copy from the other thread left the earlier text in place.
  EXPECT_EQ(clipboard_paste(), "kept");
}

}  // namespace
}  // namespace vesk_ui::text_selection
