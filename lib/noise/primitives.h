#pragma once
// The cryptographic functions of the one Noise cipher suite this library speaks, 25519 with ChaChaPoly and
// BLAKE2b, on libsodium: Diffie-Hellman, the 64-byte hash, HMAC over it with BLAKE2b's 128-byte block, and
// HKDF from that HMAC. Keys that are secret live in `SecretKey`, which wipes itself.
//
// Free functions only; they hold no state and may be called from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "lib/base/result.h"

namespace zuno::noise {

inline constexpr std::size_t DH_LEN = 32;
inline constexpr std::size_t HASH_LEN = 64;
inline constexpr std::size_t BLOCK_LEN = 128;
inline constexpr std::size_t KEY_LEN = 32;
inline constexpr std::size_t TAG_LEN = 16;
// No Noise message, handshake or transport, is longer than this.
inline constexpr std::size_t MAX_MESSAGE_LEN = 65535;

using PublicKey = std::array<std::uint8_t, DH_LEN>;
using Hash = std::array<std::uint8_t, HASH_LEN>;

// A fixed-size secret (a private key, a cipher key, a chaining key) that is wiped when it is released or
// overwritten.
template <std::size_t N>
class SecretArray {
 public:
  SecretArray() { m_bytes.fill(0); }
  explicit SecretArray(std::span<const std::uint8_t, N> bytes) { assign(bytes); }
  SecretArray(const SecretArray& other) : m_bytes(other.m_bytes) {}
  SecretArray& operator=(const SecretArray& other) {
    m_bytes = other.m_bytes;
    return *this;
  }
  ~SecretArray() { wipe(); }

  void assign(std::span<const std::uint8_t, N> bytes) {
    for (std::size_t i = 0; i < N; ++i) m_bytes[i] = bytes[i];
  }
  void wipe();

  std::uint8_t* data() { return m_bytes.data(); }
  const std::uint8_t* data() const { return m_bytes.data(); }
  static constexpr std::size_t size() { return N; }
  std::span<const std::uint8_t, N> view() const { return std::span<const std::uint8_t, N>(m_bytes); }
  std::span<std::uint8_t, N> span() { return std::span<std::uint8_t, N>(m_bytes); }

 private:
  std::array<std::uint8_t, N> m_bytes;
};

using SecretKey = SecretArray<KEY_LEN>;
using ChainingKey = SecretArray<HASH_LEN>;

void wipe_memory(void* data, std::size_t size);

template <std::size_t N>
void SecretArray<N>::wipe() {
  wipe_memory(m_bytes.data(), N);
}

struct KeyPair {
  SecretKey private_key;
  PublicKey public_key{};
};

// Initialises libsodium once; every entry point of this library calls it first.
Result<void> ensure_sodium();

// A fresh random key pair.
Result<KeyPair> generate_keypair();
// The key pair whose private key is `private_key` (its public key is derived).
Result<KeyPair> keypair_from_private(std::span<const std::uint8_t, DH_LEN> private_key);

// X25519. A result of all zeros (the peer sent a small-order point) is refused.
Result<SecretKey> dh(const SecretKey& private_key, std::span<const std::uint8_t, DH_LEN> public_key);

Hash hash(std::span<const std::uint8_t> data);
Hash hash2(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second);
// HMAC-BLAKE2b: the key is zero-padded to the 128-byte block (hashed first when longer).
ChainingKey hmac(std::span<const std::uint8_t> key, std::span<const std::uint8_t> first,
                 std::span<const std::uint8_t> second = {});

// HKDF with two and three outputs, each HASH_LEN bytes.
struct HkdfOutput {
  ChainingKey first;
  ChainingKey second;
  ChainingKey third;
};
HkdfOutput hkdf(std::span<const std::uint8_t> chaining_key, std::span<const std::uint8_t> input_key_material,
                int outputs);

}  // namespace zuno::noise
