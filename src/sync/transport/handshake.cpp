/*
 * Opens a device-sync connection over an already connected socket. exchange_protocol_version swaps
 * four-byte little-endian versions. run_handshake sends one request holding an optional N message
 * with the pairing code and the first IK message, then reads the length-prefixed reply and turns
 * the IK state into a transport state. send_authorization sends the first encrypted packet; it
 * needs a PeerConnection, which holds the transport state that run_handshake produces. Noise
 * failures become transport errors prefixed with "noise: ".
 */
#include "src/sync/transport/handshake.h"

#include <uuid/uuid.h>

#include <vector>

#include "lib/noise/handshake_state.h"
#include "src/sync/invite.h"
#include "src/sync/transport/grayjay_transport.h"
#include "src/sync/transport/packet.h"
#include "src/sync/transport/peer_connection.h"

namespace zuno::sync::transport {

namespace {

SyncError noise_error(const Error& error) { return SyncError::transport("noise: " + error.message()); }

// Any end other than a full read is returned as the socket's own error, whether the peer closed or
// the time-out passed. The deadline covers the whole read, not each chunk.
SyncResult<void> read_all(Socket& socket, std::span<std::uint8_t> out, std::chrono::milliseconds io_timeout) {
  Socket::ReadResult read = socket.read_exact(out, Clock::now() + io_timeout);
  if (read.end != Socket::ReadEnd::Complete) return sync_fail(read.error);
  return {};
}

// Views the text's bytes in place, without copying, for Noise calls that take byte spans.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The one-way N message that carries the pairing code to the device's static key; empty without a code.
SyncResult<std::vector<std::uint8_t>> pairing_message(const noise::PublicKey& remote, const SecretText* code) {
  // Without a code this returns an empty message, which run_handshake writes as a zero pairing
  // length.
  if (code == nullptr) return std::vector<std::uint8_t>();
  // N uses only the device's static key and no key of our own, so only the holder of that key's
  // private half can read the code.
  noise::HandshakeConfig config{N_PROTOCOL, noise::Role::Initiator, {}, std::nullopt, remote};
  auto state = noise::HandshakeState::create(config);
  if (!state.has_value()) return sync_fail(noise_error(state.error()));
  auto message = state->write_message(bytes_of(code->view()));
  if (!message.has_value()) return sync_fail(noise_error(message.error()));
  if (message->size() > HANDSHAKE_BUFFER_BYTES)
    return sync_fail(SyncError::transport("Noise produced an invalid handshake length"));
  return std::move(*message);
}

}  // namespace

SyncResult<std::int32_t> exchange_protocol_version(Socket& socket, std::chrono::milliseconds io_timeout) {
  std::vector<std::uint8_t> ours;
  // Our version goes out first as four little-endian bytes: 05 00 00 00.
  put_u32_le(ours, static_cast<std::uint32_t>(LOCAL_PROTOCOL_VERSION));
  ZUNO_TRY(socket.write_all(ours, Clock::now() + io_timeout));
  std::uint8_t theirs[4];
  ZUNO_TRY(read_all(socket, theirs, io_timeout));
  // Bytes 04 00 00 00 give 4 and pass. A reply with the top bit set turns negative after the cast
  // and so fails the minimum check.
  const auto version = static_cast<std::int32_t>(get_u32_le(theirs));
  if (version < MINIMUM_PEER_PROTOCOL_VERSION) {
    return sync_fail(SyncError::transport("peer protocol version " + std::to_string(version) + " < minimum " +
                                          std::to_string(MINIMUM_PEER_PROTOCOL_VERSION)));
  }
  return version;
}

SyncResult<HandshakeOutcome> run_handshake(Socket& socket, const noise::KeyPair& local, std::string_view expected_key,
                                           const SecretText* pairing_code, std::chrono::milliseconds io_timeout) {
  // The invite key must decode to exactly DH_LEN bytes to fill the public key. Any other size is a
  // pairing error, not a transport error.
  const SecretBytes expected_bytes = ZUNO_TRY(decode_invite_base64(expected_key));
  if (expected_bytes.size() != noise::DH_LEN)
    return sync_fail(SyncError::pairing("pairing metadata is malformed or exceeds its bounds"));
  noise::PublicKey expected{};
  std::copy(expected_bytes.view().begin(), expected_bytes.view().end(), expected.begin());

  // IK gives Noise our static key pair and the expected remote key up front, so the first message
  // already encrypts our identity to that key.
  noise::HandshakeConfig config{IK_PROTOCOL, noise::Role::Initiator, {}, local, expected};
  auto ik = noise::HandshakeState::create(config);
  if (!ik.has_value()) return sync_fail(noise_error(ik.error()));
  std::vector<std::uint8_t> pairing = ZUNO_TRY(pairing_message(expected, pairing_code));
  // The first IK message carries an empty payload.
  auto first = ik->write_message({});
  if (!first.has_value()) return sync_fail(noise_error(first.error()));
  if (first->size() > HANDSHAKE_BUFFER_BYTES)
    return sync_fail(SyncError::transport("Noise produced an invalid handshake length"));

  std::vector<std::uint8_t> request;
  // The request holds, in order: the length of the rest (8 plus both messages), a u32 always
  // written as zero, the pairing length, the pairing message and the IK message. With no code and
  // a 96-byte IK message, the first field is 104.
  put_u32_le(request, static_cast<std::uint32_t>(8 + pairing.size() + first->size()));
  put_u32_le(request, 0);
  put_u32_le(request, static_cast<std::uint32_t>(pairing.size()));
  request.insert(request.end(), pairing.begin(), pairing.end());
  request.insert(request.end(), first->begin(), first->end());
  // Wipes the local copy of the pairing message once it has been appended to the request.
  wipe_bytes(pairing.data(), pairing.size());
  ZUNO_TRY(socket.write_all(request, Clock::now() + io_timeout));

  std::uint8_t length_bytes[4];
  ZUNO_TRY(read_all(socket, length_bytes, io_timeout));
  const std::uint32_t length = get_u32_le(length_bytes);
  // The length is bounded before the buffer is allocated, so a wrong length field cannot make the
  // buffer larger than MAX_HANDSHAKE_RESPONSE bytes.
  if (length > MAX_HANDSHAKE_RESPONSE)
    return sync_fail(SyncError::transport("handshake response too large: " + std::to_string(length)));
  std::vector<std::uint8_t> response(length);
  ZUNO_TRY(read_all(socket, response, io_timeout));
  // The reply's tag is the responder's proof that it holds the private key of `expected`; a failure here is
  // how a device with another static key shows itself.
  auto payload = ik->read_message(response);
  if (!payload.has_value()) return sync_fail(noise_error(payload.error()));

  const auto& presented = ik->remote_static();
  if (!presented.has_value()) return sync_fail(SyncError::transport("peer did not present a static key"));
  // Both keys are compared as standard base64. An expected key written in another accepted
  // alphabet still matches, and the returned peer id is always in the standard form.
  const std::string presented_text = encode_base64(*presented);
  if (presented_text != encode_base64(expected)) {
    return sync_fail(
        SyncError::pairing("peer key mismatch: expected " + std::string(expected_key) + ", got " + presented_text));
  }
  // into_transport consumes the handshake state, so ik must not be used after this.
  auto transport = std::move(*ik).into_transport();
  if (!transport.has_value()) return sync_fail(noise_error(transport.error()));
  return HandshakeOutcome{std::move(*transport), presented_text};
}

SyncResult<void> send_authorization(PeerConnection& connection, std::string_view device_name) {
  uuid_t id;
  // A fresh random id is made for every authorization. uuid_unparse_lower writes 36 characters
  // plus a terminating zero, hence the 37-byte buffer.
  uuid_generate_random(id);
  char id_text[37];
  uuid_unparse_lower(id, id_text);
  const std::string_view name = cut_utf8(device_name, MAX_DEVICE_NAME_BYTES);
  std::vector<std::uint8_t> payload;
  payload.reserve(2 + 36 + name.size());
  // The payload is the id length (36), the id text, the name length and the name. For the name
  // "Phone" that is 1 + 36 + 1 + 5 = 43 bytes. The name fits in a length byte because it was cut
  // to 64 bytes first.
  payload.push_back(36);
  payload.insert(payload.end(), id_text, id_text + 36);
  payload.push_back(static_cast<std::uint8_t>(name.size()));
  payload.insert(payload.end(), name.begin(), name.end());
  // Sent uncompressed as a Notify packet; send_packet compresses only Data.
  return connection.send_packet(SyncOpcode::Notify, NOTIFY_AUTHORIZED, payload, false);
}

}  // namespace zuno::sync::transport
