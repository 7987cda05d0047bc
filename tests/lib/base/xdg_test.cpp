/*
 * Checks that user_data_dir and user_cache_dir use XDG_DATA_HOME or XDG_CACHE_HOME when it holds
 * an absolute path, and otherwise fall back to .local/share or .cache under HOME.
 */
#include "lib/base/xdg.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scoped_env.h"

namespace zuno {
namespace {

// Relative and empty XDG values are treated like unset ones, and a relative or unset HOME leaves
// no answer at all, so the result is nullopt.
TEST(UserDirs, FollowTheDesktopConventions) {
  struct Case {
    bool cache;  // the cache folder, else the data folder
    const char* xdg;
    const char* home;
    std::optional<std::filesystem::path> expected;
  };
  const Case cases[] = {
      {false, "/xdg/data", "/home/u", std::filesystem::path("/xdg/data")},
      {false, "relative/data", "/home/u", std::filesystem::path("/home/u/.local/share")},
      {false, nullptr, "/home/u", std::filesystem::path("/home/u/.local/share")},
      {false, "", "relative", std::nullopt},
      {false, nullptr, nullptr, std::nullopt},
      {true, "/xdg/cache", "/home/u", std::filesystem::path("/xdg/cache")},
      {true, "relative/cache", "/home/u", std::filesystem::path("/home/u/.cache")},
      {true, nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cache ? "cache " : "data ") + (c.xdg ? c.xdg : "(unset)") + " " +
                 (c.home ? c.home : "(unset)"));
    // A nullptr value stands for an unset variable, as the trace shows. Both guards are declared
    // inside the loop, so each row's environment belongs to that pass alone.
    testing::ScopedEnv xdg(c.cache ? "XDG_CACHE_HOME" : "XDG_DATA_HOME", c.xdg);
    testing::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(c.cache ? user_cache_dir() : user_data_dir(), c.expected);
  }
}

}  // namespace
}  // namespace zuno
