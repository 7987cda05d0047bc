/*
 * Copies the phase, message and peers of one status event into the view, and leaves revoked peers
 * out of the device list.
 */
#include "src/sync/device_sync_view.h"

namespace zuno::sync {

actions::DeviceSyncView device_sync_view(const SyncStatusEvent& status) {
  actions::DeviceSyncView view;
  view.unavailable = status.phase == SyncPhase::Unavailable;
  view.message = status.message;
  // This is given the whole peer list, revoked entries included.
  view.has_active_peer = has_active_peer(status.peers);
  for (const PeerRecord& peer : status.peers) {
    if (peer.revoked_at.has_value()) continue;
    view.devices.push_back({peer.id, peer.name, peer.is_approved(), peer.pending_approval});
  }
  return view;
}

}  // namespace zuno::sync
