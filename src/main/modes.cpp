/*
 * Sends a parsed command-line mode to the probe or bench that runs it, by visiting the Mode
 * variant with one handler for each alternative.
 */
#include "src/main/modes.h"

#include "lib/base/overloaded.h"
#include "src/main/bench_scroll.h"
#include "src/main/probes.h"
#include "src/main/screenshots.h"

namespace zuno::main {

ModeOutcome run_diagnostic_mode(const Mode& mode, const DiagnosticServices& services, Console console) {
  // Every handler must return the same type for std::visit, so the LaunchMode lambda names
  // ModeOutcome explicitly; a bare EXIT_OK would deduce int. The probes get only the field they
  // use (video_id or query), live shots gets the whole mode, and the scroll bench gets no services
  // at all.
  return std::visit(Overloaded{
                        [](const LaunchMode&) -> ModeOutcome { return EXIT_OK; },
                        [&](const ProbeTrendingMode&) { return run_probe_trending(services, console); },
                        [&](const ProbeEngineMode& m) { return run_probe_engine(m.video_id, services, console); },
                        [&](const LiveShotsMode& m) { return run_live_shots(m, services, console); },
                        [&](const ProbeYtdlpMode& m) { return run_probe_ytdlp(m.query, services, console); },
                        [&](const ProbeAvatarsMode& m) { return run_probe_avatars(m.query, services, console); },
                        [&](const ProbeSearchMode& m) { return run_probe_search(m.query, services, console); },
                        [&](const BenchScrollMode& m) { return run_bench_scroll(m, console); },
                    },
                    mode);
}

}  // namespace zuno::main
