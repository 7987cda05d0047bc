/*
 * Exercises GrayjayTransport end to end against a TestPeerProcess, a separate process that plays
 * the device and can misbehave on a --scenario flag. Each test pairs through accept_invite with
 * the peer's invite, then pulls or pushes; the peer records each pushed package as one JSON line
 * in a temporary file, read back with wait_for_lines. Pairing stores a route per peer key, which
 * register_peer, peer_route and forget_peer also read and change. Errors are compared through
 * display(), which prefixes a category such as "transport error:" or "pairing failed:".
 */
#include "src/sync/transport/grayjay_transport.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <string>
#include <vector>

#include "src/sync/invite.h"
#include "src/sync/transport/peer_connection.h"
#include "support/test_support.h"
#include "support/timing.h"
#include "test_peer_process.h"

namespace {

using namespace zuno::sync;
using namespace zuno::sync::transport;
using zuno::sync::transport::testing::PEER_TEST_TIMEOUTS;
using zuno::sync::transport::testing::TestPeerProcess;
using zuno::sync::transport::testing::wait_for_lines;

// Each call derives a device key pair from 32 fresh random bytes, so every transport has its own
// identity.
DeviceKeyPair fresh_keys() {
  std::vector<unsigned char> material(32);
  randombytes_buf(material.data(), material.size());
  return derive_device_keypair(material).value();
}

// Every test uses the same display name and PEER_TEST_TIMEOUTS, the timeouts that the
// misbehaving-peer time bound is measured against.
GrayjayTransport make_transport() { return GrayjayTransport(fresh_keys(), "Vesk Zuno", PEER_TEST_TIMEOUTS); }

// Turns standard base64 into the URL-safe alphabet and drops the '=' padding, e.g. "ab+/cQ=="
// becomes "ab-_cQ".
std::string url_safe_unpadded(std::string text) {
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

// An invite built by hand for the peer's port on loopback; the pairing code matches the one given
// to connect_peer later, and leaving it out lets a case see the device refuse.
std::string json_invite(const TestPeerProcess& peer, const std::string& key, bool with_code) {
  std::string invite = R"({"publicKey":")" + key + R"(","addresses":["127.0.0.1"],"port":)" + std::to_string(peer.port);
  if (with_code) invite += R"(,"pairingCode":"Hk7mQ2pX")";
  return invite + "}";
}

// Exact text the peer records for a push of these links: each link fills the channel id value,
// name and url, with fixed defaults elsewhere and one creationTime for all.
std::string expected_package(const std::vector<std::string>& links, std::int64_t time) {
  std::string out = R"({"subscriptions":[)";
  for (std::size_t i = 0; i < links.size(); ++i) {
    const std::string& l = links[i];
    if (i > 0) out += ",";
    out += R"({"channel":{"id":{"platform":"YouTube","value":")" + l +
           R"(","pluginId":null,"claimType":0,"claimFieldType":-1},"name":")" + l +
           R"(","thumbnail":null,"banner":null,"subscribers":0,"description":null,"url":")" + l +
           R"(","links":{},"urlAlternatives":[]},"creationTime":)" + std::to_string(time) + "}";
  }
  return out + R"(],"subscriptionRemovals":{}})";
}

