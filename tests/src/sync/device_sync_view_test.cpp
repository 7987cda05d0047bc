/*
 * Checks that device_sync_view turns a SyncStatusEvent into what the resource tree shows. The
 * unavailable flag follows the phase, and the message passes through unchanged. Revoked peers are
 * dropped from the device list. has_active_peer is true in the row with an approved, unrevoked
 * peer and false in every other row. Each row builds a status from its phase and peers, then
 * compares the device ids and approval flags in order.
 */
#include "src/sync/device_sync_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuno::sync {
namespace {

// Names the peer after its id. Only a revoked peer gets a fixed revocation timestamp; the others
// keep revoked_at empty.
PeerRecord peer(std::string id, bool pending, bool revoked) {
  PeerRecord p;
  p.id = id;
  p.name = "Device " + id;
  p.pending_approval = pending;
  if (revoked) p.revoked_at = 1700000000;
  return p;
}

// The resource tree shows what the status says: availability and its reason, whether sync can run, and every
// device that is not revoked with its approval state.
TEST(DeviceSyncView, ShowsAvailabilityApprovalAndTheDevicesNotRevoked) {
  struct Row {
    const char* name;
    SyncPhase phase;
    std::vector<PeerRecord> peers;
    bool unavailable;
    bool has_active_peer;
    std::vector<std::string> device_ids;
    std::vector<bool> approved;
  };
  const std::vector<Row> rows = {
      {"unavailable", SyncPhase::Unavailable, {}, true, false, {}, {}},
      {"pending only", SyncPhase::Ready, {peer("B", true, false)}, false, false, {"B"}, {false}},
      {"revoked hidden, approved can sync",
       SyncPhase::Ready,
       {peer("C", false, true), peer("A", false, false), peer("B", true, false)},
       false,
       true,
       {"A", "B"},
       {true, false}},
      {"revoked only", SyncPhase::Ready, {peer("C", false, true)}, false, false, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SyncStatusEvent status;
    status.phase = row.phase;
    status.message = "why";
    status.peers = row.peers;
    const actions::DeviceSyncView view = device_sync_view(status);
    EXPECT_EQ(view.unavailable, row.unavailable);
    EXPECT_EQ(view.message, "why");
    EXPECT_EQ(view.has_active_peer, row.has_active_peer);
    std::vector<std::string> ids;
    std::vector<bool> approved;
    for (const actions::DeviceSyncView::Device& d : view.devices) {
      ids.push_back(d.id);
      approved.push_back(d.approved);
      EXPECT_EQ(d.name, "Device " + d.id);
      EXPECT_EQ(d.pending_approval, !d.approved);
    }
    // Devices keep the input order once revoked peers are removed, so C, A, B gives A, B.
    EXPECT_EQ(ids, row.device_ids);
    EXPECT_EQ(approved, row.approved);
  }
}

}  // namespace
}  // namespace zuno::sync
