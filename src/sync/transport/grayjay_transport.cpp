/*
 * Implements SyncTransport over sockets. accept_invite, pull and push_subscriptions each open a
 * fresh connection through connect_peer, which tries the route's addresses, exchanges protocol
 * versions, runs the handshake with the device key and then waits for authorization. Routes live
 * in m_routes under the peer id. accept_invite enters one only after that whole sequence succeeds,
 * and register_peer only after the metadata check. pull sends a state exchange and collects
 * records until a deadline, while push_subscriptions sends one subscriptions package and finishes
 * the connection.
 */
#include "src/sync/transport/grayjay_transport.h"

#include "lib/base/log.h"
#include "src/sync/invite.h"
#include "src/sync/transport/handshake.h"
#include "src/sync/transport/peer_connection.h"
#include "src/sync/transport/sync_records.h"

namespace zuno::sync::transport {

namespace {

// Both helpers reinterpret the bytes without copying, so the view is valid only while its source
// lives.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view text_of(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

GrayjayTransport::GrayjayTransport(DeviceKeyPair keys, std::string device_name, GrayjayTimeouts timeouts)
    : m_keys(std::move(keys)), m_device_name(std::move(device_name)), m_timeouts(timeouts) {}

GrayjayTransport::~GrayjayTransport() = default;

std::string GrayjayTransport::name() const { return "grayjay-sync (Noise IK over TCP 12315)"; }

SyncResult<void> GrayjayTransport::register_peer(const PeerDescriptor& descriptor) {
  // A route that fails the check leaves m_routes unchanged.
  if (!check_pairing_metadata(descriptor).has_value())
    return sync_fail(SyncError::peer_store("stored peer connection metadata is invalid"));
  // A second registration under the same key replaces the first.
  m_routes.insert_or_assign(descriptor.public_key, descriptor);
  return {};
}

void GrayjayTransport::forget_peer(std::string_view peer_id) {
  // An unknown id is a no-op.
  if (auto it = m_routes.find(peer_id); it != m_routes.end()) m_routes.erase(it);
}

std::optional<PeerDescriptor> GrayjayTransport::peer_route(std::string_view peer_id) const {
  auto it = m_routes.find(peer_id);
  if (it == m_routes.end()) return std::nullopt;
  return it->second;
}

SyncResult<std::string> GrayjayTransport::accept_invite(std::string_view invite) {
  const SyncDeviceInfo info = ZUNO_TRY(decode_invite(invite));
  const PeerDescriptor route = info.descriptor();
  std::unique_ptr<PeerConnection> connection =
      ZUNO_TRY(connect_peer(route, info.pairing_code ? &*info.pairing_code : nullptr));
  // The peer id is the key the handshake reports for the remote, not one read from the invite. The
  // stored route takes that key as public_key so that later connect_route lookups find it.
  std::string peer_id = connection->remote_key;
  // The connection only served to pair. It is finished before the route is stored, and nothing is
  // exchanged on it.
  connection->finish();
  PeerDescriptor stored = route;
  stored.public_key = peer_id;
  m_routes.insert_or_assign(peer_id, std::move(stored));
  return peer_id;
}

SyncResult<std::unique_ptr<PeerConnection>> GrayjayTransport::connect_route(std::string_view peer_id) {
  auto it = m_routes.find(peer_id);
  // A peer that was never paired or registered, or has been forgotten, fails as Pairing with its
  // id in the text.
  if (it == m_routes.end()) return sync_fail(SyncError::pairing("unknown peer " + std::string(peer_id)));
  const PeerDescriptor route = it->second;
  return connect_peer(route, nullptr);
}

SyncResult<std::unique_ptr<PeerConnection>> GrayjayTransport::connect_peer(const PeerDescriptor& route,
                                                                           const SecretText* pairing_code) {
  // The initial value is what an empty address list returns.
  SyncError last = SyncError::transport("no addresses to connect");
  for (const std::string& address : route.addresses) {
    auto socket = Socket::connect(address, route.port, m_timeouts.connect);
    if (!socket.has_value()) {
      // Only failed connects update `last`. If every address fails to connect, the last connect
      // error is returned.
      last = socket.error();
      continue;
    }
    // An invalid socket is skipped without replacing the remembered error.
    if (!socket->valid()) continue;  // the name resolved to nothing
    // From the first connected address on, a failure ends the attempt: later addresses are not tried.
    return open_session(std::move(*socket), route, pairing_code);
  }
  return sync_fail(last);
}

SyncResult<std::unique_ptr<PeerConnection>> GrayjayTransport::open_session(Socket socket, const PeerDescriptor& route,
                                                                           const SecretText* pairing_code) {
  // The version exchange runs before the key is checked, so a wrong-length key is reported only
  // after the device has answered.
  const std::int32_t version = ZUNO_TRY(exchange_protocol_version(socket, m_timeouts.io));
  // The length check has to precede building the fixed-extent span, which reads exactly DH_LEN
  // bytes.
  if (m_keys.private_key.size() != noise::DH_LEN)
    return sync_fail(SyncError::device_key("device key material has an invalid length"));
  auto local = noise::keypair_from_private(
      std::span<const std::uint8_t, noise::DH_LEN>(m_keys.private_key.data(), noise::DH_LEN));
  if (!local.has_value()) return sync_fail(SyncError::device_key("Curve25519 is unavailable"));
  HandshakeOutcome outcome = ZUNO_TRY(run_handshake(socket, *local, route.public_key, pairing_code, m_timeouts.io));
  auto connection = std::make_unique<PeerConnection>(std::move(socket), std::move(outcome.transport), m_timeouts.io);
  connection->remote_key = std::move(outcome.remote_key);
  // The local key text is stored here because pull later puts it into the state exchange.
  connection->local_key = m_keys.public_key_text();
  connection->peer_version = version;
  // If authorization fails, the connection is dropped with the returned error.
  ZUNO_TRY(authorize(*connection));
  return connection;
}

SyncResult<void> GrayjayTransport::authorize(PeerConnection& connection) {
  ZUNO_TRY(send_authorization(connection, m_device_name));
  // The deadline is set once, after the authorization is sent, so Data packets arriving meanwhile
  // do not extend the wait.
  const Deadline deadline = Clock::now() + m_timeouts.authorization;
  // The loop is left only through Authorized, Unauthorized, DeadlineReached or a read error.
  for (;;) {
    const ReceivedPacket packet = ZUNO_TRY(connection.read_packet(deadline));
    switch (packet.kind) {
      case ReceivedPacket::Kind::Authorized: return {};
      case ReceivedPacket::Kind::Unauthorized: return sync_fail(SyncError::pairing("peer refused authorization"));
      case ReceivedPacket::Kind::DeadlineReached:
        return sync_fail(SyncError::transport("timed out waiting for peer authorization"));
      case ReceivedPacket::Kind::Data: break;  // a device may announce its own state first; it waits
    }
  }
}

SyncResult<SyncSnapshot> GrayjayTransport::pull(std::string_view peer_id) {
  std::unique_ptr<PeerConnection> connection = ZUNO_TRY(connect_route(peer_id));
  // The state exchange names this device by the connection's local key.
  auto state = encode_state_exchange(connection->local_key);
  if (!state.has_value()) return sync_fail(SyncError::transport("encode state-exchange: " + state.error()));
  ZUNO_TRY(connection->send_data(RECORD_STATE_EXCHANGE, bytes_of(*state)));
  auto collected = collect(*connection);
  // The connection is finished whatever collect returned, and that result is passed on unchanged.
  connection->finish();
  return collected;
}

// Reads what the device sends until the deadline. A clean end (the deadline, the device going quiet or
// closing between frames) keeps what arrived; any other failure keeps it too once a record arrived, and is
// the pull's failure when nothing did, so that "up to date" is never shown for an exchange that broke.
SyncResult<SyncSnapshot> GrayjayTransport::collect(PeerConnection& connection) {
  SyncSnapshot result;
  // Collecting reuses the authorization time-out as its whole budget.
  const Deadline deadline = Clock::now() + m_timeouts.authorization;
  bool subscriptions_received = false;
  bool received_any = false;
  while (Clock::now() < deadline) {
    auto packet = connection.read_packet(deadline);
    if (!packet.has_value()) {
      // A failed read after any accepted record ends the loop and keeps that record.
      if (received_any || connection.last_failure_was_clean_end()) break;
      return sync_fail(packet.error());
    }
    if (packet->kind == ReceivedPacket::Kind::DeadlineReached) break;
    if (packet->kind == ReceivedPacket::Kind::Data && packet->sub_opcode == RECORD_SUBSCRIPTIONS) {
      auto urls = parse_subscriptions_package(text_of(packet->payload), deadline);
      if (urls.has_value()) {
        result.subscriptions = std::move(*urls);
        subscriptions_received = true;
        received_any = true;
      } else {
        // A subscriptions package that does not parse is only logged. It neither sets received_any
        // nor replaces earlier subscriptions.
        log::warn("zuno::sync", "ignored a subscriptions package that does not parse", {{"error", urls.error()}});
      }
    } else if (packet->kind == ReceivedPacket::Kind::Data && packet->sub_opcode == RECORD_HISTORY) {
      auto urls = parse_history(text_of(packet->payload), deadline);
      // A history that does not parse yields an empty history but still counts as received.
      result.history = urls.has_value() ? std::move(*urls) : std::vector<std::string>();
      received_any = true;
    }
    // Once subscriptions are in, the loop stops when less than 500 ms remain rather than spending
    // a last read up to the deadline.
    if (subscriptions_received && Clock::now() + std::chrono::milliseconds(500) >= deadline) break;
  }
  return result;
}

SyncResult<void> GrayjayTransport::push_subscriptions(std::string_view peer_id, const SyncSnapshot& snapshot) {
  std::unique_ptr<PeerConnection> connection = ZUNO_TRY(connect_route(peer_id));
  // Only the snapshot's subscriptions are sent, stamped with the current time.
  auto package = encode_subscriptions_package(snapshot.subscriptions, unix_now());
  if (!package.has_value()) return sync_fail(SyncError::transport("encode subscriptions: " + package.error()));
  ZUNO_TRY(connection->send_data(RECORD_SUBSCRIPTIONS, bytes_of(*package)));
  // The device may still be sending (its own state, pings): closing with that unread would reset the
  // connection and could lose the push, so the write side is shut first and the rest drained.
  connection->finish();
  return {};
}

}  // namespace zuno::sync::transport
