/*
 * Implements the Noise primitives on libsodium. Every function that draws randomness or does
 * X25519 first calls ensure_sodium(); the BLAKE2b functions do not. hash() and hash2() stream
 * their inputs into one unkeyed 64-byte BLAKE2b state, hmac() builds HMAC from two such passes,
 * and hkdf() chains hmac() calls, so any change to that streaming changes every derived key.
 * Intermediate secrets sit in SecretArray values or are wiped with sodium_memzero before
 * returning.
 */
#include "lib/noise/primitives.h"

#include <sodium.h>

#include <mutex>

namespace zuno::noise {

void wipe_memory(void* data, std::size_t size) { sodium_memzero(data, size); }

Result<void> ensure_sodium() {
  static std::once_flag once;
  static bool ready = false;
  // call_once runs sodium_init at most once per process and caches the answer, so a failed
  // initialisation is never retried and every later call fails too.
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  if (!ready) return fail("libsodium could not be initialised");
  return {};
}

Result<KeyPair> keypair_from_private(std::span<const std::uint8_t, DH_LEN> private_key) {
  ZUNO_TRY(ensure_sodium());
  KeyPair pair;
  // The key is copied into a wiping SecretKey before use, so the caller's span is only read.
  pair.private_key.assign(private_key);
  if (crypto_scalarmult_curve25519_base(pair.public_key.data(), pair.private_key.data()) != 0)
    return fail("invalid private key");
  return pair;
}

Result<KeyPair> generate_keypair() {
  ZUNO_TRY(ensure_sodium());
  SecretKey seed;
  randombytes_buf(seed.data(), seed.size());
  // The seed reaches the key pair through keypair_from_private; this local copy is a SecretKey and
  // is wiped on return.
  return keypair_from_private(seed.view());
}

Result<SecretKey> dh(const SecretKey& private_key, std::span<const std::uint8_t, DH_LEN> public_key) {
  ZUNO_TRY(ensure_sodium());
  SecretKey shared;
  // libsodium answers -1 when the shared point is all zeros; checked again so the rule never rests on a
  // library version.
  const bool computed = crypto_scalarmult_curve25519(shared.data(), private_key.data(), public_key.data()) == 0;
  if (!computed || sodium_is_zero(shared.data(), shared.size()) == 1) return fail("invalid Diffie-Hellman result");
  return shared;
}

namespace {

void update(crypto_generichash_state& state, std::span<const std::uint8_t> data) {
  // Hashing zero bytes adds nothing, so an empty span is skipped rather than passed on with its
  // possibly null pointer.
  if (!data.empty()) crypto_generichash_update(&state, data.data(), data.size());
}

}  // namespace

Hash hash2(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
  crypto_generichash_state state;
  // Both inputs go through one state, so hash2(a, b) equals hash of a followed by b: hash2("ab",
  // "c") == hash("abc").
  crypto_generichash_init(&state, nullptr, 0, HASH_LEN);
  update(state, first);
  update(state, second);
  Hash out{};
  crypto_generichash_final(&state, out.data(), out.size());
  // The state has absorbed inputs that may be secret, so it is wiped before the stack frame is
  // released.
  sodium_memzero(&state, sizeof state);
  return out;
}

Hash hash(std::span<const std::uint8_t> data) { return hash2(data, {}); }

ChainingKey hmac(std::span<const std::uint8_t> key, std::span<const std::uint8_t> first,
                 std::span<const std::uint8_t> second) {
  SecretArray<BLOCK_LEN> block;
  // block starts all zeros, so a 32-byte key fills the first 32 bytes and leaves 96 zeros; a
  // 200-byte key is first hashed to 64 bytes, then padded the same way.
  if (key.size() > BLOCK_LEN) {
    Hash hashed = hash(key);
    std::copy(hashed.begin(), hashed.end(), block.data());
    sodium_memzero(hashed.data(), hashed.size());
  } else {
    std::copy(key.begin(), key.end(), block.data());
  }
  SecretArray<BLOCK_LEN> pad;
  // Inner pass: each block byte XORed with 0x36, then hashed with first and second in that order.
  for (std::size_t i = 0; i < BLOCK_LEN; ++i) pad.data()[i] = block.data()[i] ^ 0x36;

  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, HASH_LEN);
  update(state, pad.view());
  update(state, first);
  update(state, second);
  ChainingKey inner;
  crypto_generichash_final(&state, inner.data(), inner.size());

  // Outer pass: the same block XORed with 0x5c, hashed with the 64-byte inner digest; the state
  // must be initialised again before reuse.
  for (std::size_t i = 0; i < BLOCK_LEN; ++i) pad.data()[i] = block.data()[i] ^ 0x5c;
  crypto_generichash_init(&state, nullptr, 0, HASH_LEN);
  update(state, pad.view());
  update(state, inner.view());
  ChainingKey out;
  crypto_generichash_final(&state, out.data(), out.size());
  sodium_memzero(&state, sizeof state);
  return out;
}

HkdfOutput hkdf(std::span<const std::uint8_t> chaining_key, std::span<const std::uint8_t> input_key_material,
                int outputs) {
  // temp is HMAC(chaining_key, input_key_material); each output is HMAC(temp, previous output
  // followed by counter byte 1, 2 or 3), the first having no previous output.
  const ChainingKey temp = hmac(chaining_key, input_key_material);
  HkdfOutput out;
  const std::uint8_t one = 1, two = 2, three = 3;
  out.first = hmac(temp.view(), std::span<const std::uint8_t>(&one, 1));
  out.second = hmac(temp.view(), out.first.view(), std::span<const std::uint8_t>(&two, 1));
  // With outputs of 2 or less, third keeps the all-zero bytes of a default ChainingKey.
  if (outputs > 2) out.third = hmac(temp.view(), out.second.view(), std::span<const std::uint8_t>(&three, 1));
  return out;
}

}  // namespace zuno::noise
