/*
 * Tests the IK handshake, and the transport states it produces, with freshly generated key pairs.
 * Pair holds both sides' static keys and builds either role, and the initiator can be told to dial
 * any public key. connected runs the two handshake messages to get a linked sender and receiver.
 * The transport tests cover round trips and the refusal of tampered, reordered, replayed,
 * truncated, oversized and nonce-exhausted frames. The handshake tests cover all-zero
 * Diffie-Hellman results, impostor responders, tampered replies, turn order, payload limits and
 * unsupported protocol names.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "lib/noise/handshake_state.h"

namespace {

using namespace zuno::noise;

constexpr std::string_view IK = "Noise_IK_25519_ChaChaPoly_BLAKE2b";

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

struct Pair {
  // Each Pair generates new static keys when it is constructed.
  KeyPair initiator_static = generate_keypair().value();
  KeyPair responder_static = generate_keypair().value();

  // The dialled key may differ from responder_static, which lets tests dial an impostor or an
  // all-zero key.
  HandshakeState initiator(const PublicKey& dialled) const {
    HandshakeConfig config{IK, Role::Initiator, {}, initiator_static, dialled};
    return HandshakeState::create(config).value();
  }
  // No remote static is given, because the IK responder learns the initiator's key from the first
  // message.
  HandshakeState responder() const {
    HandshakeConfig config{IK, Role::Responder, {}, responder_static, std::nullopt};
    return HandshakeState::create(config).value();
  }
};

// A finished IK handshake: the initiator's and the responder's transport states.
std::pair<TransportState, TransportState> connected() {
  Pair keys;
  HandshakeState init = keys.initiator(keys.responder_static.public_key);
  HandshakeState resp = keys.responder();
  auto first = init.write_message({}).value();
  EXPECT_TRUE(resp.read_message(first).has_value());
  auto second = resp.write_message({}).value();
  EXPECT_TRUE(init.read_message(second).has_value());
  // Checks that the handshake told the responder who the initiator is.
  EXPECT_EQ(resp.remote_static(), keys.initiator_static.public_key);
  return {std::move(init).into_transport().value(), std::move(resp).into_transport().value()};
}

TEST(NoiseTransport, RoundTripsBothWaysAndRefusesTamperedReplayedAndReorderedFrames) {
  auto [init, resp] = connected();
  // Alternating three times each way advances both directions' counts together.
  for (int i = 0; i < 3; ++i) {
    auto there = init.encrypt(bytes("ping " + std::to_string(i))).value();
    EXPECT_EQ(resp.decrypt(there).value(), bytes("ping " + std::to_string(i)));
    auto back = resp.encrypt(bytes("pong")).value();
    EXPECT_EQ(init.decrypt(back).value(), bytes("pong"));
  }

  struct Row {
    const char* name;
    // Given two frames sent in order, answers the frame the receiver is handed next.
    std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>, std::vector<std::uint8_t>)> deliver;
  };
  const std::vector<Row> rows = {
      {"flipped bit in the body",
       [](auto a, auto) {
         // The first byte belongs to the encrypted body, not the tag.
         a[0] ^= 0x01;
         return a;
       }},
      {"flipped bit in the tag",
       [](auto a, auto) {
         a.back() ^= 0x80;
         return a;
       }},
      {"frame out of order", [](auto, auto b) { return b; }},
      {"truncated below the tag",
       [](auto a, auto) {
         // A frame shorter than a tag cannot hold even an empty payload.
         a.resize(TAG_LEN - 1);
         return a;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto [sender, receiver] = connected();
    // a carries the first count and b the second. Delivering b first hands the receiver a frame
    // for a count it has not reached.
    auto a = sender.encrypt(bytes("first")).value();
    auto b = sender.encrypt(bytes("second")).value();
    // deliver takes copies, so a stays intact for the check below.
    auto result = receiver.decrypt(row.deliver(a, b));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "decryption failed");
    // The failed frame did not move the count: the genuine one still opens.
    EXPECT_EQ(receiver.decrypt(a).value(), bytes("first"));
  }

  auto [sender, receiver] = connected();
  auto frame = sender.encrypt(bytes("once")).value();
  ASSERT_TRUE(receiver.decrypt(frame).has_value());
  // After the first decrypt, the receiver's count has moved past this frame.
  EXPECT_FALSE(receiver.decrypt(frame).has_value()) << "a replayed frame must fail";
}

TEST(NoiseTransport, RefusesTheReservedNonceAndMessagesBeyondTheLimit) {
  auto [init, resp] = connected();
  // Both counts jump to the last usable value. The maximum itself is reserved, so exactly one more
  // frame goes through.
  init.send_state().set_nonce(std::numeric_limits<std::uint64_t>::max() - 1);
  resp.receive_state().set_nonce(std::numeric_limits<std::uint64_t>::max() - 1);
  auto last = init.encrypt(bytes("last"));
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(resp.decrypt(*last).has_value());
  auto refused = init.encrypt(bytes("one more"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "nonce exhausted");
  // Redelivering the accepted frame is refused as nonce exhausted rather than as a decryption
  // failure, because the receiver's count has reached the reserved value.
  auto refused_read = resp.decrypt(*last);
  ASSERT_FALSE(refused_read.has_value());
  EXPECT_EQ(refused_read.error().message(), "nonce exhausted");

  auto [a, b] = connected();
  struct Row {
    std::size_t plaintext;
    bool accepted;
  };
  // MAX_PLAINTEXT_LEN plus the tag fills a message exactly, so the sealed size is MAX_MESSAGE_LEN;
  // one more byte is refused.
  for (Row row : {Row{TransportState::MAX_PLAINTEXT_LEN, true}, Row{TransportState::MAX_PLAINTEXT_LEN + 1, false}}) {
    SCOPED_TRACE(row.plaintext);
    auto sealed = a.encrypt(std::vector<std::uint8_t>(row.plaintext, 7));
    ASSERT_EQ(sealed.has_value(), row.accepted);
    if (row.accepted) {
      EXPECT_EQ(sealed->size(), MAX_MESSAGE_LEN);
      EXPECT_EQ(b.decrypt(*sealed).value().size(), row.plaintext);
    } else {
      EXPECT_EQ(sealed.error().message(), "message too long");
    }
  }
  // One byte over MAX_MESSAGE_LEN is reported as too long, not as a decryption failure.
  auto oversized = b.decrypt(std::vector<std::uint8_t>(MAX_MESSAGE_LEN + 1, 0));
  ASSERT_FALSE(oversized.has_value());
  EXPECT_EQ(oversized.error().message(), "message too long");
}

TEST(NoiseHandshake, RefusesAnAllZeroDiffieHellmanResult) {
  Pair keys;
  HandshakeState init = keys.initiator(keys.responder_static.public_key);
  auto first = init.write_message({}).value();
  // Small-order points: zero and one give an all-zero shared secret with any scalar.
  for (std::uint8_t low_order : {0, 1}) {
    SCOPED_TRACE(int(low_order));
    auto forged = first;
    // Only the first DH_LEN bytes are replaced; they carry the initiator's ephemeral key.
    std::fill(forged.begin(), forged.begin() + DH_LEN, 0);
    forged[0] = low_order;
    HandshakeState resp = keys.responder();
    auto read = resp.read_message(forged);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message(), "invalid Diffie-Hellman result");
    // After a failed read, the responder refuses even its own turn to write.
    EXPECT_FALSE(resp.write_message({}).has_value()) << "a failed handshake stays failed";
  }
  PublicKey zero{};
  // Dialling an all-zero key makes the initiator's very first write fail.
  HandshakeState dialling_zero = keys.initiator(zero);
  EXPECT_FALSE(dialling_zero.write_message({}).has_value());
}

// The initiator of IK knows whom it dialled; the responder proves that it holds the matching private key only
// through the tag of its reply, which must never be skipped.
TEST(NoiseHandshake, OnlyTheHolderOfTheDialledKeyCompletesIK) {
  Pair keys;
  const KeyPair impostor = generate_keypair().value();
  {
    HandshakeState init = keys.initiator(keys.responder_static.public_key);
    auto first = init.write_message({}).value();
    HandshakeConfig config{IK, Role::Responder, {}, impostor, std::nullopt};
    HandshakeState wrong = HandshakeState::create(config).value();
    // The impostor lacks the private key matching the dialled public key, so it cannot open the
    // first message.
    auto read = wrong.read_message(first);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message(), "decryption failed");
  }
  struct Row {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> tamper;
  };
  const std::vector<Row> rows = {
      {"reply tag flipped", [](auto& m) { m.back() ^= 1; }},
      {"reply ephemeral replaced", [&](auto& m) { std::copy_n(impostor.public_key.begin(), DH_LEN, m.begin()); }},
      {"reply cut short", [](auto& m) { m.resize(DH_LEN + TAG_LEN - 1); }},
      {"reply with a payload tacked on", [](auto& m) { m.push_back(0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HandshakeState init = keys.initiator(keys.responder_static.public_key);
    HandshakeState resp = keys.responder();
    ASSERT_TRUE(resp.read_message(init.write_message({}).value()).has_value());
    auto reply = resp.write_message({}).value();
    // With an empty payload, the reply is the responder's ephemeral key and one tag: DH_LEN +
    // TAG_LEN bytes.
    ASSERT_EQ(reply.size(), DH_LEN + TAG_LEN);
    row.tamper(reply);
    // Each tampered reply is refused, the initiator stays unfinished, and it cannot become a
    // transport state.
    EXPECT_FALSE(init.read_message(reply).has_value());
    EXPECT_FALSE(init.is_finished());
    EXPECT_FALSE(std::move(init).into_transport().has_value());
  }
}

TEST(NoiseHandshake, KeepsTurnsAndRefusesUnknownProtocols) {
  Pair keys;
  HandshakeState init = keys.initiator(keys.responder_static.public_key);
  // The initiator must write first and the responder must read first; each out-of-turn call fails.
  EXPECT_FALSE(init.read_message(std::vector<std::uint8_t>(48)).has_value());
  HandshakeState resp = keys.responder();
  EXPECT_FALSE(resp.write_message({}).has_value());

  // The first IK message adds 96 bytes to its payload: the ephemeral key (32), the encrypted
  // static key (32 plus a 16-byte tag) and the payload's tag (16). So MAX_MESSAGE_LEN − 96 fills a
  // message exactly.
  auto first = init.write_message(std::vector<std::uint8_t>(MAX_MESSAGE_LEN - 96, 1));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size(), MAX_MESSAGE_LEN);
  // A fresh initiator is needed, because init has already written its turn.
  HandshakeState init2 = keys.initiator(keys.responder_static.public_key);
  EXPECT_FALSE(init2.write_message(std::vector<std::uint8_t>(MAX_MESSAGE_LEN - 95, 1)).has_value());

  // A different pattern, a different cipher and hash, and an empty name are all refused at create.
  for (std::string_view name : {"Noise_XX_25519_ChaChaPoly_BLAKE2b", "Noise_IK_25519_AESGCM_SHA256", ""}) {
    SCOPED_TRACE(name);
    HandshakeConfig config{name, Role::Initiator, {}, keys.initiator_static, keys.responder_static.public_key};
    EXPECT_FALSE(HandshakeState::create(config).has_value());
  }
}

}  // namespace
