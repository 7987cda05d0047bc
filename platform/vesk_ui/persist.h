#pragma once
// vesk_ui::persist: where the launcher keeps the shared library document between runs.
// Implements: the opener's signature, so that a launch description can name it.
// Leaves out: the store itself; until the window system lands, opening reports that no store is built.

#include <memory>
#include <string_view>

#include "lib/base/result.h"

namespace vesk_ui::persist {

class Store;

// Opens the persistent store of the application `app_id`. Called by the launcher only.
zuno::Result<std::shared_ptr<Store>> open(std::string_view app_id);

}  // namespace vesk_ui::persist
