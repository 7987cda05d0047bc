#pragma once
// An open, authenticated device-sync connection: the socket, the Noise transport state, the open inbound
// streams and the outbound stream counter. Every packet travels in one encrypted frame; reading answers Pings
// on its own and reassembles streams.
//
// Owned by the device-sync worker thread for one operation; destroying it closes the socket.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/noise/cipher_state.h"
#include "src/sync/sync_error.h"
#include "src/sync/transport/packet.h"
#include "src/sync/transport/socket.h"
#include "src/sync/transport/stream.h"

namespace zuno::sync::transport {

// What read_packet hands the caller.
struct ReceivedPacket {
  enum class Kind {
    // A Data packet (also one reassembled from a stream), decompressed.
    Data,
    Authorized,
    Unauthorized,
    // The caller's deadline passed before a frame started.
    DeadlineReached,
  };
  Kind kind = Kind::Data;
  std::uint8_t sub_opcode = 0;
  std::vector<std::uint8_t> payload;
  // The name an authorized notice carries, decoded as UTF-8 with replacement.
  std::string peer_name;
};

// Peer names longer than this are cut (Grayjay refuses longer ones itself).
inline constexpr std::size_t MAX_PEER_NAME_BYTES = 64;

class PeerConnection {
 public:
  PeerConnection(Socket socket, noise::TransportState noise, std::chrono::milliseconds io_timeout)
      : m_socket(std::move(socket)), m_noise(std::move(noise)), m_io_timeout(io_timeout) {}

  // Encrypts one packet and writes its frame in one buffer.
  SyncResult<void> write_frame(std::span<const std::uint8_t> packet);
  // Sends the payload as one packet or, past 65,512 bytes, as a stream; Data is gzip-compressed when asked.
  SyncResult<void> send_packet(SyncOpcode opcode, std::uint8_t sub_opcode, std::span<const std::uint8_t> payload,
                               bool compress);
  SyncResult<void> send_data(std::uint8_t sub_opcode, std::span<const std::uint8_t> payload) {
    return send_packet(SyncOpcode::Data, sub_opcode, payload, true);
  }

  // Reads frames until something for the caller arrives or the deadline passes; the deadline is checked before
  // every frame and no socket wait reaches past it, so a peer that keeps pinging cannot hold the caller.
  SyncResult<ReceivedPacket> read_packet(Deadline deadline);
  // Reads and decrypts one frame and answers its packet bytes uninterpreted (no Pong, no streams).
  SyncResult<std::vector<std::uint8_t>> read_raw_packet(Deadline deadline);
  // Whether the last read_packet failure was a clean end: the peer closed, or went quiet, between frames.
  bool last_failure_was_clean_end() const { return m_clean_end; }

  bool authorized() const { return m_authorized; }
  std::uint32_t next_stream_id() const { return m_next_stream_id; }
  std::size_t open_stream_count() const { return m_streams.open_count(); }

  // Shuts the write side, drains what the peer still sends for a moment, and closes.
  void finish();

  // Details kept for the operations: the peer id, our key text, the peer's protocol version.
  std::string remote_key;
  std::string local_key;
  std::int32_t peer_version = 0;

 private:
  enum class FrameRead { Packet, Deadline };
  SyncResult<FrameRead> read_frame(Deadline deadline, std::vector<std::uint8_t>& plaintext);
  SyncResult<bool> dispatch(const PacketView& packet, ReceivedPacket& out);
  SyncResult<bool> handle_carried(CarriedPacket carried, ReceivedPacket& out);

  Socket m_socket;
  noise::TransportState m_noise;
  std::chrono::milliseconds m_io_timeout;
  InboundStreams m_streams;
  std::uint32_t m_next_stream_id = 0;
  bool m_authorized = false;
  bool m_clean_end = false;
  std::vector<std::uint8_t> m_frame;
};

// The name in an authorized notice's payload: a length byte and the connection id (skipped), a length byte and
// up to that many bytes of name, decoded as UTF-8 with replacement and cut to 64 bytes; a payload too short for a
// part gives what is there, never an error.
std::string parse_authorized_name(std::span<const std::uint8_t> payload);

// The text cut to at most `max_bytes` without splitting a UTF-8 character.
std::string_view cut_utf8(std::string_view text, std::size_t max_bytes);

}  // namespace zuno::sync::transport
