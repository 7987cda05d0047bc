/*
 * Dispatches one pulled action through a fresh action host and records in the caller's flag
 * whether it went through.
 */
#include "src/sync/import.h"

#include "lib/base/log.h"
#include "platform/vesk_ui/action_host.h"
#include "src/actions/action_registration.h"

namespace zuno::sync {

void import_pulled_action(crdt::Document& document, std::string_view app_id, const actions::ZunoAction& action,
                          bool& changed) {
  // A host built for this one call and dropped on return, logging under the import target.
  vesk_ui::ActionHost host{std::string(IMPORT_LOG_TARGET)};
  auto dispatched = actions::dispatch_imported_action(host, document, app_id, action);
  if (dispatched.has_value()) {
    changed = true;
    return;
  }
  log::warn(IMPORT_LOG_TARGET, IMPORT_REFUSED_MESSAGE, {{"error", dispatched.error().display()}});
}

}  // namespace zuno::sync
