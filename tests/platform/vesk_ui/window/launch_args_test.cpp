// The launcher's reading of its command line and its choices before the window opens.

#include <gtest/gtest.h>

#include "platform/vesk_ui/widget/widget.h"
#include "platform/vesk_ui/window/launch.h"

namespace vesk_ui::launch {
namespace {

// Switches without a value; parse only records names in these lists, so --unknown is dropped.
const std::vector<std::string> BOOLS = {"--narrow", "--palette"};
// Switches with a value, accepted both as --name value and as --name=value.
const std::vector<std::string> VALUES = {"--route", "--palette-query"};

// --window-size is read apart from the two lists: the last well-formed occurrence wins and
// malformed ones are passed over, so 800x600 followed by bad keeps 800x600. A size is two whole
// numbers above 0 joined by a lower-case x; 0, a sign, an upper-case X, a third part, a misspelt
// switch name or a number too large for an int all give no size.
TEST(LaunchArgs, WindowSizeInBothFormsAndOnlyWhenWellFormed) {
  struct Case {
    std::vector<std::string> args;
    std::optional<WindowSize> size;
  };
  const Case cases[] = {
      {{"zuno", "--window-size=800x600"}, WindowSize{800, 600}},
      {{"zuno", "--window-size", "640x480"}, WindowSize{640, 480}},
      {{"zuno", "--window-size=800x600", "--window-size", "300x200"}, WindowSize{300, 200}},
      {{"zuno", "--window-size=800x600", "--window-size=bad"}, WindowSize{800, 600}},
      {{"zuno", "--window-size"}, std::nullopt},
      {{"zuno", "--window-size=0x600"}, std::nullopt},
      {{"zuno", "--window-size=800x"}, std::nullopt},
      {{"zuno", "--window-size=800X600"}, std::nullopt},
      {{"zuno", "--window-size=-8x6"}, std::nullopt},
      {{"zuno", "--window-size=8x6x2"}, std::nullopt},
      {{"zuno", "--window-sizes=8x6"}, std::nullopt},
      {{"zuno", "--window-size=99999999999x6"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(LaunchArgs::parse(c.args, BOOLS, VALUES).window_size(), c.size);
  }
}

// A size that names no size is said on standard error, and the window opens as it would without it: at an
// earlier valid size, else at the size the description chooses.
TEST(LaunchArgs, AMalformedSizeIsSaidAndLeftOut) {
  // A factory that makes no widget is enough: prepare needs the description to have a factory, and
  // these cases never open a window.
  LaunchSpec spec;
  spec.make_app = [] { return std::unique_ptr<widget::Widget>(); };
  // Builds the expected note; quoted is either the value already wrapped in quotes or the words
  // used when no value followed the switch.
  const auto ignored = [](std::string_view quoted) {
    return "Ignoring --window-size " + std::string(quoted) +
           ": a window size is WIDTHxHEIGHT, two whole numbers above 0 such as 1280x800";
  };
  struct Case {
    std::vector<std::string> args;
    std::optional<WindowSize> size;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {{"zuno", "--window-size", "0x0"}, std::nullopt, {ignored("\"0x0\"")}},
      {{"zuno", "--window-size=abc"}, std::nullopt, {ignored("\"abc\"")}},
      {{"zuno", "--window-size", "800x600x3"}, std::nullopt, {ignored("\"800x600x3\"")}},
      {{"zuno", "--window-size", "-1x5"}, std::nullopt, {ignored("\"-1x5\"")}},
      {{"zuno", "--window-size="}, std::nullopt, {ignored("\"\"")}},
      {{"zuno", "--window-size"}, std::nullopt, {ignored("without a size")}},
      {{"zuno", "--window-size=800x600", "--window-size=bad"}, WindowSize{800, 600}, {ignored("\"bad\"")}},
      {{"zuno", "--window-size=x", "--window-size=640x480", "--window-size=1x"},
       WindowSize{640, 480},
       {ignored("\"x\""), ignored("\"1x\"")}},
      {{"zuno", "--window-size=\x1b[2J" + std::string(60, 'y')},
       std::nullopt,
       {ignored("\"\\u{1b}[2J" + std::string(36, 'y') + "\"")}},
      {{"zuno", "--window-size=800x600"}, WindowSize{800, 600}, {}},
      {{"zuno", "--window-size=100000x100000"}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const LaunchArgs parsed = LaunchArgs::parse(c.args, BOOLS, VALUES);
    EXPECT_EQ(parsed.window_size(), c.size);
    EXPECT_EQ(parsed.window_size_notes(), c.notes);
    // prepare writes each note to standard error on a line of its own, in the order
    // window_size_notes lists them.
    std::string expected_stderr;
    for (const std::string& note : c.notes) expected_stderr += note + "\n";
    ::testing::internal::CaptureStderr();
    const auto prepared = prepare(spec, c.args);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected_stderr);
    // Without notes prepare may refuse (the oversized case), so only cases that were noted go on
    // to check that the launch carries on.
    if (c.notes.empty()) continue;
    ASSERT_TRUE(prepared.has_value()) << "the launch goes on";
    // The spec has no size hook, so with no valid size left initial_size falls back to
    // DEFAULT_WINDOW_SIZE.
    EXPECT_EQ(initial_size(spec, *prepared), c.size.value_or(DEFAULT_WINDOW_SIZE));
  }
}

// A size no window can have is refused before anything opens, with a sentence naming it, unless a valid size
// given after it counts instead.
TEST(LaunchArgs, SizesLargerThanAWindowCanBeAreRefused) {
  LaunchSpec spec;
  spec.make_app = [] { return std::unique_ptr<widget::Widget>(); };
  // The limit is 16384 pixels a side: 16384x16384 is accepted and one pixel more on either side is
  // refused.
  const auto refusal = [](std::string_view size) {
    return "cannot open the window: the size " + std::string(size) +
           " is larger than a window can be (at most 16384 pixels a side)";
  };
  struct Case {
    std::vector<std::string> args;
    std::optional<WindowSize> size;
    std::string error;  // empty: accepted
  };
  // A number too large for any integer, such as 4294967296 or a hundred nines, still counts as a
  // size and is refused rather than noted; the refusal names only the first 40 digits. A later
  // valid size replaces an oversized earlier one, an oversized later size replaces a valid earlier
  // one, and a malformed later one leaves the oversized one in force.
  const Case cases[] = {
      {{"zuno", "--window-size=16384x16384"}, WindowSize{16384, 16384}, ""},
      {{"zuno", "--window-size=16385x600"}, std::nullopt, refusal("16385x600")},
      {{"zuno", "--window-size", "800x16385"}, std::nullopt, refusal("800x16385")},
      {{"zuno", "--window-size=65536x65536"}, std::nullopt, refusal("65536x65536")},
      {{"zuno", "--window-size", "100000x100000"}, std::nullopt, refusal("100000x100000")},
      {{"zuno", "--window-size=4294967296x6"}, std::nullopt, refusal("4294967296x6")},
      {{"zuno", "--window-size=" + std::string(100, '9') + "x6"}, std::nullopt, refusal(std::string(40, '9'))},
      {{"zuno", "--window-size=100000x100000", "--window-size=800x600"}, WindowSize{800, 600}, ""},
      {{"zuno", "--window-size=800x600", "--window-size=100000x100000"}, std::nullopt, refusal("100000x100000")},
      {{"zuno", "--window-size=100000x100000", "--window-size=bad"}, std::nullopt, refusal("100000x100000")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto prepared = prepare(spec, c.args);
    if (c.error.empty()) {
      // The streamed message is evaluated only when the assertion fails, so error() is read only
      // when prepare did return an error.
      ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
      EXPECT_EQ(prepared->window_size(), c.size);
    } else {
      ASSERT_FALSE(prepared.has_value());
      EXPECT_EQ(prepared.error().message, c.error);
    }
    // parse agrees with prepare: when the last well-formed size is oversized, window_size() is
    // empty.
    EXPECT_EQ(LaunchArgs::parse(c.args, BOOLS, VALUES).window_size(), c.size);
  }
}

// A value switch keeps its first occurrence, unlike --window-size, which keeps its last valid one.
TEST(LaunchArgs, SwitchesAndValues) {
  const LaunchArgs args = LaunchArgs::parse(
      {"zuno", "--narrow", "--route", "home", "--palette-query=rust", "--route=later", "--unknown"}, BOOLS, VALUES);
  EXPECT_TRUE(args.has("--narrow"));
  EXPECT_FALSE(args.has("--palette"));
  EXPECT_FALSE(args.has("--unknown"));
  EXPECT_EQ(args.value("--route"), "home") << "the first occurrence counts";
  EXPECT_EQ(args.value("--palette-query"), "rust");
  // Argument 0 is always taken as the program name, even when it looks like a switch.
  EXPECT_FALSE(LaunchArgs::parse({"--narrow"}, BOOLS, VALUES).has("--narrow")) << "the program name is skipped";
}

// Its type name is the only answer that matters, so a test can tell which factory built it.
class Named final : public widget::Widget {
 public:
  explicit Named(std::string name) : m_name(std::move(name)) {}
  std::string_view type_name() const override { return m_name; }
  widget::NodeId build_layout(widget::WidgetLayoutTree& tree, const widget::BuildContext&) override {
    return tree.new_node({});
  }
  void apply_layout(const widget::WidgetLayoutTree&, widget::NodeId, Point) override {}
  Rect bounds() const override { return {}; }
  void draw(const widget::DrawContext&) const override {}

 private:
  std::string m_name;
};

// make_app_from_args is chosen once a listed switch is present, and a value switch only counts
// with its value; the window size, an unknown switch or --route with nothing after it leave
// make_app in charge.
TEST(LaunchChoices, FactoryFollowsTheDescriptionsSwitches) {
  LaunchSpec spec;
  spec.bool_switches = BOOLS;
  spec.value_switches = VALUES;
  spec.make_app = [] { return std::make_unique<Named>("live"); };
  spec.make_app_from_args = [](const LaunchArgs&) { return std::make_unique<Named>("with arguments"); };
  struct Case {
    std::vector<std::string> args;
    const char* factory;
  };
  const Case cases[] = {
      {{"zuno"}, "live"},
      {{"zuno", "--window-size=800x600"}, "live"},
      {{"zuno", "--unknown"}, "live"},
      {{"zuno", "--palette"}, "with arguments"},
      {{"zuno", "--route", "home"}, "with arguments"},
      {{"zuno", "--route"}, "live"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const LaunchArgs args = LaunchArgs::parse(c.args, spec.bool_switches, spec.value_switches);
    EXPECT_EQ(make_application(spec, args)->type_name(), c.factory);
  }

  // Without make_app_from_args the switches are ignored and make_app builds the widget.
  LaunchSpec only_live = spec;
  only_live.make_app_from_args = nullptr;
  EXPECT_EQ(make_application(only_live, LaunchArgs().with_switch("--palette"))->type_name(), "live");
  // With no factory at all make_application returns null and prepare refuses to go on.
  LaunchSpec none;
  EXPECT_EQ(make_application(none, LaunchArgs()), nullptr);
  EXPECT_FALSE(prepare(none, {"zuno"}).has_value()) << "a description without a factory opens nothing";
}

// An explicit --window-size wins over the hook, the hook wins over the default, and a hook answer
// with a side of 0 falls back to DEFAULT_WINDOW_SIZE.
TEST(LaunchChoices, InitialSizeExplicitThenHookThenDefault) {
  LaunchSpec spec;
  EXPECT_EQ(initial_size(spec, LaunchArgs()), DEFAULT_WINDOW_SIZE);
  spec.initial_window_size = [](const LaunchArgs& args) {
    return args.has("--narrow") ? WindowSize{560, 800} : WindowSize{0, 800};
  };
  EXPECT_EQ(initial_size(spec, LaunchArgs().with_switch("--narrow")), (WindowSize{560, 800}));
  EXPECT_EQ(initial_size(spec, LaunchArgs()), DEFAULT_WINDOW_SIZE) << "a side of 0 from the hook";
  EXPECT_EQ(initial_size(spec, LaunchArgs().with_switch("--narrow").with_window_size({1000, 700})),
            (WindowSize{1000, 700}));
}

}  // namespace
}  // namespace vesk_ui::launch
