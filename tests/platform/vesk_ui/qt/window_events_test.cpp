// Keys of the window system as the toolkit names them. The key codes are the window system's (Qt::Key)
// values, written out because the tests see no Qt header.

#include <gtest/gtest.h>

#include "platform/vesk_ui/qt/qt_events.h"

namespace vesk_ui::qt_events {
namespace {

constexpr int KEY_SPACE = 0x20;
constexpr int KEY_K = 0x4b;
constexpr int KEY_ADIAERESIS = 0xc4;
constexpr int KEY_ESCAPE = 0x01000000;
constexpr int KEY_RETURN = 0x01000004;
constexpr int KEY_ENTER = 0x01000005;  // the keypad's
constexpr int KEY_LEFT = 0x01000012;
constexpr int KEY_SHIFT = 0x01000020;
constexpr int KEY_F1 = 0x01000030;
constexpr int KEY_F11 = 0x0100003a;
constexpr int KEY_BACK = 0x01000061;
constexpr int KEY_MEDIA_PLAY_PAUSE = 0x01000086;

// The named-key mapping folds the main Return key and the keypad's Enter into one Enter. A letter,
// a modifier and F1 have no named key, while F11 does, so the function keys are mapped one by one
// and not as a range.
TEST(WindowEvents, NamedKeysTakeTheirKeyValues) {
  struct Case {
    int code;
    std::optional<NamedKey> named;
  };
  const Case cases[] = {
      {KEY_RETURN, NamedKey::Enter},
      {KEY_ENTER, NamedKey::Enter},
      {KEY_ESCAPE, NamedKey::Escape},
      {KEY_LEFT, NamedKey::ArrowLeft},
      {KEY_BACK, NamedKey::BrowserBack},
      {KEY_SPACE, NamedKey::Space},
      {KEY_F11, NamedKey::F11},
      {KEY_MEDIA_PLAY_PAUSE, NamedKey::MediaPlayPause},
      {KEY_K, std::nullopt},
      {KEY_F1, std::nullopt},
      {KEY_SHIFT, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(named_key_for(c.code), c.named);
  }
}

// typed_text_for takes the key code, the text the window system typed and the Shift state. Text
// below the printable range, such as the control code Ctrl+K gives, or no text at all, is replaced
// by the key's own letter, lower-case unless Shift is held. Text the layout did type wins over the
// key code. A modifier, a function key or the delete character gives no text.
TEST(WindowEvents, TextKeysGiveTheirTextWithoutControlCodes) {
  struct Case {
    const char* name;
    int code;
    std::string typed;
    bool shift;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"plain letter", KEY_K, "k", false, "k"},
      {"shifted letter", KEY_K, "K", true, "K"},
      {"Ctrl+K types a control code", KEY_K, "\x0b", false, "k"},
      {"Ctrl+Shift+K", KEY_K, "\x0b", true, "K"},
      {"Ctrl with no text at all", KEY_K, "", false, "k"},
      {"letter beyond ASCII", KEY_ADIAERESIS, "", false, "\xc3\xa4"},
      {"layout text wins over the key code", KEY_K, "\xc3\xa9", false, "\xc3\xa9"},
      {"modifier key alone", KEY_SHIFT, "", true, std::nullopt},
      {"function key", KEY_F1, "", false, std::nullopt},
      {"delete character", 0x7f, "\x7f", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(typed_text_for(c.code, c.typed, c.shift), c.text);
  }
}

}  // namespace
}  // namespace vesk_ui::qt_events
