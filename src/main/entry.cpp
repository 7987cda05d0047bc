#include "src/main/entry.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "lib/base/log.h"
#include "platform/vesk_ui/app.h"
#include "platform/vesk_ui/widget.h"
#include "src/actions/action_registration.h"
#include "src/api/fetch_worker.h"
#include "src/backend/live/live_backend.h"
#include "src/backend/ytdlp/ytdlp_backend.h"
#include "src/main/command_line.h"
#include "src/main/diagnostic_services.h"
#include "src/main/mode_outcome.h"
#include "src/main/modes.h"

namespace zuno::main {

namespace {

// Standard output is flushed before anything else, so that a mode's findings precede the error or the end of
// the process.
int finish(const ModeOutcome& outcome) {
  std::cout.flush();
  if (outcome.has_value()) return *outcome;
  std::cerr << "Error: " << outcome.error().debug() << '\n';
  return EXIT_ERROR;
}

// Stands where the application object will be: a widget that shows nothing. The launcher never asks for it
// while it cannot open a window.
class PendingApp final : public vesk_ui::widget::Widget {
 public:
  std::string_view type_name() const override { return "zuno::main::PendingApp"; }
  vesk_ui::widget::NodeId build_layout(vesk_ui::widget::WidgetLayoutTree& tree,
                                       const vesk_ui::widget::BuildContext&) override {
    vesk_ui::widget::NodeId node = tree.new_node(zuno::layout::Style{});
    tree.register_widget(node, *this);
    return node;
  }
  void apply_layout(const vesk_ui::widget::WidgetLayoutTree& tree, vesk_ui::widget::NodeId node,
                    vesk_ui::Point origin) override {
    const auto* layout = tree.layout(node);
    if (layout == nullptr) return;
    m_bounds = vesk_ui::widget::WidgetLayoutTree::border_box(*layout, origin);
  }
  vesk_ui::Rect bounds() const override { return m_bounds; }
  void draw(const vesk_ui::widget::DrawContext&) const override {}

 private:
  vesk_ui::Rect m_bounds;
};

}  // namespace

std::unique_ptr<vesk_ui::widget::Widget> make_live_app() { return std::make_unique<PendingApp>(); }

std::unique_ptr<vesk_ui::widget::Widget> make_app_from_args(const vesk_ui::launch::LaunchArgs& args) {
  (void)choose_launch_state(args);
  return std::make_unique<PendingApp>();
}

void register_actions_hook(vesk_ui::app::App& app) { actions::register_action_kind(app.action_registry_mut()); }

vesk_ui::launch::LaunchSpec build_launch_spec() {
  vesk_ui::launch::LaunchSpec spec;
  spec.app_id = std::string(APP_ID);
  spec.bool_switches = {"--narrow", "--palette", "--play-demo", "--empty", "--loading", "--device-sync"};
  spec.value_switches = {"--route", "--palette-query"};
  spec.make_app = make_live_app;
  spec.make_app_from_args = make_app_from_args;
  spec.register_actions = register_actions_hook;
  spec.initial_window_size = initial_window_size;
  spec.constant_hook = [] { return 1u; };
  spec.persist_open = &vesk_ui::persist::open;
  spec.flags = {1, 0, 1, 1};
  return spec;
}

int run(const std::vector<std::string>& args) {
  log::init();
  // The fetch worker picks its primary back end from these when it starts: yt-dlp when it answers, else the
  // internal API client.
  api::install_catalog_backends(&backend::ytdlp::make_ytdlp_backend, &backend::live::make_live_backend);
  Mode mode = select_mode(args);
  if (std::holds_alternative<LaunchMode>(mode)) {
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
