#include "src/main/modes.h"

// The diagnostic modes need the catalogue back ends, the media engine and the off-screen renderer. Until those
// are built, each mode says so and ends the run with an error.
namespace zuno::main {

namespace {

Result<void> not_built(std::string_view what) { return fail(std::string(what) + " is not available in this build"); }

}  // namespace

Result<void> run_probe_trending() { return not_built("the trending probe"); }
Result<void> run_probe_engine(const ProbeEngineMode&) { return not_built("the playback probe"); }
Result<void> run_live_shots(const LiveShotsMode&) { return not_built("the screenshot driver"); }
Result<void> run_probe_ytdlp(const ProbeYtdlpMode&) { return not_built("the yt-dlp probe"); }
Result<void> run_probe_avatars(const ProbeAvatarsMode&) { return not_built("the avatar probe"); }
Result<void> run_probe_search(const ProbeSearchMode&) { return not_built("the search probe"); }
Result<void> run_bench_scroll(const BenchScrollMode&) { return not_built("the scroll benchmark"); }

}  // namespace zuno::main
