#pragma once
// vesk_ui::app::App: the platform's application object, which the launcher owns for the whole run.
// Implements: the action registry, handed to the application's action-registration hook.
// Leaves out: windows, the event loop and persistence (they come with the window system).
//
// Threading: lives on the UI thread.

#include "platform/vesk_actions/action_registry.h"

namespace vesk_ui::app {

class App {
 public:
  App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The registry of action decoders; the registration hook installs the application's kinds here.
  vesk_actions::ActionRegistry& action_registry_mut();
  const vesk_actions::ActionRegistry& action_registry() const;

 private:
  vesk_actions::ActionRegistry m_action_registry;
};

}  // namespace vesk_ui::app
