#pragma once
// Noise handshakes for the two patterns device sync needs, each with 25519, ChaChaPoly and BLAKE2b:
//   IK  "Noise_IK_25519_ChaChaPoly_BLAKE2b"  <- s ... -> e, es, s, ss   <- e, ee, se
//   N   "Noise_N_25519_ChaChaPoly_BLAKE2b"   <- s ... -> e, es          (one-way)
// Either side may be played. Once the last message is written or read, `into_transport` gives the pair of
// CipherStates for the transport phase (the initiator sends with the first).
//
// A HandshakeState belongs to one connection and one thread. Any failure leaves it unusable: every later call
// fails too.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "lib/noise/cipher_state.h"
#include "lib/noise/primitives.h"

namespace zuno::noise {

enum class Role { Initiator, Responder };

struct HandshakeConfig {
  std::string_view protocol_name;
  Role role = Role::Initiator;
  std::span<const std::uint8_t> prologue;
  std::optional<KeyPair> local_static;
  std::optional<PublicKey> remote_static;
};

class HandshakeState {
 public:
  // Fails on a protocol name other than the two above, or when a static key the pattern needs is missing.
  static Result<HandshakeState> create(const HandshakeConfig& config);

  // Both answer the message (or the payload) and fail on a message longer than 65,535 bytes, a message that
  // is not ours to write or read, a bad tag, a short message or an all-zero Diffie-Hellman result.
  Result<std::vector<std::uint8_t>> write_message(std::span<const std::uint8_t> payload);
  Result<std::vector<std::uint8_t>> read_message(std::span<const std::uint8_t> message);

  bool is_finished() const;
  // The peer's static key once it is known (at once for IK's initiator, which dials it).
  const std::optional<PublicKey>& remote_static() const { return m_remote_static; }
  const Hash& handshake_hash() const { return m_hash; }

  Result<TransportState> into_transport() &&;

 private:
  enum class Token : std::uint8_t { E, S, EE, ES, SE, SS };
  struct MessagePattern {
    std::vector<Token> tokens;
  };
  friend struct HandshakeTestAccess;

  HandshakeState() = default;

  void mix_hash(std::span<const std::uint8_t> data);
  void mix_key(std::span<const std::uint8_t> input_key_material);
  Result<void> mix_dh(const SecretKey& private_key, const PublicKey& public_key);
  Result<void> encrypt_and_hash(std::span<const std::uint8_t> plaintext, std::vector<std::uint8_t>& out);
  Result<std::vector<std::uint8_t>> decrypt_and_hash(std::span<const std::uint8_t> ciphertext);
  Result<void> write_token(Token token, std::vector<std::uint8_t>& out);
  Result<void> read_token(Token token, std::span<const std::uint8_t>& in);
  Result<void> dh_token(Token token);
  Result<void> check_turn(bool writing) const;
  bool is_initiator() const { return m_role == Role::Initiator; }

  Role m_role = Role::Initiator;
  std::vector<MessagePattern> m_messages;
  std::size_t m_next_message = 0;
  bool m_failed = false;

  ChainingKey m_chaining_key;
  Hash m_hash{};
  CipherState m_cipher;

  std::optional<KeyPair> m_static;
  std::optional<KeyPair> m_ephemeral;
  std::optional<PublicKey> m_remote_static;
  std::optional<PublicKey> m_remote_ephemeral;
  // Set only by tests that replay published vectors, which fix the ephemeral keys.
  std::optional<KeyPair> m_fixed_ephemeral;
};

}  // namespace zuno::noise
