/*
 * Turns the secret broker's bytes into device key material by hashing them after the label, then
 * turns that material into the Curve25519 key pair. Both steps refuse inputs of the wrong length
 * and report a crypto library that cannot start.
 */
#include "src/sync/device_key.h"

#include <sodium.h>

#include "src/sync/invite.h"

namespace zuno::sync {

namespace {

constexpr std::string_view LABEL_TEXT = "zuno.grayjay-sync.device-key.v001";
// Stops the build unless the 33 characters and the trailing zero fill the 34 label bytes exactly.
static_assert(LABEL_TEXT.size() + 1 == DEVICE_KEY_LABEL_BYTES);

constexpr std::array<unsigned char, DEVICE_KEY_LABEL_BYTES> make_label() {
  std::array<unsigned char, DEVICE_KEY_LABEL_BYTES> label{};
  for (std::size_t i = 0; i < LABEL_TEXT.size(); ++i) label[i] = static_cast<unsigned char>(LABEL_TEXT[i]);
  label[LABEL_TEXT.size()] = 0;
  return label;
}

}  // namespace

// make_label is constexpr, so this is constant-initialized: no other static initializer can see
// the label unset.
const std::array<unsigned char, DEVICE_KEY_LABEL_BYTES> DEVICE_KEY_LABEL = make_label();

std::string DeviceKeyPair::public_key_text() const { return encode_base64(public_key); }

SyncResult<SecretBytes> derive_device_key_material(std::span<const unsigned char> secret) {
  if (secret.size() < MIN_DEVICE_SECRET_BYTES) {
    return sync_fail(SyncError::device_key("host secret broker returned insufficient key material"));
  }
  // sodium_init returns 1 when the library is already started and -1 only on failure, so calling
  // it on every derivation does no harm.
  if (sodium_init() < 0) return sync_fail(SyncError::device_key("SHA-256 is unavailable"));
  SecretBytes material(crypto_hash_sha256_BYTES);
  // The hash state holds secret-derived bytes: wipe it whatever happens.
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  // The label goes first, then the secret. The hash covers all 34 label bytes, the zero included,
  // so changing that order or dropping the zero changes the key of every device.
  crypto_hash_sha256_update(&state, DEVICE_KEY_LABEL.data(), DEVICE_KEY_LABEL.size());
  crypto_hash_sha256_update(&state, secret.data(), secret.size());
  crypto_hash_sha256_final(&state, material.data());
  wipe_bytes(&state, sizeof state);
  return material;
}

SyncResult<DeviceKeyPair> derive_device_keypair(std::span<const unsigned char> material) {
  if (material.size() != DEVICE_KEY_BYTES) {
    return sync_fail(SyncError::device_key("device key material has an invalid length"));
  }
  if (sodium_init() < 0) return sync_fail(SyncError::device_key("Curve25519 is unavailable"));
  DeviceKeyPair keys;
  keys.private_key = SecretBytes(material);
  // Clamping happens inside the scalar multiplication, as X25519 defines it; the stored key stays the material.
  if (crypto_scalarmult_curve25519_base(keys.public_key.data(), keys.private_key.data()) != 0) {
    return sync_fail(SyncError::device_key("Curve25519 is unavailable"));
  }
  return keys;
}

}  // namespace zuno::sync