TEST(GrayjayTransport, PairsPullsAndPushesWithAGrayjayPeer) {
  zuno::testing::TempDir dir;
  const std::string record = (dir / "pushed.jsonl").string();
  TestPeerProcess peer({}, record);
  GrayjayTransport transport = make_transport();
  EXPECT_EQ(transport.name(), "grayjay-sync (Noise IK over TCP 12315)");

  // accept_invite returns the peer's public key and stores a route taken from the invite.
  auto paired = transport.accept_invite(peer.invite);
  ASSERT_TRUE(paired.has_value()) << paired.error().display();
  EXPECT_EQ(*paired, peer.public_key);
  const auto route = transport.peer_route(*paired);
  ASSERT_TRUE(route.has_value());
  EXPECT_EQ(*route, (PeerDescriptor{peer.public_key, {"127.0.0.1"}, peer.port}));

  auto pulled = transport.pull(*paired);
  ASSERT_TRUE(pulled.has_value()) << pulled.error().display();
  EXPECT_EQ(pulled->subscriptions, (std::vector<std::string>{"https://www.youtube.com/channel/UCgrayjay1",
                                                             "https://www.youtube.com/@grayjay2"}));
  EXPECT_EQ(pulled->history, (std::vector<std::string>{"https://www.youtube.com/watch?v=abc123",
                                                       "https://www.youtube.com/watch?v=def456"}));
  // The peer sends no settings, and the pull leaves them empty rather than failing.
  EXPECT_FALSE(pulled->settings.has_value());

  const std::vector<std::string> links = {"https://www.youtube.com/channel/UCa", "https://www.youtube.com/@b"};
  // creationTime comes from the clock at push time, so the test brackets it between two readings
  // instead of fixing it.
  const std::int64_t before = unix_now();
  // Only subscriptions are pushed; the history entry "ignored" never appears in the recorded line.
  ASSERT_TRUE(transport.push_subscriptions(*paired, SyncSnapshot{links, {"ignored"}, std::nullopt}).has_value());
  const std::int64_t after = unix_now();
  // An empty snapshot still pushes a package, with an empty list and empty removals.
  ASSERT_TRUE(transport.push_subscriptions(*paired, SyncSnapshot{}).has_value());
  const auto lines = wait_for_lines(record, 2);
  ASSERT_EQ(lines.size(), 2u);
  // 15 is the length of "\"creationTime\":"; rfind takes the last link's time, which equals the
  // first because one time is used for all.
  const auto time_at = lines[0].rfind("\"creationTime\":") + 15;
  const std::int64_t sent_time = std::stoll(lines[0].substr(time_at));
  EXPECT_GE(sent_time, before);
  EXPECT_LE(sent_time, after);
  EXPECT_EQ(lines[0], expected_package(links, sent_time));
  EXPECT_EQ(lines[1], R"({"subscriptions":[],"subscriptionRemovals":{}})");

  // An invite whose key is written URL-safe pairs under the standard form of the key.
  auto again = transport.accept_invite(json_invite(peer, url_safe_unpadded(peer.public_key), true));
  ASSERT_TRUE(again.has_value()) << again.error().display();
  EXPECT_EQ(*again, peer.public_key);
}

// The device's own packets sit unread when the push is done; closing then must not reset the connection
// before the device has read the push.
TEST(GrayjayTransport, APushReachesADeviceThatReadsLate) {
  zuno::testing::TempDir dir;
  const std::string record = (dir / "pushed.jsonl").string();
  // In this scenario the device leaves its own packets unread until after the push has returned.
  TestPeerProcess peer({"--scenario", "slow-reader"}, record);
  GrayjayTransport transport = make_transport();
  auto paired = transport.accept_invite(peer.invite);
  ASSERT_TRUE(paired.has_value()) << paired.error().display();
  // Large enough that part of it is still in the socket buffers when the push returns.
  std::vector<std::string> links;
  // 12,000 random channel links of 24 base64 characters each make the push large; finding the
  // final "@late" link shows the whole package arrived, not only its start.
  std::vector<unsigned char> noise(16);
  for (int i = 0; i < 12000; ++i) {
    randombytes_buf(noise.data(), noise.size());
    links.push_back("https://www.youtube.com/channel/UC" + encode_base64(noise));
  }
  links.push_back("https://www.youtube.com/@late");
  auto pushed = transport.push_subscriptions(*paired, SyncSnapshot{links, {}, std::nullopt});
  ASSERT_TRUE(pushed.has_value()) << pushed.error().display();
  const auto lines = wait_for_lines(record, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("@late"), std::string::npos);
}

