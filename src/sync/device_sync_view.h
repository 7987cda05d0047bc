#pragma once
// device_sync_view: the sync service's newest status as the action resource tree shows it (whether sync is
// available, whether a device is approved, and the devices that are not revoked).

#include "src/actions/resource_tree.h"
#include "src/sync/records.h"

namespace zuno::sync {

actions::DeviceSyncView device_sync_view(const SyncStatusEvent& status);

}  // namespace zuno::sync
