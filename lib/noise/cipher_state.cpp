/*
 * Implements CipherState over libsodium's IETF ChaCha20-Poly1305 AEAD. Without a key, bytes are
 * copied through unchanged. With a key, each successful call uses the current counter as the nonce
 * and then increments it. The vector-returning encrypt and decrypt size a buffer, call the span
 * versions and trim the buffer to the length written.
 */
#include "lib/noise/cipher_state.h"

#include <sodium.h>

#include <algorithm>
#include <limits>

namespace zuno::noise {

namespace {

// No message is ever sent or read under this counter value: once it is reached, both directions
// refuse further messages.
constexpr std::uint64_t RESERVED_NONCE = std::numeric_limits<std::uint64_t>::max();

// ChaChaPoly's 96-bit nonce: four zero bytes, then the counter in little-endian order.
std::array<std::uint8_t, crypto_aead_chacha20poly1305_IETF_NPUBBYTES> nonce_bytes(std::uint64_t nonce) {
  std::array<std::uint8_t, crypto_aead_chacha20poly1305_IETF_NPUBBYTES> bytes{};
  // Byte 4+i takes bits 8i to 8i+7 of the counter, so a counter of 1 puts a 1 at index 4 and zeros
  // everywhere else.
  for (int i = 0; i < 8; ++i) bytes[4 + i] = static_cast<std::uint8_t>(nonce >> (8 * i));
  return bytes;
}

}  // namespace

void CipherState::initialize_key(std::span<const std::uint8_t, KEY_LEN> key) {
  m_key.assign(key);
  m_nonce = 0;
  m_has_key = true;
}

Result<std::size_t> CipherState::encrypt_with_ad(std::span<const std::uint8_t> ad,
                                                 std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out) {
  // The tag is counted before the limit check, so with a key the largest plaintext accepted is
  // MAX_MESSAGE_LEN minus TAG_LEN.
  const std::size_t length = plaintext.size() + (m_has_key ? TAG_LEN : 0);
  if (length > MAX_MESSAGE_LEN) return fail("message too long");
  if (out.size() < length) return fail("output buffer too small");
  if (!m_has_key) {
    std::copy(plaintext.begin(), plaintext.end(), out.begin());
    return length;
  }
  if (m_nonce == RESERVED_NONCE) return fail("nonce exhausted");
  const auto nonce = nonce_bytes(m_nonce);
  unsigned long long written = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &written, plaintext.data(), plaintext.size(), ad.data(),
                                            ad.size(), nullptr, nonce.data(), m_key.data());
  // The counter advances only after every early return above is passed, so those refusals leave it
  // unchanged.
  ++m_nonce;
  return static_cast<std::size_t>(written);
}

Result<std::size_t> CipherState::decrypt_with_ad(std::span<const std::uint8_t> ad,
                                                 std::span<const std::uint8_t> ciphertext,
                                                 std::span<std::uint8_t> out) {
  if (ciphertext.size() > MAX_MESSAGE_LEN) return fail("message too long");
  if (!m_has_key) {
    if (out.size() < ciphertext.size()) return fail("output buffer too small");
    std::copy(ciphertext.begin(), ciphertext.end(), out.begin());
    return ciphertext.size();
  }
  // Anything shorter than a tag cannot carry one, and that includes an empty message.
  if (ciphertext.size() < TAG_LEN) return fail("decryption failed");
  if (out.size() < ciphertext.size() - TAG_LEN) return fail("output buffer too small");
  if (m_nonce == RESERVED_NONCE) return fail("nonce exhausted");
  const auto nonce = nonce_bytes(m_nonce);
  unsigned long long written = 0;
  if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &written, nullptr, ciphertext.data(), ciphertext.size(),
                                                ad.data(), ad.size(), nonce.data(), m_key.data()) != 0)
    return fail("decryption failed");
  // This is reached only when the tag verifies, so a forged or out-of-order frame does not consume
  // a nonce.
  ++m_nonce;
  return static_cast<std::size_t>(written);
}

Result<std::vector<std::uint8_t>> CipherState::encrypt(std::span<const std::uint8_t> ad,
                                                       std::span<const std::uint8_t> plaintext) {
  std::vector<std::uint8_t> out(plaintext.size() + (m_has_key ? TAG_LEN : 0));
  const std::size_t length = ZUNO_TRY(encrypt_with_ad(ad, plaintext, out));
  out.resize(length);
  return out;
}

Result<std::vector<std::uint8_t>> CipherState::decrypt(std::span<const std::uint8_t> ad,
                                                       std::span<const std::uint8_t> ciphertext) {
  // The buffer is sized to the whole ciphertext, one tag more than the plaintext needs, so the
  // size check in decrypt_with_ad passes. The resize then drops the unused tail.
  std::vector<std::uint8_t> out(ciphertext.size());
  const std::size_t length = ZUNO_TRY(decrypt_with_ad(ad, ciphertext, out));
  out.resize(length);
  return out;
}

}  // namespace zuno::noise
