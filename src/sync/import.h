#pragma once
// The glue that imports what paired devices sent: each action the application builds from a pulled snapshot
// (set-subscription and settings actions) is dispatched into the shared library document under the source
// label "Zuno device sync import", through a host of its own so that an import never becomes the application's
// last interface action. A refused action is logged and dropped; the import goes on with the next one.
//
// UI thread.

#include <string_view>

#include "lib/crdt/document.h"
#include "src/actions/zuno_action.h"

namespace zuno::sync {

inline constexpr std::string_view IMPORT_LOG_TARGET = "zuno::app";
inline constexpr std::string_view IMPORT_REFUSED_MESSAGE = "refused a pulled Zuno device-sync action";

// Dispatches the action typed under "zuno.action"; sets `changed` on success. A refusal logs the warning
// "refused a pulled Zuno device-sync action" with the field error (the refusal's display text) under
// "zuno::app" and leaves `changed` as it was.
void import_pulled_action(crdt::Document& document, std::string_view app_id, const actions::ZunoAction& action,
                          bool& changed);

}  // namespace zuno::sync
