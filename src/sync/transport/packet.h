#pragma once
// The packets that travel inside encrypted frames on a device-sync connection, and their bounds.
//
//   packet  = size (u32 LE, 3 + payload length) | opcode | sub-opcode | content encoding | payload
//   frame   = length (u32 LE, below 65,536) | one Noise transport message holding one packet
//
// Payloads larger than one packet travel as a stream of segments (see stream.h); Data payloads are gzip.
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/base/result.h"
#include "src/sync/sync_error.h"

namespace zuno::sync::transport {

enum class SyncOpcode : std::uint8_t {
  Ping = 0,
  Pong = 1,
  Notify = 2,
  Stream = 3,
  Data = 4,
};

inline constexpr std::uint8_t NOTIFY_AUTHORIZED = 0;
inline constexpr std::uint8_t NOTIFY_UNAUTHORIZED = 1;
inline constexpr std::uint8_t STREAM_START = 0;
inline constexpr std::uint8_t STREAM_DATA = 1;
inline constexpr std::uint8_t STREAM_END = 2;
inline constexpr std::uint8_t ENCODING_RAW = 0;
inline constexpr std::uint8_t ENCODING_GZIP = 1;

inline constexpr std::size_t MAX_FRAME_CIPHERTEXT = 65535;
inline constexpr std::size_t PACKET_HEADER_BYTES = 7;
inline constexpr std::size_t MAX_SINGLE_PACKET_PAYLOAD = 65512;
inline constexpr std::size_t START_SEGMENT_BYTES = 65501;
inline constexpr std::size_t DATA_SEGMENT_BYTES = 65504;
// Before and after compression, sending and receiving.
inline constexpr std::size_t MAX_SYNC_PAYLOAD = 8'388'608;
inline constexpr std::size_t MAX_OPEN_STREAMS = 4;
inline constexpr int GZIP_LEVEL = 6;

static_assert(MAX_SINGLE_PACKET_PAYLOAD + PACKET_HEADER_BYTES + 16 == MAX_FRAME_CIPHERTEXT);
static_assert(START_SEGMENT_BYTES + 11 == MAX_SINGLE_PACKET_PAYLOAD);
static_assert(DATA_SEGMENT_BYTES + 8 == MAX_SINGLE_PACKET_PAYLOAD);

std::vector<std::uint8_t> encode_sync_packet(std::uint8_t opcode, std::uint8_t sub_opcode, std::uint8_t encoding,
                                             std::span<const std::uint8_t> payload);

struct PacketView {
  std::uint8_t opcode = 0;
  std::uint8_t sub_opcode = 0;
  std::uint8_t encoding = 0;
  std::span<const std::uint8_t> payload;
};

// Fails with "packet shorter than header (7 bytes)" or "incomplete packet: size field {} != actual {}"
// (the bare texts; the reader wraps them).
tl::expected<PacketView, std::string> parse_sync_packet_header(std::span<const std::uint8_t> packet);

// gzip at level 6. A failure is Transport "io: {}".
SyncResult<std::vector<std::uint8_t>> gzip_compress(std::span<const std::uint8_t> payload);

// Encoding 1: gzip-decodes, stopping as soon as the output passes 8,388,608 bytes ("decompressed sync payload
// exceeds resource bound"); bad data is "io: {}". Any other encoding hands the payload back unchanged.
SyncResult<std::vector<std::uint8_t>> decompress_payload(std::uint8_t encoding, std::vector<std::uint8_t> payload);

void put_u32_le(std::vector<std::uint8_t>& out, std::uint32_t value);
std::uint32_t get_u32_le(const std::uint8_t* bytes);

}  // namespace zuno::sync::transport
