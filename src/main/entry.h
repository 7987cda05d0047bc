#pragma once
// The entry function of zuno: picks the mode of the run, runs a diagnostic mode or fills the launch
// description and hands it to the platform launcher. Runs on the process's main thread.

#include <memory>
#include <string>
#include <vector>

#include "lib/base/result.h"
#include "platform/vesk_ui/window/launch.h"
#include "src/api/fetch_worker.h"
#include "src/app/zuno_app.h"

namespace zuno::main {

// Reverse-DNS application identifier; the platform keys persistence and the action host by it.
inline constexpr std::string_view APP_ID = "org.zuno.Zuno";

// The launch description of the interactive application.
vesk_ui::launch::LaunchSpec build_launch_spec();

// The two application factories and the hooks of the launch description.
std::unique_ptr<vesk_ui::widget::Widget> make_live_app();
std::unique_ptr<vesk_ui::widget::Widget> make_app_from_args(const vesk_ui::launch::LaunchArgs& args);
// The same application object, typed: its window size, then the first preview state the arguments name.
std::unique_ptr<app::ZunoApp> make_zuno_app_from_args(const vesk_ui::launch::LaunchArgs& args);
void register_actions_hook(vesk_ui::app::App& app);

// What the application's fetch worker is started with: this program's catalogue back ends (yt-dlp, the
// internal API client) and the public community services.
api::FetchWorkerSetup fetch_worker_setup();
// What the fetch worker of a run with launch switches is started with: the offline sample back end as its only
// catalogue, and the community services of fetch_worker_setup().
api::FetchWorkerSetup preview_fetch_worker_setup();

// The whole run; returns the process's exit status: 0 success; 1 with "Error: " and the error's debug form on
// standard error; 2 or 3 from a probe that found nothing usable. Standard output is flushed first.
int run(const std::vector<std::string>& args);

}  // namespace zuno::main
