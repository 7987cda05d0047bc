#pragma once
// The first steps on a new device-sync connection, before any packet: the protocol version exchange and the
// Noise handshake (IK, with the pairing code in a one-way N message when pairing), and the authorization
// notice this device sends once the connection is encrypted.
//
// Used by GrayjayTransport on the device-sync worker thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/base/secret.h"
#include "lib/noise/cipher_state.h"
#include "lib/noise/primitives.h"
#include "src/sync/sync_error.h"
#include "src/sync/transport/socket.h"

namespace zuno::sync::transport {

class PeerConnection;

inline constexpr std::string_view IK_PROTOCOL = "Noise_IK_25519_ChaChaPoly_BLAKE2b";
inline constexpr std::string_view N_PROTOCOL = "Noise_N_25519_ChaChaPoly_BLAKE2b";
inline constexpr std::size_t HANDSHAKE_BUFFER_BYTES = 512;
inline constexpr std::size_t MAX_HANDSHAKE_RESPONSE = 65535;

// Writes our version (5), reads the peer's; below 4 is "peer protocol version {} < minimum {}".
SyncResult<std::int32_t> exchange_protocol_version(Socket& socket, std::chrono::milliseconds io_timeout);

struct HandshakeOutcome {
  noise::TransportState transport;
  // The key the responder proved, in standard base64: the peer id.
  std::string remote_key;
};

// Runs the initiator's side against the device whose static key is `expected_key` (base64, any accepted
// alphabet). The responder proves that key through the tag of its reply; a reply under any other key fails.
SyncResult<HandshakeOutcome> run_handshake(Socket& socket, const noise::KeyPair& local, std::string_view expected_key,
                                           const SecretText* pairing_code, std::chrono::milliseconds io_timeout);

// Notify/authorized with a fresh connection id (a version 4 UUID) and the device name, cut to 64 bytes at a
// character boundary.
SyncResult<void> send_authorization(PeerConnection& connection, std::string_view device_name);

}  // namespace zuno::sync::transport