TEST(GrayjayTransport, PayloadsTravelAsStreamsBothWays) {
  zuno::testing::TempDir dir;
  const std::string record = (dir / "pushed.jsonl").string();
  TestPeerProcess peer({"--scenario", "large"}, record);
  GrayjayTransport transport = make_transport();
  auto paired = transport.accept_invite(peer.invite);
  ASSERT_TRUE(paired.has_value()) << paired.error().display();
  auto pulled = transport.pull(*paired);
  ASSERT_TRUE(pulled.has_value()) << pulled.error().display();
  // The large scenario sends 4,000 subscriptions, which must be reassembled from a stream.
  EXPECT_EQ(pulled->subscriptions.size(), 4000u);

  std::vector<std::string> links;
  std::vector<unsigned char> noise(16);
  for (int i = 0; i < 3000; ++i) {
    randombytes_buf(noise.data(), noise.size());
    links.push_back("https://www.youtube.com/channel/UC" + encode_base64(noise));
  }
  auto pushed = transport.push_subscriptions(*paired, SyncSnapshot{links, {}, std::nullopt});
  ASSERT_TRUE(pushed.has_value()) << pushed.error().display();
  const auto lines = wait_for_lines(record, 1);
  ASSERT_EQ(lines.size(), 1u);
  // More text than three 65,536-byte frames could hold, so the push had to travel as a stream.
  EXPECT_GT(lines[0].size(), 3u * 65536);
  EXPECT_NE(lines[0].find(links.back()), std::string::npos);
}

struct ScenarioRow {
  const char* scenario;
  // Pull after pairing; otherwise the pairing itself is expected to fail.
  bool pull;
  const char* error;  // empty: the operation succeeds
};

// Scenarios in the first four rows break pairing through a refusal, an old version, a wrong key or
// a slow authorization; the rest pair and then break the pull with a bad tag, an oversized frame
// or a decompression bomb, or only ping and still give an empty pull.
TEST(GrayjayTransport, MisbehavingPeersGiveTheirErrors) {
  const std::vector<ScenarioRow> rows = {
      {"unauthorized", false, "pairing failed: peer refused authorization"},
      {"old-version", false, "transport error: peer protocol version 3 < minimum 4"},
      {"wrong-key", false, "transport error: noise: decryption failed"},
      {"slow-authorization", false, "transport error: timed out waiting for peer authorization"},
      {"bad-tag", true, "transport error: noise: decryption failed"},
      {"oversized-frame", true, "transport error: frame too large: 65536"},
      {"gzip-bomb", true, "transport error: decompressed sync payload exceeds resource bound"},
      {"ping-only", true, ""},
  };
  for (const ScenarioRow& row : rows) {
    SCOPED_TRACE(row.scenario);
    TestPeerProcess peer({"--scenario", row.scenario});
    GrayjayTransport transport = make_transport();
    const auto started = std::chrono::steady_clock::now();
    auto paired = transport.accept_invite(peer.invite);
    if (!row.pull) {
      ASSERT_FALSE(paired.has_value());
      EXPECT_EQ(paired.error().display(), row.error);
      // A failed pairing must leave no route for the peer's key.
      EXPECT_FALSE(transport.peer_route(peer.public_key).has_value());
    } else {
      ASSERT_TRUE(paired.has_value()) << paired.error().display();
      auto pulled = transport.pull(*paired);
      // An empty error string marks the ping-only row, whose pull succeeds with nothing in it.
      if (*row.error == '\0') {
        ASSERT_TRUE(pulled.has_value()) << pulled.error().display();
        EXPECT_TRUE(pulled->subscriptions.empty());
        EXPECT_TRUE(pulled->history.empty());
      } else {
        ASSERT_FALSE(pulled.has_value());
        EXPECT_EQ(pulled.error().display(), row.error);
      }
    }
    // A pinging peer never holds an operation past its deadline (plus the drain on close); one that did would
    // hold it for as long as it pings, for ever.
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              PEER_TEST_TIMEOUTS.authorization * 2 + zuno::testing::time_out_room(PEER_TEST_TIMEOUTS.authorization));
  }
}

