#include "src/app/library_change.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zuno::app {
namespace {

using A = actions::ZunoAction;
using model::SettingFlag;
using model::SponsorCategory;
using model::SponsorMode;

// A model with a liked video, a creator subscribed through the canonical link of its handle, SponsorBlock on
// with the sponsor category shown, autoplay off and 720p preferred.
model::Model library() {
  model::Model m;
  m.liked = {"liked"};
  model::Channel creator;
  creator.id = "UC1";
  creator.handle = "/@ferris";
  m.channels.push_back(creator);
  m.subscriptions = {"https://youtube.com/@ferris"};
  m.settings.sponsor_categories["sponsor"] = SponsorMode::Show;
  m.settings.set_flag(SettingFlag::Autoplay, false);
  m.settings.preferred_quality = "720p";
  return m;
}

// Both halves of every library command: the action built from the model before the change, and the model after
// its own half.
TEST(LibraryChange, EachLibraryCommandBuildsItsActionAndMakesTheSameChangeLocally) {
  struct Row {
    std::string name;
    command::Command command;
    std::optional<A> action;
    // What the model's half changed, read back from the model.
    std::function<bool(const model::Model&)> changed = nullptr;
  };
  const std::vector<Row> rows = {
      {"like", command::ToggleLike{"v1"}, A::SetVideoLiked{"v1", true},
       [](const model::Model& m) { return m.is_liked("v1"); }},
      {"unlike", command::ToggleLike{"liked"}, A::SetVideoLiked{"liked", false},
       [](const model::Model& m) { return !m.is_liked("liked"); }},
      {"subscribe", command::ToggleSubscription{"UC2"}, A::SetSubscription{"UC2", true},
       [](const model::Model& m) { return m.is_subscribed("UC2"); }},
      {"unsubscribe names the stored entry", command::ToggleSubscription{"UC1"},
       A::SetSubscription{"https://youtube.com/@ferris", false},
       [](const model::Model& m) { return !m.is_subscribed("UC1") && m.subscriptions.empty(); }},
      {"a setting flips", command::ToggleSetting{SettingFlag::Autoplay}, A::SetSetting{SettingFlag::Autoplay, true},
       [](const model::Model& m) { return m.settings.flag(SettingFlag::Autoplay); }},
      {"an offered quality", command::SetQuality{"480p"}, A::SetPreferredQuality{"480p"},
       [](const model::Model& m) { return m.settings.preferred_quality == "480p"; }},
      {"a quality not offered", command::SetQuality{"480P"}, std::nullopt,
       [](const model::Model& m) { return m.settings.preferred_quality == "720p"; }},
      {"the segment mode after the one in force", command::CycleSegmentMode{SponsorCategory::Sponsor},
       A::SetSponsorCategory{SponsorCategory::Sponsor, SponsorMode::Disabled},
       [](const model::Model& m) {
         return m.settings.sponsor_mode(SponsorCategory::Sponsor) == SponsorMode::Disabled;
       }},
      {"not a library command", command::OpenVideo{"v1"}, std::nullopt, nullptr},
      {"not a library command either", command::ClearHistory{}, std::nullopt, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    model::Model m = library();
    EXPECT_EQ(library_change(m, row.command), row.action);
    make_local_change(m, row.command);
    if (row.changed) {
      EXPECT_TRUE(row.changed(m));
    }
  }
}

}  // namespace
}  // namespace zuno::app
