#pragma once
// The diagnostic modes of the command line. Each runs to its end on the main thread, prints its findings to
// standard output and its progress to standard error, and returns success or the error that ends the run.

#include "lib/base/result.h"
#include "src/main/command_line.h"

namespace zuno::main {

Result<void> run_probe_trending();
Result<void> run_probe_engine(const ProbeEngineMode& mode);
Result<void> run_live_shots(const LiveShotsMode& mode);
Result<void> run_probe_ytdlp(const ProbeYtdlpMode& mode);
Result<void> run_probe_avatars(const ProbeAvatarsMode& mode);
Result<void> run_probe_search(const ProbeSearchMode& mode);
Result<void> run_bench_scroll(const BenchScrollMode& mode);

}  // namespace zuno::main
