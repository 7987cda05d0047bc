#pragma once
// zuno::sync::SyncTransport: how the device-sync worker reaches devices. The worker owns its transport and
// calls it from its own thread only; every operation may block that thread for as long as the transport's own
// time-outs allow. The transport keeps the routes of known devices (a PeerDescriptor, plus a one-time pairing
// code while pairing) under their peer id, the device's static public key in standard padded base64.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/sync/device_key.h"
#include "src/sync/records.h"
#include "src/sync/sync_error.h"

namespace zuno::sync {

class SyncTransport {
 public:
  SyncTransport() = default;
  SyncTransport(const SyncTransport&) = delete;
  SyncTransport& operator=(const SyncTransport&) = delete;
  virtual ~SyncTransport() = default;

  // A fixed text naming the transport and its protocol.
  virtual std::string name() const = 0;

  // Whether the transport can reach devices at all.
  virtual bool is_available() const = 0;

  // Decodes the pairing invite, connects to the device it describes, authenticates it and waits for the
  // device's authorization; on success enters the device's route (without pairing code) under its peer id and
  // answers that id. The invite is a secret: the caller keeps and wipes it, and the transport must not keep a
  // copy past the call, log it or put any part of it into an error text. Nothing is entered on failure.
  virtual SyncResult<std::string> accept_invite(std::string_view invite) = 0;

  // Sends the snapshot's subscriptions (nothing else) to the device with that peer id.
  virtual SyncResult<void> push_subscriptions(std::string_view peer_id, const SyncSnapshot& snapshot) = 0;

  // Collects the subscriptions (channel URLs) and watch history (video URLs) the device sends; settings stay
  // absent.
  virtual SyncResult<SyncSnapshot> pull(std::string_view peer_id) = 0;

  // Enters a stored route under its public_key, replacing an earlier one. A route outside the invite bounds is
  // PeerStore "stored peer connection metadata is invalid" and changes nothing.
  virtual SyncResult<void> register_peer(const PeerDescriptor& descriptor) = 0;

  // Removes the route of that peer id, if any.
  virtual void forget_peer(std::string_view peer_id) = 0;

  // A copy of the route of that peer id, without pairing code.
  virtual std::optional<PeerDescriptor> peer_route(std::string_view peer_id) const = 0;
};

}  // namespace zuno::sync
