#pragma once
// Pairing invites: the text a Grayjay device shows to offer pairing, decoded into SyncDeviceInfo. An invite is
// either the JSON object itself or base64 of it (any of four alphabets), usually as the last segment of a link
// such as "grayjay://sync/<payload>".
//
// An invite is a secret (its pairing code lets whoever holds it pair): every buffer these functions fill with
// invite bytes is wiped before it is released, and no error text repeats any part of it.
//
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/secret.h"
#include "src/sync/records.h"
#include "src/sync/sync_error.h"

namespace zuno::sync {

// Bounds of the invite text (after trimming) and of the bytes a base64 invite decodes to.
inline constexpr std::size_t MAX_INVITE_BYTES = 16384;
inline constexpr std::size_t MAX_DECODED_INVITE_BYTES = 16384;
// Bounds of a decoded invite and of a stored route.
inline constexpr std::size_t PEER_KEY_BYTES = 32;
inline constexpr std::size_t MAX_PEER_ADDRESSES = 8;
inline constexpr std::size_t MAX_PEER_ADDRESS_BYTES = 255;
inline constexpr std::size_t MAX_PAIRING_CODE_BYTES = 1024;

// A decoded invite.
struct SyncDeviceInfo {
  // The device's static Curve25519 public key in base64, as the invite wrote it (any accepted alphabet).
  std::string public_key;
  std::vector<std::string> addresses;
  std::int32_t port = 0;
  // The one-time code the device expects during the handshake.
  std::optional<SecretText> pairing_code;

  // The route part: public key, addresses, port.
  PeerDescriptor descriptor() const { return {public_key, addresses, port}; }
};

// Decodes and checks an invite. Errors are Pairing: "pairing invite is empty or too large", "invalid base64
// value", "pairing metadata is malformed or exceeds its bounds", "decoded pairing invite is too large",
// "unrecognized pairing blob: {}".
SyncResult<SyncDeviceInfo> decode_invite(std::string_view invite);

// Trims white space, then decodes standard padded, standard unpadded, URL-safe padded, URL-safe unpadded base64,
// the first that succeeds; non-zero trailing bits are refused. Failure: Pairing "invalid base64 value".
SyncResult<SecretBytes> decode_invite_base64(std::string_view text);

// Standard alphabet with padding: the form of every key text in device sync.
std::string encode_base64(std::span<const unsigned char> bytes);

// The bounds of a decoded invite: the key decodes to 32 bytes (a decoding failure is returned as it is), 1 to 8
// addresses of 1 to 255 bytes, port 1 to 65535, pairing code at most 1,024 bytes and without a NUL. A breach is
// Pairing "pairing metadata is malformed or exceeds its bounds".
SyncResult<void> check_pairing_metadata(const SyncDeviceInfo& info);
// The same bounds for a stored route, which has no pairing code.
SyncResult<void> check_pairing_metadata(const PeerDescriptor& route);

}  // namespace zuno::sync
