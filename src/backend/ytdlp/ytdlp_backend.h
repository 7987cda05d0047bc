#pragma once
// zuno::backend::ytdlp::YtDlpBackend: the catalogue back end that runs the outside yt-dlp program as a child
// process and reads what it prints. It is the fetch worker's first choice of primary back end and the only
// back end that resolves a directly playable stream.
//
// Every call runs one child process through vesk_command::run, bounded in output and time per operation, and
// blocks its caller until the child has been reaped. Owned by one thread at a time (the fetch worker, or a
// diagnostic mode on the main thread).
//
// Targets that come from outside (ids from deep links, peers or pasted links) are checked before they reach
// yt-dlp: ids must be of the id alphabet (channel ids "UC" and 22 more characters), links must be links of
// the video site, and "--" always comes before the target, so a target is never read as an option and yt-dlp
// is never pointed at another host.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "platform/vesk_command/run.h"
#include "src/api/catalog_backend.h"

namespace zuno::backend::ytdlp {

inline constexpr std::string_view YTDLP_PROGRAM = "yt-dlp";
// Output bounds and time limits (seconds) of the child process, per use.
inline constexpr std::size_t VERSION_OUTPUT_BOUND = 65536;
inline constexpr std::size_t OUTPUT_BOUND = 8388608;
inline constexpr std::uint32_t VERSION_LIMIT = 3;
inline constexpr std::uint32_t SEARCH_LIMIT = 30;
inline constexpr std::uint32_t CHANNEL_LIMIT = 90;
inline constexpr std::uint32_t PLAYLIST_LIMIT = 60;
inline constexpr std::uint32_t TRENDING_LIMIT = 30;
inline constexpr std::uint32_t VIDEO_LIMIT = 45;
inline constexpr std::uint32_t STREAM_LIMIT = 45;
// Texts taken from the child's output (an error line, the parser's message, the version) are cut to this many
// characters, with control characters made spaces, so that a child cannot flood a note or write terminal
// controls into it.
inline constexpr std::size_t MAX_CHILD_TEXT_CHARS = 200;
// How many results a search asks for, and how many entries a channel, playlist or trending listing.
inline constexpr int SEARCH_COUNT = 30;
inline constexpr std::string_view PLAYLIST_END = "30";
// A muxed https stream first, then mp4, then any https format, then anything.
inline constexpr std::string_view STREAM_FORMAT_SELECTOR =
    "best[protocol^=https][vcodec!=none][acodec!=none]/best[ext=mp4][protocol^=https]/best[protocol^=https]/best";

// The targets handed to yt-dlp, or a refusal when the input is not an id, handle or link of the video site.
// "ytsearch30:<query>".
std::string search_target(std::string_view query);
// The watch address of a video id.
api::BackendOutcome<std::string> video_target(std::string_view video_id);
// The uploads address of a channel: a site link (trailing "/" removed), a channel id ("UC" + 22), or a handle
// with or without its "@"; "/videos" is appended unless the address already ends with it.
api::BackendOutcome<std::string> channel_target(std::string_view channel);
// A site link as it is, else the playlist address of a playlist id.
api::BackendOutcome<std::string> playlist_target(std::string_view playlist);
// The site's trending address.
std::string trending_target();

class YtDlpBackend final : public api::CatalogBackend {
 public:
  // `version` is what "yt-dlp --version" printed. `runner` is handed to every run; the program leaves it empty
  // (yt-dlp is looked up in PATH), tests give a search path of their own.
  explicit YtDlpBackend(std::string version, vesk_command::RunOptions runner = {});

  const std::string& version() const { return m_version; }

  // "yt-dlp <version>".
  std::string_view name() const override { return m_name; }
  api::BackendOutcome<api::BackendResult> search(std::string_view query) override;
  api::BackendOutcome<api::BackendResult> video(std::string_view video_id) override;
  api::BackendOutcome<api::BackendResult> channel(std::string_view channel) override;
  // Always an empty list: yt-dlp does not list related videos.
  api::BackendOutcome<api::BackendResult> related(std::string_view video_id) override;
  api::BackendOutcome<api::BackendResult> trending() override;
  api::BackendOutcome<api::PlaylistPage> playlist(std::string_view playlist) override;
  api::BackendOutcome<api::ResolvedStream> resolve_stream(std::string_view video_id) override;

  // Runs yt-dlp with these arguments and the output bound of the catalogue calls; standard output (invalid
  // UTF-8 replaced) when it exits with status 0.
  api::BackendOutcome<std::string> run_ytdlp(std::span<const std::string> arguments, std::uint32_t limit) const;

 private:
  std::string m_program;
  std::string m_version;
  std::string m_name;
  vesk_command::RunOptions m_runner;
};

// Runs "yt-dlp --version" and builds the back end with the version it prints (trimmed, cut and without control
// characters like every text taken from the child).
api::BackendOutcome<YtDlpBackend> probe_ytdlp(const vesk_command::RunOptions& runner = {});

// probe_ytdlp() without running yt-dlp when the program found in the search path is the one `memory` (a small file
// of ours) describes: same path, size and modification time. Otherwise probes and, on success, writes what it
// found into `memory` (atomically; a write that fails is only logged). yt-dlp is a Python program that takes about
// a processor second to say its version, which a start should not spend beside its first frames every time.
api::BackendOutcome<YtDlpBackend> probe_ytdlp_remembered(const std::filesystem::path& memory,
                                                         const vesk_command::RunOptions& runner = {});

// Where the program's probe remembers the version: $XDG_CACHE_HOME/vesk/zuno/yt-dlp-version.json (the cache
// folder defaults to ~/.cache); none without either variable.
std::optional<std::filesystem::path> version_memory_path();

// The fetch worker's factory of its yt-dlp primary: the back end when probe_ytdlp_remembered (probe_ytdlp when
// there is no cache folder) succeeds, else the probe's error text.
Result<std::unique_ptr<api::CatalogBackend>> make_ytdlp_backend();

}  // namespace zuno::backend::ytdlp
