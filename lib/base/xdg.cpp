/*
 * Both folders come from base_dir(), which tries the XDG variable, then $HOME joined with a fixed
 * relative path.
 */
#include "lib/base/xdg.h"

#include <cstdlib>

namespace zuno {

namespace {

std::optional<std::filesystem::path> base_dir(const char* variable, const std::filesystem::path& under_home) {
  // Testing the first byte for '/' rejects an empty and a relative value alike, so either falls
  // through to $HOME.
  if (const char* xdg = std::getenv(variable); xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg);
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / under_home;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> user_data_dir() { return base_dir("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> user_cache_dir() { return base_dir("XDG_CACHE_HOME", ".cache"); }

}  // namespace zuno
