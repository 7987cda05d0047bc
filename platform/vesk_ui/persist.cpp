/*
 * Opening always fails with a message, so no store is returned.
 */
#include "platform/vesk_ui/persist.h"

namespace vesk_ui::persist {

zuno::Result<std::shared_ptr<Store>> open(std::string_view) {
  return zuno::fail("The persistent store is not built yet.");
}

}  // namespace vesk_ui::persist
