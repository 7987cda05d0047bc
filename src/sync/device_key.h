#pragma once
// The device's static Curve25519 key pair, derived anew on every start from the desktop secret broker's bytes:
// private key = SHA-256(DEVICE_KEY_LABEL || secret), public key = its Curve25519 public key. The private key is
// never stored; every buffer that held the secret or the key material is wiped before it is released.
//
// Pure functions; any thread.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "lib/base/secret.h"
#include "src/sync/sync_error.h"

namespace zuno::sync {

// The domain-separation label hashed before the secret: 33 printable ASCII characters ending in a version
// suffix, then one zero byte. It decides the device's identity on every paired device: never change it.
inline constexpr std::size_t DEVICE_KEY_LABEL_BYTES = 34;
extern const std::array<unsigned char, DEVICE_KEY_LABEL_BYTES> DEVICE_KEY_LABEL;

// A secret shorter than this gives no device key.
inline constexpr std::size_t MIN_DEVICE_SECRET_BYTES = 16;
inline constexpr std::size_t DEVICE_KEY_BYTES = 32;

struct DeviceKeyPair {
  // The static private key (32 bytes), wiped on release.
  SecretBytes private_key;
  std::array<unsigned char, DEVICE_KEY_BYTES> public_key{};

  // The public key in standard padded base64 (44 characters): the device key text shown to users and peers.
  std::string public_key_text() const;
};

// SHA-256 over the label and the secret. DeviceKey "host secret broker returned insufficient key material" when
// the secret holds fewer than 16 bytes.
SyncResult<SecretBytes> derive_device_key_material(std::span<const unsigned char> secret);

// The key pair of the material. DeviceKey "device key material has an invalid length" unless it holds 32
// bytes; DeviceKey "Curve25519 is unavailable" when the crypto library cannot start or refuses the key.
SyncResult<DeviceKeyPair> derive_device_keypair(std::span<const unsigned char> material);

}  // namespace zuno::sync
