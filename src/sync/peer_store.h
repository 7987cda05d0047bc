#pragma once
// The peer store: the private JSON file that lists paired devices, <state>/vesk-zuno/grayjay-peers.json. The
// worker reads it once at start and rewrites it whole after every change through the platform's atomic writer
// (dedi_riduze_zare/atomic_write.h): a temporary file created exclusively with mode 0600 beside it, synced,
// renamed over it, and the directory synced; the file always holds the previous or the new content, never a mix.
//
// Loading refuses anything but a regular file of at most 1 MiB (a symbolic link or a FIFO at the path too),
// duplicate keys, numbers that do not fit their field, another version than 1 and records outside the bounds
// below.
//
// Used by the worker thread only; nothing here keeps state.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "src/sync/records.h"
#include "src/sync/sync_error.h"

namespace zuno::sync {

inline constexpr std::uint64_t MAX_PEER_STORE_BYTES = 1048576;
inline constexpr std::size_t MAX_STORED_PEERS = 64;
// Bounds of id, name and public_key.
inline constexpr std::size_t MAX_PEER_TEXT_BYTES = 256;
inline constexpr std::uint32_t PEER_STORE_VERSION = 1;

inline constexpr std::string_view PEER_STORE_DIRECTORY = "vesk-zuno";
inline constexpr std::string_view PEER_STORE_FILE = "grayjay-peers.json";

// Reads an environment variable; nullopt when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
// The process environment.
std::optional<std::string> process_environment(const char* name);

// The private state directory: XDG_STATE_HOME when it holds an absolute path, otherwise $HOME/.local/state
// (the home directory from the password database when HOME is not an absolute path); nullopt when neither
// exists. An empty or relative XDG_STATE_HOME is ignored, as the XDG base directory rules say.
std::optional<std::filesystem::path> private_state_directory(const EnvironmentLookup& environment);

// <state directory>/vesk-zuno/grayjay-peers.json
std::filesystem::path peer_store_path(const std::filesystem::path& state_directory);

// The records of the file; empty when it does not exist. The error is the loader's text ("invalid peer store",
// "unsupported peer store version", "peer store exceeds its structural bounds", a parser or I/O text).
tl::expected<std::vector<PeerRecord>, std::string> load_peer_store(const std::filesystem::path& path);

// The file content: two-space indentation, every key, null for absent values, no trailing newline.
std::string serialize_peer_store(const std::vector<PeerRecord>& peers);

// Replaces the file atomically (see above); the parent directory is made private first
// (dedi_riduze_zare/private_folder.h: created when missing, set to 0700 where the file system allows it).
// Failure: PeerStore with "write peer store: " and the system's reason (the writer's sentence when it has none),
// also logged as the warning "could not write the peer store" (target zuno::sync, fields path and error).
SyncResult<void> write_peer_store(const std::filesystem::path& path, const std::vector<PeerRecord>& peers);

}  // namespace zuno::sync
