#pragma once
// Noise's CipherState for ChaChaPoly: a 32-byte key and a 64-bit nonce that counts every message. The nonce is
// never sent: both ends count, so a frame that is dropped, replayed or reordered fails its tag. The value
// 2^64-1 is reserved and refused, and no message is longer than 65,535 bytes.
//
// A TransportState is the pair of CipherStates that a finished handshake leaves: one for each direction.
// Neither type is shared between threads; the owner of a connection owns its states.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/base/result.h"
#include "lib/noise/primitives.h"

namespace zuno::noise {

class CipherState {
 public:
  CipherState() = default;
  explicit CipherState(std::span<const std::uint8_t, KEY_LEN> key) { initialize_key(key); }

  void initialize_key(std::span<const std::uint8_t, KEY_LEN> key);
  bool has_key() const { return m_has_key; }
  std::uint64_t nonce() const { return m_nonce; }
  // Noise's SetNonce, for callers that must resume a count.
  void set_nonce(std::uint64_t nonce) { m_nonce = nonce; }

  // Writes the ciphertext (plaintext plus the 16-byte tag) into `out`, which must hold it, and answers its
  // length. Without a key the plaintext is copied unchanged, as the handshake requires.
  Result<std::size_t> encrypt_with_ad(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext,
                                      std::span<std::uint8_t> out);
  // Writes the plaintext into `out` and answers its length. A failed tag leaves the nonce where it was.
  Result<std::size_t> decrypt_with_ad(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> ciphertext,
                                      std::span<std::uint8_t> out);

  Result<std::vector<std::uint8_t>> encrypt(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext);
  Result<std::vector<std::uint8_t>> decrypt(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> ciphertext);

 private:
  SecretKey m_key;
  std::uint64_t m_nonce = 0;
  bool m_has_key = false;
};

class TransportState {
 public:
  TransportState(CipherState send, CipherState receive) : m_send(std::move(send)), m_receive(std::move(receive)) {}

  // The largest plaintext one transport message carries.
  static constexpr std::size_t MAX_PLAINTEXT_LEN = MAX_MESSAGE_LEN - TAG_LEN;

  Result<std::size_t> encrypt(std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out) {
    return m_send.encrypt_with_ad({}, plaintext, out);
  }
  Result<std::size_t> decrypt(std::span<const std::uint8_t> ciphertext, std::span<std::uint8_t> out) {
    return m_receive.decrypt_with_ad({}, ciphertext, out);
  }
  Result<std::vector<std::uint8_t>> encrypt(std::span<const std::uint8_t> plaintext) {
    return m_send.encrypt({}, plaintext);
  }
  Result<std::vector<std::uint8_t>> decrypt(std::span<const std::uint8_t> ciphertext) {
    return m_receive.decrypt({}, ciphertext);
  }

  CipherState& send_state() { return m_send; }
  CipherState& receive_state() { return m_receive; }

 private:
  CipherState m_send;
  CipherState m_receive;
};

}  // namespace zuno::noise
