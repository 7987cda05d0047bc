#include "lib/base/xdg.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scoped_env.h"

namespace zuno {
namespace {

TEST(UserDataDir, FollowsTheDesktopConventions) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<std::filesystem::path> expected;
  };
  const Case cases[] = {
      {"/xdg/data", "/home/u", std::filesystem::path("/xdg/data")},
      {"relative/data", "/home/u", std::filesystem::path("/home/u/.local/share")},
      {nullptr, "/home/u", std::filesystem::path("/home/u/.local/share")},
      {"", "relative", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
    testing::ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    testing::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(user_data_dir(), c.expected);
  }
}

}  // namespace
}  // namespace zuno
