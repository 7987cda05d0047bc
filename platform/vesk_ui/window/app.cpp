/*
 * Hands out the application's action registry, mutable for registration hooks and read-only
 * otherwise.
 */
#include "platform/vesk_ui/window/app.h"

namespace vesk_ui::app {

vesk_actions::ActionRegistry& App::action_registry_mut() { return m_action_registry; }

const vesk_actions::ActionRegistry& App::action_registry() const { return m_action_registry; }

}  // namespace vesk_ui::app
