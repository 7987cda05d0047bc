/*
 * Runs a Noise handshake as a list of message patterns, each a list of tokens that write_message
 * or read_message processes in order. Every token and payload updates the running transcript hash.
 * Each Diffie-Hellman token feeds the chaining key through HKDF and rekeys the handshake cipher,
 * which then uses the hash as associated data. check_turn enforces alternation, and into_transport
 * derives the transport keys from the final chaining key.
 */
#include "lib/noise/handshake_state.h"

#include <algorithm>

namespace zuno::noise {

namespace {

constexpr std::string_view IK_NAME = "Noise_IK_25519_ChaChaPoly_BLAKE2b";
constexpr std::string_view N_NAME = "Noise_N_25519_ChaChaPoly_BLAKE2b";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Result<HandshakeState> HandshakeState::create(const HandshakeConfig& config) {
  ZUNO_TRY(ensure_sodium());
  HandshakeState state;
  state.m_role = config.role;
  const bool initiator = config.role == Role::Initiator;
  if (config.protocol_name == IK_NAME) {
    state.m_messages = {{{Token::E, Token::ES, Token::S, Token::SS}}, {{Token::E, Token::EE, Token::SE}}};
    // Each side of IK uses its own static key in a DH token, so both sides need one.
    if (!config.local_static) return fail("IK needs a local static key");
  } else if (config.protocol_name == N_NAME) {
    state.m_messages = {{{Token::E, Token::ES}}};
    // In N only the responder holds a static key; the initiator knows just its public half.
    if (!initiator && !config.local_static) return fail("N needs the responder's static key");
  } else {
    return fail("unsupported protocol " + std::string(config.protocol_name));
  }
  if (initiator && !config.remote_static) return fail("the initiator needs the responder's static key");

  // InitializeSymmetric: a name of at most 64 bytes is zero-padded, a longer one hashed.
  const auto name = bytes_of(config.protocol_name);
  // Both supported names, at 33 and 32 bytes, take this branch. m_hash starts zeroed, so the bytes
  // past the name stay zero.
  if (name.size() <= HASH_LEN) {
    std::copy(name.begin(), name.end(), state.m_hash.begin());
  } else {
    state.m_hash = hash(name);
  }
  state.m_chaining_key.assign(std::span<const std::uint8_t, HASH_LEN>(state.m_hash));
  state.mix_hash(config.prologue);

  state.m_static = config.local_static;
  if (initiator) state.m_remote_static = config.remote_static;
  // Both patterns carry the responder's static key as the pre-message.
  state.mix_hash(initiator ? std::span<const std::uint8_t>(*config.remote_static)
                           : std::span<const std::uint8_t>(config.local_static->public_key));
  return state;
}

bool HandshakeState::is_finished() const { return !m_failed && m_next_message >= m_messages.size(); }

void HandshakeState::mix_hash(std::span<const std::uint8_t> data) { m_hash = hash2(m_hash, data); }

void HandshakeState::mix_key(std::span<const std::uint8_t> input_key_material) {
  HkdfOutput out = hkdf(m_chaining_key.view(), input_key_material, 2);
  m_chaining_key = out.first;
  // initialize_key resets the nonce to 0, so every DH token restarts the handshake cipher's count.
  m_cipher.initialize_key(out.second.view().first<KEY_LEN>());
}

Result<void> HandshakeState::mix_dh(const SecretKey& private_key, const PublicKey& public_key) {
  const SecretKey shared = ZUNO_TRY(dh(private_key, public_key));
  mix_key(shared.view());
  return {};
}

Result<void> HandshakeState::encrypt_and_hash(std::span<const std::uint8_t> plaintext, std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  // Appends in place. The tail has room for a tag only once a key exists, because before the first
  // DH token the plaintext is copied through unchanged.
  out.resize(start + plaintext.size() + (m_cipher.has_key() ? TAG_LEN : 0));
  const std::span<std::uint8_t> target(out.data() + start, out.size() - start);
  const std::size_t length = ZUNO_TRY(m_cipher.encrypt_with_ad(m_hash, plaintext, target));
  // The ciphertext, not the plaintext, enters the hash, which matches what the reader hashes in
  // decrypt_and_hash.
  mix_hash(target.first(length));
  return {};
}

Result<std::vector<std::uint8_t>> HandshakeState::decrypt_and_hash(std::span<const std::uint8_t> ciphertext) {
  std::vector<std::uint8_t> plaintext = ZUNO_TRY(m_cipher.decrypt({m_hash}, ciphertext));
  // This is reached only when decryption succeeds. The hash must still be the one used as
  // associated data above, so it is updated last.
  mix_hash(ciphertext);
  return plaintext;
}

Result<void> HandshakeState::dh_token(Token token) {
  // Which keys meet depends on the side: "es" is the initiator's ephemeral with the responder's static.
  const bool initiator = is_initiator();
  switch (token) {
    case Token::EE: return mix_dh(m_ephemeral->private_key, *m_remote_ephemeral);
    case Token::ES:
      return initiator ? mix_dh(m_ephemeral->private_key, *m_remote_static)
                       : mix_dh(m_static->private_key, *m_remote_ephemeral);
    // The two arms reach the same shared secret from opposite ends; SE mirrors ES with the roles
    // swapped.
    case Token::SE:
      return initiator ? mix_dh(m_static->private_key, *m_remote_ephemeral)
                       : mix_dh(m_ephemeral->private_key, *m_remote_static);
    case Token::SS: return mix_dh(m_static->private_key, *m_remote_static);
    default: return fail("unexpected token");
  }
}

Result<void> HandshakeState::write_token(Token token, std::vector<std::uint8_t>& out) {
  if (token == Token::E) {
    if (m_fixed_ephemeral) {
      m_ephemeral = m_fixed_ephemeral;
    } else {
      m_ephemeral = ZUNO_TRY(generate_keypair());
    }
    // The ephemeral public key goes out in the clear and is hashed, so the peer's transcript
    // covers it.
    out.insert(out.end(), m_ephemeral->public_key.begin(), m_ephemeral->public_key.end());
    mix_hash(m_ephemeral->public_key);
    return {};
  }
  // In IK's first message S follows ES, so the static key is sent encrypted with a tag.
  if (token == Token::S) return encrypt_and_hash(m_static->public_key, out);
  return dh_token(token);
}

Result<void> HandshakeState::read_token(Token token, std::span<const std::uint8_t>& in) {
  if (token == Token::E) {
    if (in.size() < DH_LEN) return fail("handshake message too short");
    PublicKey key{};
    std::copy_n(in.begin(), DH_LEN, key.begin());
    in = in.subspan(DH_LEN);
    m_remote_ephemeral = key;
    mix_hash(key);
    return {};
  }
  if (token == Token::S) {
    // The static key takes DH_LEN bytes in the clear before any key exists, plus TAG_LEN once the
    // cipher is keyed.
    const std::size_t length = DH_LEN + (m_cipher.has_key() ? TAG_LEN : 0);
    if (in.size() < length) return fail("handshake message too short");
    const std::vector<std::uint8_t> key = ZUNO_TRY(decrypt_and_hash(in.first(length)));
    in = in.subspan(length);
    PublicKey remote{};
    std::copy_n(key.begin(), DH_LEN, remote.begin());
    m_remote_static = remote;
    return {};
  }
  return dh_token(token);
}

Result<void> HandshakeState::check_turn(bool writing) const {
  if (m_failed) return fail("handshake already failed");
  if (m_next_message >= m_messages.size()) return fail("handshake already finished");
  // Messages alternate and the initiator writes the first.
  const bool initiator_turn = m_next_message % 2 == 0;
  if (initiator_turn != (is_initiator() == writing)) return fail("not this side's turn in the handshake");
  return {};
}

Result<std::vector<std::uint8_t>> HandshakeState::write_message(std::span<const std::uint8_t> payload) {
  ZUNO_TRY(check_turn(true));
  m_failed = true;  // cleared when the whole message is written
  std::vector<std::uint8_t> out;
  // Any ZUNO_TRY return below leaves m_failed set, so check_turn refuses every later call.
  for (Token token : m_messages[m_next_message].tokens) ZUNO_TRY(write_token(token, out));
  ZUNO_TRY(encrypt_and_hash(payload, out));
  if (out.size() > MAX_MESSAGE_LEN) return fail("message too long");
  ++m_next_message;
  m_failed = false;
  return out;
}

Result<std::vector<std::uint8_t>> HandshakeState::read_message(std::span<const std::uint8_t> message) {
  ZUNO_TRY(check_turn(false));
  // This is checked before m_failed is set, so an oversized message is refused without making the
  // state unusable.
  if (message.size() > MAX_MESSAGE_LEN) return fail("message too long");
  m_failed = true;
  std::span<const std::uint8_t> in = message;
  for (Token token : m_messages[m_next_message].tokens) ZUNO_TRY(read_token(token, in));
  // Whatever the tokens leave is the payload, with a tag once the cipher is keyed; an empty
  // remainder is then refused.
  std::vector<std::uint8_t> payload = ZUNO_TRY(decrypt_and_hash(in));
  ++m_next_message;
  m_failed = false;
  return payload;
}

Result<TransportState> HandshakeState::into_transport() && {
  if (!is_finished()) return fail("handshake not finished");
  // Noise's Split: HKDF of the chaining key with empty input gives two keys, and the chaining key
  // is wiped afterwards.
  HkdfOutput keys = hkdf(m_chaining_key.view(), {}, 2);
  CipherState first(keys.first.view().first<KEY_LEN>());
  CipherState second(keys.second.view().first<KEY_LEN>());
  m_chaining_key.wipe();
  // The initiator sends with the first key and receives with the second. The responder takes them
  // swapped, so each side's send key matches the other's receive key.
  if (is_initiator()) return TransportState(std::move(first), std::move(second));
  return TransportState(std::move(second), std::move(first));
}

}  // namespace zuno::noise
