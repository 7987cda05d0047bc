/*
 * Drives a transport pair through framing, packet and stream reassembly, payload encodings,
 * control packets, deadlines and send splitting. Each case builds a ConnectedPair, lets its peer
 * side write frames (or raw bytes to peer_fd) and reads through its local side, or the reverse for
 * sends. Packets come from encode_sync_packet: a 4-byte little-endian size counting the bytes
 * after it, then opcode, sub-opcode and encoding, then the payload, so a packet is 7 bytes longer
 * than its payload. The row-driven tests share one runner that expects either an error text or a
 * Data packet of a given size.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "connected_pair.h"
#include "src/sync/transport/handshake.h"
#include "support/timing.h"

namespace {

using namespace zuno::sync::transport;
using zuno::sync::transport::testing::ConnectedPair;
using zuno::sync::transport::testing::in_seconds;
using Bytes = std::vector<std::uint8_t>;

// Opcodes as raw bytes, the form they take at index 4 of a packet and in the carried header of a
// stream start.
constexpr auto DATA = static_cast<std::uint8_t>(SyncOpcode::Data);
constexpr auto STREAM = static_cast<std::uint8_t>(SyncOpcode::Stream);
constexpr auto NOTIFY = static_cast<std::uint8_t>(SyncOpcode::Notify);

// Four little-endian bytes, the form used for stream ids, declared totals, offsets and frame
// lengths.
Bytes u32(std::uint32_t value) {
  Bytes out;
  put_u32_le(out, value);
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A STREAM_START packet: id, declared total, then a carried 3-byte header (opcode, sub-opcode 150,
// encoding) and first_bytes of data, so its segment header is 11 bytes. The outer packet is always
// raw; the encoding argument goes only into the carried header.
Bytes start_segment(std::uint32_t id, std::uint32_t total, std::uint8_t opcode, std::size_t first_bytes,
                    std::uint8_t encoding = ENCODING_RAW) {
  return encode_sync_packet(STREAM, STREAM_START, ENCODING_RAW,
                            cat({u32(id), u32(total), Bytes{opcode, 150, encoding}, Bytes(first_bytes, 'a')}));
}

// A data or end segment (or any sub-opcode given): id and offset take 8 bytes, then the filler.
Bytes segment(std::uint8_t sub, std::uint32_t id, std::uint32_t offset, std::size_t bytes) {
  return encode_sync_packet(STREAM, sub, ENCODING_RAW, cat({u32(id), u32(offset), Bytes(bytes, 'b')}));
}

// Fixed seed: every call with the same n returns the same bytes, so a payload sent twice is the
// same payload.
Bytes random_bytes(std::size_t n) {
  std::mt19937 generator(42);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(generator());
  return out;
}

struct ReadRow {
  const char* name;
  // The peer's traffic, packet by packet (each in its own frame); raw bytes go to the socket unencrypted.
  std::vector<Bytes> packets;
  Bytes raw;
  // Expected: an error text, or else a Data packet of this payload size.
  std::string error;
  std::size_t data_size = 0;
};

// Each row gets a fresh pair, so stream state and authorization never leak from one row into the
// next.
void run_read_rows(const std::vector<ReadRow>& rows) {
  for (const ReadRow& row : rows) {
    SCOPED_TRACE(row.name);
    ConnectedPair pair;
    // The peer writes on its own thread while the local side reads, so a write larger than the
    // socket buffer cannot block the case. An ASSERT inside the lambda only leaves the lambda;
    // gtest still records the failure.
    std::thread writer([&] {
      for (const Bytes& packet : row.packets) ASSERT_TRUE(pair.peer->write_frame(packet).has_value());
      if (!row.raw.empty()) {
        ASSERT_EQ(::write(pair.peer_fd, row.raw.data(), row.raw.size()), ssize_t(row.raw.size()));
      }
    });
    // The 5-second deadline keeps a row whose packet never completes from hanging; errors reach
    // display() prefixed with "transport error: ".
    auto read = pair.local->read_packet(in_seconds(5));
    writer.join();
    if (!row.error.empty()) {
      ASSERT_FALSE(read.has_value()) << "expected " << row.error;
      EXPECT_EQ(read.error().display(), "transport error: " + row.error);
    } else {
      ASSERT_TRUE(read.has_value()) << read.error().display();
      EXPECT_EQ(read->kind, ReceivedPacket::Kind::Data);
      EXPECT_EQ(read->payload.size(), row.data_size);
    }
  }
}

TEST(Frames, FrameAndPacketBoundsOnRead) {
  // The first byte is the low byte of the little-endian size field, so -1 and +1 give 6 and 8
  // against the 7 bytes that follow it (3 header bytes + 4 payload).
  Bytes short_by_one = encode_sync_packet(DATA, 150, ENCODING_RAW, Bytes(4, 'x'));
  short_by_one[0] -= 1;
  Bytes long_by_one = encode_sync_packet(DATA, 150, ENCODING_RAW, Bytes(4, 'x'));
  long_by_one[0] += 1;
  // A length prefix of 40 and 40 bytes that were never encrypted: the frame is read whole and then
  // fails its tag check.
  Bytes bad_tag_frame = cat({u32(40), Bytes(40, 7)});
  // The 65,536 row writes only a bare length prefix; the read refuses it on the prefix alone,
  // before any body arrives.
  run_read_rows({
      {"frame of 65,535 bytes",
       {encode_sync_packet(DATA, 150, ENCODING_RAW, Bytes(MAX_SINGLE_PACKET_PAYLOAD, 1))},
       {},
       "",
       MAX_SINGLE_PACKET_PAYLOAD},
      {"frame of 65,536 bytes", {}, u32(65536), "frame too large: 65536"},
      {"packet of 6 bytes", {Bytes{2, 0, 0, 0, DATA, 150}}, {}, "frame decode: packet shorter than header (7 bytes)"},
      {"size field one short", {short_by_one}, {}, "frame decode: incomplete packet: size field 6 != actual 7"},
      {"size field one over", {long_by_one}, {}, "frame decode: incomplete packet: size field 8 != actual 7"},
      {"frame that fails its tag", {}, bad_tag_frame, "noise: decryption failed"},
  });
}

TEST(Frames, StreamBoundsOnRead) {
  // Each open() declares 100 bytes and carries the first 10, so the next data or end segment must
  // start at offset 10.
  const auto open = [](std::uint32_t id) { return start_segment(id, 100, DATA, 10); };
  // Worked: 10 + 50 + 40 = 100 completes id 7. The rows bound a stream to four open at once and a
  // declaration of MAX_SYNC_PAYLOAD; the start without a carried header has 4 + 4 + 2 = 10 bytes,
  // short of 11, and a 7-byte segment lacks its 8 bytes of id and offset. An end must land exactly
  // on the total (10 + 89 = 99 fails), and an unknown sub-opcode is skipped so the read returns
  // the next Data packet.
  run_read_rows({
      {"start, data and end reassemble",
       {open(7), segment(STREAM_DATA, 7, 10, 50), segment(STREAM_END, 7, 60, 40)},
       {},
       "",
       100},
      {"start for an open id", {open(1), open(1)}, {}, "stream declaration exceeds resource bounds"},
      {"fifth open stream",
       {open(1), open(2), open(3), open(4), open(5)},
       {},
       "stream declaration exceeds resource bounds"},
      {"declared 8,388,609 bytes",
       {start_segment(1, MAX_SYNC_PAYLOAD + 1, DATA, 10)},
       {},
       "stream declaration exceeds resource bounds"},
      {"declared 8,388,608 bytes accepted",
       {start_segment(1, MAX_SYNC_PAYLOAD, DATA, 10), open(2), open(3), open(4), open(5)},
       {},
       "stream declaration exceeds resource bounds"},
      {"first bytes beyond the total",
       {start_segment(1, 5, DATA, 6)},
       {},
       "stream declaration exceeds resource bounds"},
      {"start without the carried header",
       {encode_sync_packet(STREAM, STREAM_START, 0, cat({u32(1), u32(9), Bytes{4, 150}}))},
       {},
       "stream segment too short"},
      {"segment of 7 bytes", {encode_sync_packet(STREAM, STREAM_DATA, 0, Bytes(7, 0))}, {}, "stream segment too short"},
      {"data for an unknown id", {segment(STREAM_DATA, 3, 0, 5)}, {}, "stream data for unknown id"},
      {"data at the wrong offset", {open(1), segment(STREAM_DATA, 1, 11, 5)}, {}, "stream offset mismatch"},
      {"data past the total", {open(1), segment(STREAM_DATA, 1, 10, 91)}, {}, "stream data exceeds declared size"},
      {"end for an unknown id", {segment(STREAM_END, 3, 0, 5)}, {}, "stream end for unknown id"},
      {"end at the wrong offset", {open(1), segment(STREAM_END, 1, 9, 90)}, {}, "stream offset mismatch at end"},
      {"end past the total", {open(1), segment(STREAM_END, 1, 10, 91)}, {}, "stream end exceeds declared size"},
      {"end short of the total", {open(1), segment(STREAM_END, 1, 10, 89)}, {}, "reassembled stream size mismatch"},
      {"unknown stream sub-opcode ignored",
       {segment(9, 1, 0, 3), encode_sync_packet(DATA, 202, 0, Bytes(3, 0))},
       {},
       "",
       3},
  });
}

TEST(Frames, PayloadEncodingsAndDroppedTraffic) {
  // One byte past MAX_SYNC_PAYLOAD of zeros; gzip shrinks it enough to fit a single packet, as the
  // next assertion checks, so only the inflated size can trip the bound.
  Bytes bomb_source(MAX_SYNC_PAYLOAD + 1, 0);
  Bytes bomb = gzip_compress(bomb_source).value();
  ASSERT_LT(bomb.size(), 65512u);
  // Inflates to exactly MAX_SYNC_PAYLOAD, which is accepted.
  Bytes exact = gzip_compress(Bytes(MAX_SYNC_PAYLOAD, 0)).value();
  // Stream-start body: id 1, total 3, a carried Notify/authorized header, then all 3 bytes, so the
  // stream completes in its first segment; the reader drops the reassembled notice and returns the
  // Data packet after it.
  Bytes notify_carried = cat({u32(1), u32(3), Bytes{NOTIFY, NOTIFY_AUTHORIZED, ENCODING_RAW}, Bytes{0, 0, 0}});
  // Non-gzip data fails with the decompressor's own message under "io:"; an encoding byte of 2 is
  // returned undecoded. Opcode 1 (pong), opcode 9 and notify sub-opcode 2 are all skipped before
  // the one-byte Data packet.
  run_read_rows({
      {"gzip bomb",
       {encode_sync_packet(DATA, 202, ENCODING_GZIP, bomb)},
       {},
       "decompressed sync payload exceeds resource bound"},
      {"gzip of exactly 8 MiB", {encode_sync_packet(DATA, 202, ENCODING_GZIP, exact)}, {}, "", MAX_SYNC_PAYLOAD},
      {"gzip that is not gzip",
       {encode_sync_packet(DATA, 202, ENCODING_GZIP, Bytes(20, 'z'))},
       {},
       "io: incorrect header check"},
      {"encoding 2 passed through raw", {encode_sync_packet(DATA, 203, 2, Bytes(20, 'z'))}, {}, "", 20},
      {"pong, unknown opcode and notify sub-opcode dropped",
       {encode_sync_packet(1, 0, 0, {}), encode_sync_packet(9, 0, 0, {}), encode_sync_packet(NOTIFY, 2, 0, {}),
        encode_sync_packet(DATA, 150, 0, Bytes(1, 0))},
       {},
       "",
       1},
      {"notify inside a stream dropped",
       {encode_sync_packet(STREAM, STREAM_START, 0, notify_carried), encode_sync_packet(DATA, 150, 0, Bytes(2, 0))},
       {},
       "",
       2},
  });
}

// Opcode 0 is a ping; read_packet answers it and keeps reading, so the first value returned is the
// first notice.
TEST(Frames, PingIsAnsweredAndNoticesCarryTheName) {
  ConnectedPair pair;
  const Bytes long_name(100, 'n');
  const Bytes bad_utf8{'G', 0xff, 'j'};
  // Notice payloads here are a 1-byte id length, the id, a 1-byte name length and the name: "id1"
  // with a 100-byte name, an empty id with a 3-byte name, then two empty payloads.
  for (const Bytes& packet :
       {encode_sync_packet(0, 0, 0, {}),
        encode_sync_packet(NOTIFY, NOTIFY_AUTHORIZED, 0, cat({Bytes{3, 'i', 'd', '1', 100}, long_name})),
        encode_sync_packet(NOTIFY, NOTIFY_AUTHORIZED, 0, cat({Bytes{0, 3}, bad_utf8})),
        encode_sync_packet(NOTIFY, NOTIFY_AUTHORIZED, 0, {}), encode_sync_packet(NOTIFY, NOTIFY_UNAUTHORIZED, 0, {})})
    ASSERT_TRUE(pair.peer->write_frame(packet).has_value());
  auto first = pair.local->read_packet(in_seconds(5));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->kind, ReceivedPacket::Kind::Authorized);
  // The 100-byte name is cut to MAX_PEER_NAME_BYTES.
  EXPECT_EQ(first->peer_name, std::string(MAX_PEER_NAME_BYTES, 'n'));
  EXPECT_TRUE(pair.local->authorized());
  // The pong was written by the local side during the first read, when it met the ping.
  auto pong = pair.peer->read_raw_packet(in_seconds(5));
  ASSERT_TRUE(pong.has_value());
  EXPECT_EQ(*pong, encode_sync_packet(1, 0, ENCODING_RAW, {}));
  // The invalid byte 0xff becomes U+FFFD (EF BF BD) between the valid letters.
  EXPECT_EQ(pair.local->read_packet(in_seconds(5))->peer_name, "G\xEF\xBF\xBDj");
  // A declared name of 65 bytes: 63 'a' then a two-byte é; a cut at 64 would split é, so the name
  // stops at 63.
  EXPECT_EQ(parse_authorized_name(cat({Bytes{0, 65}, Bytes(63, 'a'), Bytes{0xC3, 0xA9}})), std::string(63, 'a'));
  // An empty notice payload gives an empty name rather than an error.
  EXPECT_EQ(pair.local->read_packet(in_seconds(5))->peer_name, "");
  // The Unauthorized notice clears the authorized flag that the first notice set.
  EXPECT_EQ(pair.local->read_packet(in_seconds(5))->kind, ReceivedPacket::Kind::Unauthorized);
  EXPECT_FALSE(pair.local->authorized());
}

// Grayjay refuses names past 64 bytes; the name is cut before a character, never inside one.
TEST(Frames, AuthorizationCarriesAFreshIdAndAShortName) {
  struct Row {
    std::string name;
    std::string sent;
  };
  const std::string e_acute = "\xC3\xA9";
  // 64 'a' pass whole; 63 'a' + é is 65 bytes, so é is dropped; 62 'a' + é is exactly 64 bytes, so
  // only the trailing 'b' goes.
  const std::vector<Row> rows = {
      {"Vesk Zuno", "Vesk Zuno"},
      {std::string(64, 'a'), std::string(64, 'a')},
      {std::string(63, 'a') + e_acute, std::string(63, 'a')},
      {std::string(62, 'a') + e_acute + "b", std::string(62, 'a') + e_acute},
  };
  std::string first_id;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ConnectedPair pair;
    ASSERT_TRUE(send_authorization(*pair.local, row.name).has_value());
    auto raw = pair.peer->read_raw_packet(in_seconds(5));
    ASSERT_TRUE(raw.has_value());
    auto packet = parse_sync_packet_header(*raw);
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(packet->opcode, NOTIFY);
    EXPECT_EQ(packet->sub_opcode, NOTIFY_AUTHORIZED);
    // The payload starts with a 1-byte id length of 36, then the id in UUID text form, where index
    // 14 holds the version digit 4.
    ASSERT_EQ(packet->payload[0], 36);
    const std::string id(packet->payload.begin() + 1, packet->payload.begin() + 37);
    EXPECT_EQ(id[14], '4') << id;
    // Each row's pair must be sent an id that differs from the previous row's.
    EXPECT_NE(id, first_id);
    first_id = id;
    // parse_authorized_name reads the same payload layout that the notices in the previous test
    // use.
    EXPECT_EQ(parse_authorized_name(packet->payload), row.sent);
  }
}

// A peer that keeps pinging faster than the socket time-out must not hold a reader past its deadline.
TEST(Frames, ReadingEndsAtTheDeadlineWhilePingsKeepArriving) {
  // 400 ms is the socket time-out; pings arrive faster than that, so a read that waited only for
  // silence would never end.
  ConnectedPair pair(std::chrono::milliseconds(400));
  std::atomic<bool> stop{false};
  // Each turn sends a ping and reads the pong for up to 0.1 s, keeping traffic flowing until stop
  // is set; a failed write ends the thread.
  std::thread pinger([&] {
    while (!stop) {
      if (!pair.peer->write_frame(encode_sync_packet(0, 0, 0, {})).has_value()) return;
      (void)pair.peer->read_raw_packet(in_seconds(0.1));
    }
  });
  const auto started = Clock::now();
  auto read = pair.local->read_packet(in_seconds(1.0));
  const auto took = Clock::now() - started;
  stop = true;
  pinger.join();
  ASSERT_TRUE(read.has_value()) << read.error().display();
  // Reaching the deadline is a successful read of kind DeadlineReached, not an error.
  EXPECT_EQ(read->kind, ReceivedPacket::Kind::DeadlineReached);
  EXPECT_TRUE(zuno::testing::ended_at_time_out(took, std::chrono::seconds(1)));

  // With no traffic at all the 200 ms socket time-out makes the read fail, and that failure is
  // marked as a clean end.
  ConnectedPair quiet(std::chrono::milliseconds(200));
  auto idle = quiet.local->read_packet(in_seconds(5));
  ASSERT_FALSE(idle.has_value());
  EXPECT_TRUE(quiet.local->last_failure_was_clean_end());
  quiet.peer.reset();
  // A peer that closes gives end-of-file, also reported as a clean end.
  ConnectedPair closed;
  closed.peer.reset();
  auto eof = closed.local->read_packet(in_seconds(5));
  ASSERT_FALSE(eof.has_value());
  EXPECT_TRUE(closed.local->last_failure_was_clean_end());
}

// How many frames, of which packet kinds, a send becomes.
TEST(Frames, SendSplitsLargePayloadsIntoStreams) {
  struct Row {
    std::size_t size;
    std::vector<std::pair<std::uint8_t, std::size_t>> packets;  // (stream sub-opcode or 255 for a plain packet, size)
  };
  // A plain packet is payload + 7 bytes; a stream start adds 11 bytes of segment header and data
  // or end segments add 8. One byte past MAX_SINGLE_PACKET_PAYLOAD already needs a stream whose
  // end carries 12 bytes, so START_SEGMENT_BYTES is 11 less than MAX_SINGLE_PACKET_PAYLOAD; the
  // last row shows full start and data packets of 65,519 bytes each.
  const std::vector<Row> rows = {
      {MAX_SINGLE_PACKET_PAYLOAD, {{255, MAX_SINGLE_PACKET_PAYLOAD + 7}}},
      {MAX_SINGLE_PACKET_PAYLOAD + 1, {{STREAM_START, 7 + 11 + START_SEGMENT_BYTES}, {STREAM_END, 7 + 8 + 12}}},
      {START_SEGMENT_BYTES + DATA_SEGMENT_BYTES,
       {{STREAM_START, 7 + 11 + START_SEGMENT_BYTES}, {STREAM_END, 7 + 8 + DATA_SEGMENT_BYTES}}},
      {START_SEGMENT_BYTES + DATA_SEGMENT_BYTES + 1,
       {{STREAM_START, 65519}, {STREAM_DATA, 65519}, {STREAM_END, 7 + 8 + 1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    ConnectedPair pair;
    const Bytes payload = random_bytes(row.size);
    // The payload is sent twice: the first send is checked packet by packet through
    // read_raw_packet, the second is reassembled by read_packet and compared.
    std::thread sender([&] {
      ASSERT_TRUE(pair.local->send_packet(SyncOpcode::Data, 202, payload, false).has_value());
      ASSERT_TRUE(pair.local->send_packet(SyncOpcode::Data, 202, payload, false).has_value());
    });
    for (auto [kind, size] : row.packets) {
      auto packet = pair.peer->read_raw_packet(in_seconds(5));
      ASSERT_TRUE(packet.has_value());
      EXPECT_EQ(packet->size(), size);
      // Byte 4 of a raw packet is its opcode and byte 5 its sub-opcode.
      EXPECT_EQ((*packet)[4], kind == 255 ? DATA : STREAM);
      if (kind != 255) {
        EXPECT_EQ((*packet)[5], kind);
      }
    }
    auto again = pair.peer->read_packet(in_seconds(5));
    sender.join();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->payload, payload);
    // Each streamed send takes a stream id, so two leave the counter at 2; plain sends leave it at
    // 0.
    EXPECT_EQ(pair.local->next_stream_id(), row.packets.size() > 1 ? 2u : 0u);
  }

  ConnectedPair pair;
  // send_data refuses a payload over MAX_SYNC_PAYLOAD before encoding it.
  auto too_big = pair.local->send_data(202, Bytes(MAX_SYNC_PAYLOAD + 1, 0));
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error().text(), "outgoing sync payload exceeds resource bound");
  // Random bytes do not shrink under gzip, so the encoded form exceeds the bound although the raw
  // size is exactly the limit.
  auto incompressible = pair.local->send_data(202, random_bytes(MAX_SYNC_PAYLOAD));
  ASSERT_FALSE(incompressible.has_value());
  EXPECT_EQ(incompressible.error().text(), "encoded sync payload exceeds resource bound");
}

TEST(Frames, CompressedDataRoundTripsBothWays) {
  ConnectedPair pair;
  std::string json;
  // About 3 MB of highly repetitive JSON, far larger than one packet; the peer must get back the
  // exact bytes.
  for (int i = 0; json.size() < 3'000'000; ++i)
    json += "{\"url\":\"https://www.youtube.com/watch?v=" + std::to_string(i) + "\"},";
  const Bytes payload(json.begin(), json.end());
  const Bytes small{'{', '}'};
  // Sending runs on a thread because the peer reads at the same time; a large send would otherwise
  // fill the socket and stall.
  std::thread sender([&] {
    ASSERT_TRUE(pair.local->send_data(202, payload).has_value());
    ASSERT_TRUE(pair.local->send_data(203, small).has_value());
  });
  auto first = pair.peer->read_packet(in_seconds(5));
  auto second = pair.peer->read_packet(in_seconds(5));
  sender.join();
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->sub_opcode, 202);
  EXPECT_EQ(first->payload, payload);
  EXPECT_EQ(second->sub_opcode, 203);
  EXPECT_EQ(second->payload, small);
}

}  // namespace
