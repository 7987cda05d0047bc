#pragma once
// zuno::user_data_dir, zuno::user_cache_dir: the one reading of the user's data and cache folders by the XDG base
// directory rules.
// Implements: $XDG_DATA_HOME ($XDG_CACHE_HOME) when it holds an absolute path, else $HOME/.local/share
// ($HOME/.cache) when $HOME is absolute (an empty or relative value is ignored, as the rules say), else none.
// Leaves out: creating the folder, the system-wide data folders ($XDG_DATA_DIRS), and the state folder (the
// peer store reads that one with its own fall-back to the password database).
//
// Reads the process environment; call it where nothing changes the environment at the same time.

#include <filesystem>
#include <optional>

namespace zuno {

std::optional<std::filesystem::path> user_data_dir();
std::optional<std::filesystem::path> user_cache_dir();

}  // namespace zuno
