#include "src/main/modes.h"

#include "src/main/probes.h"

namespace zuno::main {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

ModeOutcome run_live_shots(const LiveShotsMode&, const DiagnosticServices&, Console) {
  return mode_fail("the screenshot driver is not available in this build");
}

ModeOutcome run_bench_scroll(const BenchScrollMode&, Console) {
  return mode_fail("the scroll benchmark is not available in this build");
}

ModeOutcome run_diagnostic_mode(const Mode& mode, const DiagnosticServices& services, Console console) {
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
