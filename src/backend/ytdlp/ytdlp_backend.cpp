/*
 * Runs the yt-dlp program as a child process to serve the catalogue. Each operation first turns
 * its input into a site address, and the *_target functions refuse anything that is not an id,
 * handle or link of the video site. It then runs yt-dlp through run_ytdlp with END_OF_OPTIONS
 * before that address and hands the parsed JSON or printed fields to the ytdlp_mapping functions.
 * A YtDlpBackend is made only by probing: probe_ytdlp runs --version, while probe_ytdlp_remembered
 * first looks for the version in a small JSON file keyed by the program's path, size and
 * modification time.
 */
#include "src/backend/ytdlp/ytdlp_backend.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "lib/base/json_depth.h"
#include "lib/base/log.h"
#include "lib/base/text_format.h"
#include "lib/base/unicode.h"
#include "lib/base/xdg.h"
#include "platform/dedi_riduze_zare/atomic_write.h"
#include "src/backend/ytdlp/ytdlp_mapping.h"
#include "src/model/links.h"

namespace zuno::backend::ytdlp {

namespace {

using nlohmann::json;

constexpr std::string_view LOG_TARGET = "zuno::backend::ytdlp";
// How much of a refused input is quoted in the error.
constexpr std::size_t QUOTED_INPUT_CHARS = 100;

// Ends the options: whatever follows is a target, even if it began with "-".
constexpr std::string_view END_OF_OPTIONS = "--";

// Each refusal names the kind of input expected and quotes at most QUOTED_INPUT_CHARS characters
// of it through debug_quote, so a long input cannot swell the error.
tl::unexpected<api::BackendError> refuse(std::string_view what, std::string_view input) {
  return api::backend_fail(std::string(what) + ": " + debug_quote(take_chars(input, QUOTED_INPUT_CHARS)));
}

// The canonical form of a link of the video site; anything else would let yt-dlp's generic extractor fetch
// an arbitrary host.
api::BackendOutcome<std::string> site_link(std::string_view link) {
  std::optional<std::string> canonical = model::canonical_site_url(link);
  if (!canonical.has_value()) return refuse("not a link of the video site", link);
  return std::move(*canonical);
}

// Plain concatenation onto CANONICAL_SITE_PREFIX; each caller checks the part it appends before
// calling.
std::string site_address(std::string_view path) {
  std::string address(model::CANONICAL_SITE_PREFIX);
  address += path;
  return address;
}

// A text of the child's output as it may appear in a note or a name: at most MAX_CHILD_TEXT_CHARS characters,
// control characters made spaces, surrounding white space removed.
std::string child_text(std::string_view text) {
  // Trimmed before the cut so leading white space does not use up the budget, and again after,
  // since control characters at either edge have become spaces.
  std::u32string chars = to_u32(trim(text));
  if (chars.size() > MAX_CHILD_TEXT_CHARS) chars.resize(MAX_CHILD_TEXT_CHARS);
  for (char32_t& c : chars) {
    if (is_control(c)) c = U' ';
  }
  return std::string(trim(to_utf8(chars)));
}

// Walks lines from the end. For standard error "ERROR: gone\n  \n", the blank last line is skipped
// and "ERROR: gone" is returned through child_text. All-blank input gives an empty text.
std::string last_non_empty_line(std::string_view bytes) {
  const std::string decoded = lossy_utf8(bytes);
  std::string_view rest = decoded;
  while (!rest.empty()) {
    const std::size_t newline = rest.rfind('\n');
    const std::string_view line = newline == std::string_view::npos ? rest : rest.substr(newline + 1);
    const std::string_view trimmed = trim(line);
    if (!trimmed.empty()) return child_text(trimmed);
    if (newline == std::string_view::npos) break;
    rest = rest.substr(0, newline);
  }
  return {};
}

api::BackendOutcome<json> run_ytdlp_json(const YtDlpBackend& backend, std::span<const std::string> arguments,
                                         std::uint32_t limit) {
  const std::string output = ZUNO_TRY(backend.run_ytdlp(arguments, limit));
  const std::string_view trimmed = trim(output);
  // Checked before parsing: deep brackets within the output bound would cost the parser gigabytes.
  if (json_nesting_depth(trimmed) > MAX_JSON_DEPTH) {
    return api::backend_fail("yt-dlp JSON parse: the output nests deeper than " + std::to_string(MAX_JSON_DEPTH) +
                             " levels");
  }
  try {
    return json::parse(trimmed.begin(), trimmed.end());
  } catch (const json::exception& error) {
    // The parser quotes the token it stopped at, which the child controls.
    return api::backend_fail("yt-dlp JSON parse: " + child_text(error.what()));
  }
}

// -J with --flat-playlist yields one JSON document listing the entries without resolving each one.
// Limited listings (channel, trending, playlist) add --playlist-end PLAYLIST_END; a search is not
// limited here because search_target already carries its count.
api::BackendOutcome<json> run_listing(const YtDlpBackend& backend, bool limited, const std::string& target,
                                      std::uint32_t limit) {
  std::vector<std::string> arguments = {"-J", "--flat-playlist", "--no-warnings"};
  if (limited) {
    arguments.emplace_back("--playlist-end");
    arguments.emplace_back(PLAYLIST_END);
  }
  arguments.emplace_back(END_OF_OPTIONS);
  arguments.push_back(target);
  return run_ytdlp_json(backend, arguments, limit);
}

// --no-playlist keeps a watch address to its one video. print_template and parse_printed_fields
// both work from the same fields list, so the printed output is read back by the order it was
// asked for.
api::BackendOutcome<json> run_ytdlp_print(const YtDlpBackend& backend, std::optional<std::string_view> selector,
                                          std::span<const std::string_view> fields, const std::string& target,
                                          std::uint32_t limit) {
  std::vector<std::string> arguments = {"--no-warnings", "--no-playlist"};
  if (selector.has_value()) {
    arguments.emplace_back("-f");
    arguments.emplace_back(*selector);
  }
  arguments.emplace_back("--print");
  arguments.push_back(print_template(fields));
  arguments.emplace_back(END_OF_OPTIONS);
  arguments.push_back(target);
  const std::string output = ZUNO_TRY(backend.run_ytdlp(arguments, limit));
  return parse_printed_fields(output, fields);
}

}  // namespace

// Free text: the query is not checked, but run_listing places it after END_OF_OPTIONS, so a query
// starting with "-" stays a target.
std::string search_target(std::string_view query) {
  return "ytsearch" + std::to_string(SEARCH_COUNT) + ":" + std::string(query);
}

api::BackendOutcome<std::string> video_target(std::string_view video_id) {
  if (!model::is_site_id(video_id)) return refuse("not a video id", video_id);
  return site_address("watch?v=") + std::string(video_id);
}

// Three shapes are accepted. An input starting with "http" must be a site link and loses trailing
// slashes, one starting with "UC" must be a channel id, and anything else is a handle with an
// optional "@". Each ends in "/videos" once: "@name" becomes the prefix plus "@name/videos", and a
// link already ending so is left as is.
api::BackendOutcome<std::string> channel_target(std::string_view channel) {
  std::string address;
  if (channel.starts_with("http")) {
    address = ZUNO_TRY(site_link(channel));
    while (address.ends_with('/')) address.pop_back();
  } else if (channel.starts_with("UC")) {
    if (!model::is_channel_id(channel)) return refuse("not a channel id or handle", channel);
    address = site_address("channel/") + std::string(channel);
  } else {
    std::string_view handle = channel;
    if (handle.starts_with('@')) handle.remove_prefix(1);
    if (!model::is_handle(handle)) return refuse("not a channel id or handle", channel);
    address = site_address("@") + std::string(handle);
  }
  if (!address.ends_with("/videos")) address += "/videos";
  return address;
}

api::BackendOutcome<std::string> playlist_target(std::string_view playlist) {
  if (playlist.starts_with("http")) return site_link(playlist);
  if (!model::is_playlist_id(playlist)) return refuse("not a playlist id", playlist);
  return site_address("playlist?list=") + std::string(playlist);
}

std::string trending_target() { return site_address("feed/trending"); }

// The name joins the program name and the version with a space; the runner options are kept for
// every later run.
YtDlpBackend::YtDlpBackend(std::string version, vesk_command::RunOptions runner)
    : m_program(YTDLP_PROGRAM),
      m_version(std::move(version)),
      m_name(std::string(YTDLP_PROGRAM) + " " + m_version),
      m_runner(std::move(runner)) {}

// There are three failures. The run could not be done, the runner returned a RunFailure whose text
// is passed on, or yt-dlp exited without success, reported by the last non-empty line of its
// standard error. Standard output is decoded lossily, so bad UTF-8 never fails here.
api::BackendOutcome<std::string> YtDlpBackend::run_ytdlp(std::span<const std::string> arguments,
                                                         std::uint32_t limit) const {
  auto result = vesk_command::run(m_program, arguments, m_runner, OUTPUT_BOUND, limit, vesk_command::NO_FLAGS);
  if (!result.has_value()) return api::backend_fail("yt-dlp failed safely: " + result.error().message());
  if (auto* failure = std::get_if<vesk_command::RunFailure>(&*result)) return api::backend_fail(failure->text);
  const auto& output = std::get<vesk_command::ProcessOutput>(*result);
  if (!output.status.success()) {
    return api::backend_fail("yt-dlp failed: " + last_non_empty_line(output.standard_error));
  }
  return lossy_utf8(output.standard_output);
}

api::BackendOutcome<api::BackendResult> YtDlpBackend::search(std::string_view query) {
  // Not limited: the count rides in the search target. Entries are mapped with category "Search"
  // and today's day number.
  const json listing = ZUNO_TRY(run_listing(*this, false, search_target(query), SEARCH_LIMIT));
  return api::BackendResult::videos(map_ytdlp_entries(listing, "Search", today_day_number()));
}

api::BackendOutcome<api::BackendResult> YtDlpBackend::video(std::string_view video_id) {
  const std::string target = ZUNO_TRY(video_target(video_id));
  json fields = ZUNO_TRY(run_ytdlp_print(*this, std::nullopt, VIDEO_FIELDS, target, VIDEO_LIMIT));
  // The video asked for keeps its id when the answer names none that looks like one.
  const auto printed_id = fields.find("id");
  if (printed_id == fields.end() || !printed_id->is_string() ||
      !model::is_site_id(printed_id->get_ref<const std::string&>())) {
    fields["id"] = std::string(video_id);
  }
  return api::BackendResult::video(map_ytdlp_entry(fields, "Video", today_day_number()));
}

api::BackendOutcome<api::BackendResult> YtDlpBackend::channel(std::string_view channel) {
  const std::string target = ZUNO_TRY(channel_target(channel));
  const json listing = ZUNO_TRY(run_listing(*this, true, target, CHANNEL_LIMIT));
  return api::BackendResult::channel(map_ytdlp_channel(listing, channel, today_day_number()));
}

// No yt-dlp call is made: related videos are always an empty, successful list.
api::BackendOutcome<api::BackendResult> YtDlpBackend::related(std::string_view) {
  return api::BackendResult::videos({});
}

api::BackendOutcome<api::BackendResult> YtDlpBackend::trending() {
  const json listing = ZUNO_TRY(run_listing(*this, true, trending_target(), TRENDING_LIMIT));
  return api::BackendResult::videos(map_ytdlp_entries(listing, "Trending", today_day_number()));
}

api::BackendOutcome<api::PlaylistPage> YtDlpBackend::playlist(std::string_view playlist) {
  const std::string target = ZUNO_TRY(playlist_target(playlist));
  const json listing = ZUNO_TRY(run_listing(*this, true, target, PLAYLIST_LIMIT));
  api::PlaylistPage page = map_ytdlp_playlist(listing, playlist, today_day_number());
  // The id comes from yt-dlp's answer rather than the input, which may have been a link, so it is
  // checked again after mapping.
  if (!model::is_playlist_id(page.playlist.id)) return refuse("the answer's playlist id is not one", page.playlist.id);
  return page;
}

api::BackendOutcome<api::ResolvedStream> YtDlpBackend::resolve_stream(std::string_view video_id) {
  const std::string target = ZUNO_TRY(video_target(video_id));
  const json fields = ZUNO_TRY(run_ytdlp_print(*this, STREAM_FORMAT_SELECTOR, STREAM_FIELDS, target, STREAM_LIMIT));
  return map_ytdlp_stream(fields, video_id);
}

// Runs only --version under VERSION_OUTPUT_BOUND and VERSION_LIMIT; the trimmed, cleaned output
// becomes the version.
api::BackendOutcome<YtDlpBackend> probe_ytdlp(const vesk_command::RunOptions& runner) {
  const std::vector<std::string> arguments = {"--version"};
  auto result =
      vesk_command::run(YTDLP_PROGRAM, arguments, runner, VERSION_OUTPUT_BOUND, VERSION_LIMIT, vesk_command::NO_FLAGS);
  if (!result.has_value()) return api::backend_fail("yt-dlp not runnable: " + result.error().message());
  if (auto* failure = std::get_if<vesk_command::RunFailure>(&*result)) return api::backend_fail(failure->text);
  const auto& output = std::get<vesk_command::ProcessOutput>(*result);
  if (!output.status.success()) return api::backend_fail("yt-dlp --version failed");
  return YtDlpBackend(child_text(lossy_utf8(output.standard_output)), runner);
}

namespace {

// A remembered version file larger than this is not ours.
constexpr std::size_t MAX_VERSION_MEMORY_BYTES = 4096;

// What identifies one installed program: where it is, its size and its modification time.
struct ProgramStamp {
  std::string path;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const ProgramStamp&) const = default;
};

// The modification time is folded into nanoseconds: 12 s and 5 ns give 12000000005. A failed stat
// gives no stamp.
std::optional<ProgramStamp> stamp_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return ProgramStamp{path, static_cast<std::int64_t>(info.st_size),
                      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// The version `memory` holds for exactly this program; none when it holds another's, or nothing readable.
std::optional<std::string> remembered_version(const std::filesystem::path& memory, const ProgramStamp& stamp) {
  std::ifstream in(memory, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte beyond the limit is read: a 5000-byte file fills 4097 bytes and is refused, while a
  // 4096-byte file fits.
  std::string text(MAX_VERSION_MEMORY_BYTES + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > MAX_VERSION_MEMORY_BYTES) return std::nullopt;
  // Parsed without exceptions; malformed text gives a discarded value, which the object check
  // rejects.
  const json fields = json::parse(text, nullptr, false);
  if (!fields.is_object()) return std::nullopt;
  const auto path = fields.find("path");
  const auto size = fields.find("size");
  const auto modified = fields.find("modified_ns");
  const auto version = fields.find("version");
  if (path == fields.end() || !path->is_string() || size == fields.end() || !size->is_number_integer() ||
      modified == fields.end() || !modified->is_number_integer() || version == fields.end() || !version->is_string()) {
    return std::nullopt;
  }
  const ProgramStamp seen{path->get<std::string>(), size->get<std::int64_t>(), modified->get<std::int64_t>()};
  // Any change of path, size or modification time, as reinstalling the program would cause, makes
  // the memory stale.
  if (seen != stamp) return std::nullopt;
  // Taken like the program's own output: cut and free of control characters.
  return child_text(version->get<std::string>());
}

// Written compact and ASCII-only through write_creating_parent. A failure is only logged, and the
// caller still returns the probe's result.
void remember_version(const std::filesystem::path& memory, const ProgramStamp& stamp, const std::string& version) {
  const json fields = {
      {"path", stamp.path}, {"size", stamp.size}, {"modified_ns", stamp.modified_ns}, {"version", version}};
  const auto written = dedi_riduze_zare::write_creating_parent(memory, fields.dump(-1, ' ', true) + "\n");
  if (!written.has_value()) {
    log::warn(LOG_TARGET, "could not remember the yt-dlp version",
              {{"path", memory.string()}, {"error", written.error().message()}});
  }
}

}  // namespace

// When the program cannot be resolved or examined there is no stamp, so yt-dlp is probed and
// nothing is written. A stale or unreadable memory also falls through to the probe.
api::BackendOutcome<YtDlpBackend> probe_ytdlp_remembered(const std::filesystem::path& memory,
                                                         const vesk_command::RunOptions& runner) {
  const Result<std::string> path = vesk_command::resolve_program(YTDLP_PROGRAM, runner);
  const std::optional<ProgramStamp> stamp = path.has_value() ? stamp_of(*path) : std::nullopt;
  if (stamp.has_value()) {
    if (std::optional<std::string> version = remembered_version(memory, *stamp)) {
      return YtDlpBackend(std::move(*version), runner);
    }
  }
  auto backend = probe_ytdlp(runner);
  // Only a successful probe of a stamped program is remembered.
  if (backend.has_value() && stamp.has_value()) remember_version(memory, *stamp, backend->version());
  return backend;
}

// None without a user cache directory, in which case make_ytdlp_backend probes on every call.
std::optional<std::filesystem::path> version_memory_path() {
  const std::optional<std::filesystem::path> cache = user_cache_dir();
  if (!cache.has_value()) return std::nullopt;
  return *cache / "vesk" / "zuno" / "yt-dlp-version.json";
}

// A failed probe's text becomes the Result's error.
Result<std::unique_ptr<api::CatalogBackend>> make_ytdlp_backend() {
  const std::optional<std::filesystem::path> memory = version_memory_path();
  auto backend = memory.has_value() ? probe_ytdlp_remembered(*memory) : probe_ytdlp();
  if (!backend.has_value()) return fail(backend.error().text());
  return std::unique_ptr<api::CatalogBackend>(std::make_unique<YtDlpBackend>(std::move(*backend)));
}

}  // namespace zuno::backend::ytdlp