TEST(GrayjayTransport, RoutesAndAddresses) {
  TestPeerProcess peer({});
  GrayjayTransport transport = make_transport();

  // Pairing without the code, or syncing before the device knows the key, is refused by the device, which
  // just closes.
  auto no_code = transport.accept_invite(json_invite(peer, peer.public_key, false));
  ASSERT_FALSE(no_code.has_value());
  EXPECT_EQ(no_code.error().display(), "transport error: io: connection closed by peer");
  // Registering a route by hand gives the transport the peer's address, but the device has not
  // paired with this key, so the pull is refused the same way.
  ASSERT_TRUE(transport.register_peer(PeerDescriptor{peer.public_key, {"127.0.0.1"}, peer.port}).has_value());
  auto stranger = transport.pull(peer.public_key);
  ASSERT_FALSE(stranger.has_value());
  EXPECT_EQ(stranger.error().display(), "transport error: io: connection closed by peer");
  // forget_peer drops the hand-made route again before the address rows.
  transport.forget_peer(peer.public_key);

  struct Row {
    const char* name;
    std::vector<std::string> addresses;
    std::int32_t port;
    std::string error;
  };
  // A loopback port with nothing listening, so connecting to it is refused.
  const int closed_port = zuno::testing::unused_loopback_port();
  // Addresses are tried in order: an unresolvable first address falls through to the next, and
  // when all fail the last one's error is returned. Only a prefix of each error is compared, since
  // the rest depends on the host.
  const std::vector<Row> rows = {
      {"first address does not resolve", {"unresolvable.invalid", "127.0.0.1"}, peer.port, ""},
      {"both fail: the second's error",
       {"unresolvable.invalid", "127.0.0.1"},
       closed_port,
       "transport error: io: Connection refused"},
      // Whether this host has IPv6 decides the connection error, but never a resolver error.
      {"a bare IPv6 address resolves", {"::1"}, closed_port, "transport error: io: "},
      {"only an unresolvable name",
       {"unresolvable.invalid"},
       peer.port,
       "transport error: resolve unresolvable.invalid:"},
      {"no addresses", {}, peer.port, "transport error: no addresses to connect"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    zuno::SecretText code("Hk7mQ2pX");
    auto connection = transport.connect_peer(PeerDescriptor{peer.public_key, row.addresses, row.port}, &code);
    if (row.error.empty()) {
      ASSERT_TRUE(connection.has_value()) << connection.error().display();
      EXPECT_TRUE((*connection)->authorized());
      // A successful connection is authorized and reports the peer's protocol version, which must
      // be at least 4.
      EXPECT_GE((*connection)->peer_version, 4);
    } else {
      ASSERT_FALSE(connection.has_value());
      EXPECT_EQ(connection.error().display().substr(0, row.error.size()), row.error);
    }
  }

  // Ports 0 and 65536 are both refused as invalid stored metadata.
  for (std::int32_t port : {0, 65536}) {
    SCOPED_TRACE(port);
    auto refused = transport.register_peer(PeerDescriptor{peer.public_key, {"127.0.0.1"}, port});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "peer store error: stored peer connection metadata is invalid");
  }
  // Nine addresses are refused even with a nonzero port.
  EXPECT_FALSE(
      transport.register_peer(PeerDescriptor{peer.public_key, std::vector<std::string>(9, "h"), 1}).has_value());
  // None of the refused registrations leaves a route behind.
  EXPECT_FALSE(transport.peer_route(peer.public_key).has_value());
  // An unknown key fails with "unknown peer", for pull and push alike.
  auto unknown = transport.pull("nobody");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().display(), "pairing failed: unknown peer nobody");
  EXPECT_EQ(transport.push_subscriptions("nobody", {}).error().display(), "pairing failed: unknown peer nobody");

  // A valid registration stores a route, and forget_peer removes it again.
  ASSERT_TRUE(transport.register_peer(PeerDescriptor{peer.public_key, {"127.0.0.1"}, peer.port}).has_value());
  ASSERT_TRUE(transport.peer_route(peer.public_key).has_value());
  transport.forget_peer(peer.public_key);
  EXPECT_FALSE(transport.peer_route(peer.public_key).has_value());
}

}  // namespace
