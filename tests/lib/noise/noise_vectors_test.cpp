/*
 * Replays the Noise IK and N test vectors from two shared JSON files through HandshakeState and
 * TransportState, in both roles. For each vector it builds an initiator and a responder from the
 * vector's keys and prologues, and fixes their ephemeral keys so the output can match byte for
 * byte. Each handshake message goes from writer to reader, checking the hex ciphertext and the
 * recovered payload. Once both sides are finished, it checks the handshake hash and turns both
 * sides into transport states. The remaining messages are then replayed the same way.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/noise/handshake_state.h"
#include "support/test_support.h"

namespace zuno::noise {

// Replays published vectors, whose ephemeral keys are fixed.
struct HandshakeTestAccess {
  // Writes straight into the state's private m_fixed_ephemeral. build calls it right after create,
  // before any message is written.
  static void fix_ephemeral(HandshakeState& state, const KeyPair& pair) { state.m_fixed_ephemeral = pair; }
};

}  // namespace zuno::noise

namespace {

using namespace zuno::noise;

std::vector<std::uint8_t> from_hex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  // Reads two hex digits at a time. An odd trailing digit is dropped, an empty string gives no
  // bytes, and std::stoi throws on a pair that is not hex.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  // Lowercase digits, high nibble first, so 0x5a becomes "5a".
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

KeyPair pair_from_hex(const std::string& hex) {
  const auto bytes = from_hex(hex);
  // Only the first 32 bytes are used, so the hex must hold at least 64 digits.
  return keypair_from_private(std::span<const std::uint8_t, 32>(bytes.data(), 32)).value();
}

PublicKey public_from_hex(const std::string& hex) {
  PublicKey key{};
  const auto bytes = from_hex(hex);
  // Copies exactly 32 bytes; shorter hex would read past the decoded bytes.
  std::copy_n(bytes.begin(), 32, key.begin());
  return key;
}

HandshakeState build(const nlohmann::json& v, Role role, const std::vector<std::uint8_t>& prologue) {
  // The prefix selects this role's fields from the vector, such as init_static or
  // resp_remote_static. Any field that is absent stays unset in the config.
  const std::string side = role == Role::Initiator ? "init_" : "resp_";
  HandshakeConfig config;
  const std::string name = v["protocol_name"];
  config.protocol_name = name;
  config.role = role;
  config.prologue = prologue;
  if (v.contains(side + "static")) config.local_static = pair_from_hex(v[side + "static"]);
  if (v.contains(side + "remote_static")) config.remote_static = public_from_hex(v[side + "remote_static"]);
  auto state = HandshakeState::create(config);
  EXPECT_TRUE(state.has_value()) << state.error().message();
  // Fixed after create and before the first write_message, so this side produces the vector's
  // exact bytes.
  if (v.contains(side + "ephemeral")) HandshakeTestAccess::fix_ephemeral(*state, pair_from_hex(v[side + "ephemeral"]));
  return std::move(*state);
}

// Every IK and N vector of both files, each handshake and transport message byte for byte, in both roles.
TEST(NoiseVectors, EveryMessageMatchesByteForByte) {
  int replayed = 0;
  for (const char* file : {"noise/cacophony-IK-N.json", "noise/snow-IK-N.json"}) {
    const std::string text = zuno::testing::read_shared_data(file);
    ASSERT_FALSE(text.empty()) << file;
    const nlohmann::json document = nlohmann::json::parse(text);
    for (const auto& v : document["vectors"]) {
      const std::string name = v["protocol_name"];
      SCOPED_TRACE(std::string(file) + " " + name);
      // Names starting with Noise_N_ are one-way: there is a single handshake message and no
      // initiator static key for the responder to learn.
      const bool one_way = name.rfind("Noise_N_", 0) == 0;
      const auto init_prologue = from_hex(v["init_prologue"]);
      const auto resp_prologue = from_hex(v["resp_prologue"]);
      HandshakeState init = build(v, Role::Initiator, init_prologue);
      HandshakeState resp = build(v, Role::Responder, resp_prologue);
      const std::size_t handshake_messages = one_way ? 1 : 2;
      const auto& messages = v["messages"];
      // There must be more messages than handshake messages, so every vector replays at least one
      // transport message.
      ASSERT_GT(messages.size(), handshake_messages);
      for (std::size_t i = 0; i < handshake_messages; ++i) {
        SCOPED_TRACE("handshake message " + std::to_string(i));
        // Even indices are written by the initiator and odd ones by the responder, matching the
        // turn order.
        HandshakeState& writer = i % 2 == 0 ? init : resp;
        HandshakeState& reader = i % 2 == 0 ? resp : init;
        const auto payload = from_hex(messages[i]["payload"]);
        auto written = writer.write_message(payload);
        ASSERT_TRUE(written.has_value()) << written.error().message();
        EXPECT_EQ(to_hex(*written), messages[i]["ciphertext"].get<std::string>());
        auto read = reader.read_message(*written);
        ASSERT_TRUE(read.has_value()) << read.error().message();
        EXPECT_EQ(*read, payload);
      }
      ASSERT_TRUE(init.is_finished());
      ASSERT_TRUE(resp.is_finished());
      if (v.contains("handshake_hash")) {
        EXPECT_EQ(to_hex(init.handshake_hash()), v["handshake_hash"].get<std::string>());
      }
      EXPECT_EQ(init.handshake_hash(), resp.handshake_hash());
      // Under IK the responder learns the initiator's static key during the handshake; under N
      // there is none to learn.
      ASSERT_TRUE(resp.remote_static().has_value() || one_way);
      // into_transport is called on an rvalue, so the handshake states are not used afterwards.
      auto init_transport = std::move(init).into_transport();
      auto resp_transport = std::move(resp).into_transport();
      ASSERT_TRUE(init_transport.has_value());
      ASSERT_TRUE(resp_transport.has_value());
      for (std::size_t i = handshake_messages; i < messages.size(); ++i) {
        SCOPED_TRACE("transport message " + std::to_string(i));
        // A one-way pattern sends only from the initiator; otherwise the sides keep alternating.
        const bool from_initiator = one_way || i % 2 == 0;
        TransportState& writer = from_initiator ? *init_transport : *resp_transport;
        TransportState& reader = from_initiator ? *resp_transport : *init_transport;
        const auto payload = from_hex(messages[i]["payload"]);
        auto written = writer.encrypt(payload);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(to_hex(*written), messages[i]["ciphertext"].get<std::string>());
        auto read = reader.decrypt(*written);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, payload);
      }
      ++replayed;
    }
  }
  // Exactly four vectors are expected across the two files, so any change in either file's vector
  // count shows up here.
  EXPECT_EQ(replayed, 4);
}

}  // namespace
