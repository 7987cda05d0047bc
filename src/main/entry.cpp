#include "src/main/entry.h"

#include <iostream>

#include "lib/base/log.h"
#include "lib/base/overloaded.h"
#include "platform/dore_devad/media_engine.h"
#include "platform/vesk_ui/core/session_bus.h"
#include "platform/vesk_ui/qt/text_selection.h"
#include "platform/vesk_ui/widget/widget.h"
#include "platform/vesk_ui/window/app.h"
#include "src/actions/action_registration.h"
#include "src/api/fetch_worker.h"
#include "src/app/key_table.h"
#include "src/app/zuno_app.h"
#include "src/backend/live/live_backend.h"
#include "src/backend/ytdlp/ytdlp_backend.h"
#include "src/main/bench_play.h"
#include "src/main/command_line.h"
#include "src/main/diagnostic_services.h"
#include "src/main/mode_outcome.h"
#include "src/main/modes.h"
#include "src/sample/model_catalog_backend.h"
#include "src/sample/sample_catalogue.h"

namespace zuno::main {

namespace {

// The window of a launch with arguments that names no size.
constexpr double DEFAULT_WINDOW_WIDTH = 1280.0;
constexpr double DEFAULT_WINDOW_HEIGHT = 800.0;

// Standard output is flushed before anything else, so that a mode's findings precede the error or the end of
// the process.
// Links the user copies go to the desktop clipboard (nowhere when there is no window system).
void copy_to_desktop_clipboard(std::string_view text) { (void)vesk_ui::text_selection::clipboard_copy(text); }

int finish(const ModeOutcome& outcome) {
  std::cout.flush();
  if (outcome.has_value()) return *outcome;
  std::cerr << "Error: " << outcome.error().debug() << '\n';
  return EXIT_ERROR;
}

}  // namespace

std::unique_ptr<vesk_ui::widget::Widget> make_live_app() {
  auto app = std::make_unique<app::ZunoApp>();
  app->set_fetch_spawner([] { return api::spawn_fetch_worker(fetch_worker_setup()); });
  // The media framework scans its plug-ins when it starts, which takes seconds on a new machine: it starts
  // beside the first stream request, not when the stream opens. A run that plays nothing never loads it.
  app->set_media_starter(&dore_devad::engine::start_in_background);
  app->set_clipboard(copy_to_desktop_clipboard);
  app->init_live();
  return app;
}

std::unique_ptr<app::ZunoApp> make_zuno_app_from_args(const vesk_ui::launch::LaunchArgs& args) {
  auto app = std::make_unique<app::ZunoApp>();
  app->set_fetch_spawner([] { return api::spawn_fetch_worker(preview_fetch_worker_setup()); });
  app->set_clipboard(copy_to_desktop_clipboard);
  if (const auto& size = args.window_size()) {
    app->set_window_size(static_cast<double>(size->width), static_cast<double>(size->height));
  } else {
    app->set_window_size(DEFAULT_WINDOW_WIDTH, DEFAULT_WINDOW_HEIGHT);
  }
  std::visit(Overloaded{
                 [](const NoState&) {},
                 [&](const EmptyState&) { app->show_empty_state(); },
                 [&](const LoadingState&) { app->show_loading_state(); },
                 [&](const DeviceSyncState&) { app->show_device_sync_state(); },
                 [&](const PaletteState& state) { app->show_palette_state(state.query); },
                 [&](const PlayDemoState&) { app->show_play_demo_state(); },
                 [&](const NarrowState&) { app->set_narrow_preview(true); },
                 [&](const RouteState& state) { app->open_route(state.route); },
                 [&](const BenchPlayState& state) {
                   app->show_bench_play_state(state.url);
                   app->set_frame_observer(playback_meter());
                 },
             },
             choose_launch_state(args));
  return app;
}

std::unique_ptr<vesk_ui::widget::Widget> make_app_from_args(const vesk_ui::launch::LaunchArgs& args) {
  return make_zuno_app_from_args(args);
}

api::FetchWorkerSetup fetch_worker_setup() {
  // The fetch worker picks its primary back end from these when it starts: yt-dlp when it answers, else the
  // internal API client. The community services are the public ones unless the environment names others.
  return api::with_community_hosts(api::default_fetch_worker_setup(api::CatalogBackendFactories{
                                       &backend::ytdlp::make_ytdlp_backend, &backend::live::make_live_backend}),
                                   api::community_hosts());
}

api::FetchWorkerSetup preview_fetch_worker_setup() {
  // A run with launch switches shows the sample catalogue and starts no live services, so what is typed into
  // its search field is searched there too, as the palette does; the worker's primary back end is the sample.
  api::FetchWorkerSetup setup = fetch_worker_setup();
  setup.probe_ytdlp = []() -> Result<std::unique_ptr<api::CatalogBackend>> {
    return std::make_unique<sample::ModelCatalogBackend>(sample::sample_catalogue());
  };
  setup.make_live_backend = nullptr;
  return setup;
}

void register_actions_hook(vesk_ui::app::App& app) { actions::register_action_kind(app.action_registry_mut()); }

vesk_ui::launch::LaunchSpec build_launch_spec() {
  vesk_ui::launch::LaunchSpec spec;
  spec.app_id = std::string(APP_ID);
  spec.bool_switches = {"--narrow", "--palette", "--play-demo", "--empty", "--loading", "--device-sync"};
  spec.value_switches = {"--route", "--palette-query", "--bench-play"};
  spec.make_app = make_live_app;
  spec.make_app_from_args = make_app_from_args;
  spec.register_actions = register_actions_hook;
  spec.initial_window_size = initial_window_size;
  spec.constant_hook = [] { return 1u; };
  spec.persist_open = &vesk_ui::persist::open;
  spec.flags = {1, 0, 1, 1};
  spec.focus_keys = app::focus_move_for;
  return spec;
}

int run(const std::vector<std::string>& args) {
  log::init();
  Mode mode = select_mode(args);
  if (std::holds_alternative<LaunchMode>(mode)) {
    // Before any thread starts: without a session bus, no library may try to start one (see session_bus.h).
    vesk_ui::session_bus::keep_from_starting_a_bus();
    vesk_ui::launch::LaunchSpec spec = build_launch_spec();
    auto launched = vesk_ui::launch::run(spec, args);
    std::cout.flush();
    if (launched.has_value()) return EXIT_OK;
    std::cerr << "Error: " << launched.error().debug() << '\n';
    return EXIT_ERROR;
  }
  return finish(run_diagnostic_mode(mode, DiagnosticServices::real(), Console{std::cout, std::cerr}));
}

}  // namespace zuno::main
