/*
 * Implements PeerConnection's packet layer on top of a Noise transport state. Sending encodes each
 * packet, compressing Data when asked, and then either writes it as one encrypted length-prefixed
 * frame or hands it to segment_stream, which writes each segment through write_frame. Reading runs
 * read_packet, then read_frame, parse_sync_packet_header and dispatch. Dispatch answers Pings,
 * records authorization notices, feeds Stream packets to the inbound stream table and decompresses
 * Data before handing it back. The Noise state advances with every frame in each direction, so
 * frames are written and read one at a time, in order.
 */
#include "src/sync/transport/peer_connection.h"

#include <algorithm>

#include "lib/base/unicode.h"

namespace zuno::sync::transport {

namespace {

SyncError noise_error(const Error& error) { return SyncError::transport("noise: " + error.message()); }

}  // namespace

SyncResult<void> PeerConnection::write_frame(std::span<const std::uint8_t> packet) {
  // The buffer holds the 4-byte length, the packet and the 16-byte tag. A 10-byte packet gives a
  // 30-byte frame whose length field says 26.
  std::vector<std::uint8_t> frame(4 + packet.size() + noise::TAG_LEN);
  auto sealed = m_noise.encrypt(packet, std::span<std::uint8_t>(frame).subspan(4));
  if (!sealed.has_value()) return sync_fail(noise_error(sealed.error()));
  if (*sealed > frame.size() - 4) return sync_fail(SyncError::transport("Noise produced an invalid ciphertext length"));
  frame.resize(4 + *sealed);
  // The length is written after encryption because only then is the ciphertext size known.
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<std::uint8_t>(*sealed >> (8 * i));
  return m_socket.write_all(frame, Clock::now() + m_io_timeout);
}

SyncResult<void> PeerConnection::send_packet(SyncOpcode opcode, std::uint8_t sub_opcode,
                                             std::span<const std::uint8_t> payload, bool compress) {
  // The bound is checked on the raw payload here and again after compression, so neither form may
  // pass 8,388,608 bytes.
  if (payload.size() > MAX_SYNC_PAYLOAD)
    return sync_fail(SyncError::transport("outgoing sync payload exceeds resource bound"));
  std::vector<std::uint8_t> compressed;
  std::uint8_t encoding = ENCODING_RAW;
  // Only Data is ever compressed. Ping, Notify and other opcodes go raw even when compress is
  // true.
  if (opcode == SyncOpcode::Data && compress) {
    compressed = ZUNO_TRY(gzip_compress(payload));
    payload = compressed;
    encoding = ENCODING_GZIP;
  }
  if (payload.size() > MAX_SYNC_PAYLOAD)
    return sync_fail(SyncError::transport("encoded sync payload exceeds resource bound"));
  const auto op = static_cast<std::uint8_t>(opcode);
  if (payload.size() <= MAX_SINGLE_PACKET_PAYLOAD)
    return write_frame(encode_sync_packet(op, sub_opcode, encoding, payload));
  // Stream ids count up from zero on each connection, one per streamed send. A payload that is
  // 100,000 bytes after encoding takes this path; one of 65,512 bytes does not.
  const std::uint32_t id = m_next_stream_id++;
  return segment_stream(id, op, sub_opcode, encoding, payload,
                        [this](std::span<const std::uint8_t> packet) { return write_frame(packet); });
}

SyncResult<PeerConnection::FrameRead> PeerConnection::read_frame(Deadline deadline,
                                                                 std::vector<std::uint8_t>& plaintext) {
  // A single read waits at most the socket time-out, and never past the caller's deadline.
  const Deadline now = Clock::now();
  const Deadline read_deadline = std::min(deadline, now + m_io_timeout);
  std::uint8_t length_bytes[4];
  Socket::ReadResult read = m_socket.read_exact(length_bytes, read_deadline);
  // An idle time-out means the caller's deadline passed only when that deadline, not the socket
  // time-out, bounded this read. read_packet then rechecks the deadline and returns
  // DeadlineReached.
  if (read.end == Socket::ReadEnd::IdleTimeout && read_deadline == deadline) return FrameRead::Deadline;
  if (read.end != Socket::ReadEnd::Complete) {
    // A close or time-out while waiting for a frame's length is recorded as a clean end for
    // last_failure_was_clean_end. Other socket errors are not.
    m_clean_end = read.end == Socket::ReadEnd::IdleTimeout || read.end == Socket::ReadEnd::Closed;
    return sync_fail(read.error);
  }
  const std::uint32_t length = get_u32_le(length_bytes);
  // Bounds the length before resizing m_frame, which is reused across frames rather than allocated
  // on each read.
  if (length > MAX_FRAME_CIPHERTEXT)
    return sync_fail(SyncError::transport("frame too large: " + std::to_string(length)));
  m_frame.resize(length);
  read = m_socket.read_exact(m_frame, std::min(deadline, Clock::now() + m_io_timeout));
  if (read.end != Socket::ReadEnd::Complete) {
    if (read.end == Socket::ReadEnd::Closed || read.end == Socket::ReadEnd::IdleTimeout)
      read.error = SyncError::transport("io: connection ended in the middle of a frame");
    return sync_fail(read.error);
  }
  // Plaintext is never longer than the ciphertext, so sizing it to the length is enough. It is
  // then shrunk to the size decrypt reports.
  plaintext.resize(length);
  auto opened = m_noise.decrypt(m_frame, plaintext);
  if (!opened.has_value()) return sync_fail(noise_error(opened.error()));
  plaintext.resize(*opened);
  return FrameRead::Packet;
}

SyncResult<ReceivedPacket> PeerConnection::read_packet(Deadline deadline) {
  // Cleared on each call so that the flag describes only this call's failure.
  m_clean_end = false;
  std::vector<std::uint8_t> plaintext;
  for (;;) {
    ReceivedPacket out;
    // Checked before every frame, so Pings or unused packets cannot keep the caller past its
    // deadline.
    if (Clock::now() >= deadline) {
      out.kind = ReceivedPacket::Kind::DeadlineReached;
      return out;
    }
    const FrameRead frame = ZUNO_TRY(read_frame(deadline, plaintext));
    // Goes back to the deadline check, which then reports DeadlineReached.
    if (frame == FrameRead::Deadline) continue;
    auto packet = parse_sync_packet_header(plaintext);
    if (!packet.has_value()) return sync_fail(SyncError::transport("frame decode: " + packet.error()));
    if (ZUNO_TRY(dispatch(*packet, out))) return out;
  }
}

SyncResult<std::vector<std::uint8_t>> PeerConnection::read_raw_packet(Deadline deadline) {
  std::vector<std::uint8_t> plaintext;
  const FrameRead frame = ZUNO_TRY(read_frame(deadline, plaintext));
  // Unlike in read_packet, reaching the deadline here is an error.
  if (frame == FrameRead::Deadline) return sync_fail(SyncError::transport("io: read timed out"));
  return plaintext;
}

// Answers true when `out` holds something for the caller; false to read on.
SyncResult<bool> PeerConnection::dispatch(const PacketView& packet, ReceivedPacket& out) {
  switch (packet.opcode) {
    case static_cast<std::uint8_t>(SyncOpcode::Ping):
      // Each Ping gets an empty raw Pong at once, and reading continues.
      ZUNO_TRY(write_frame(encode_sync_packet(static_cast<std::uint8_t>(SyncOpcode::Pong), 0, ENCODING_RAW, {})));
      return false;
    case static_cast<std::uint8_t>(SyncOpcode::Notify):
      if (packet.sub_opcode == NOTIFY_AUTHORIZED) {
        m_authorized = true;
        out.kind = ReceivedPacket::Kind::Authorized;
        out.peer_name = parse_authorized_name(packet.payload);
        return true;
      }
      if (packet.sub_opcode == NOTIFY_UNAUTHORIZED) {
        m_authorized = false;
        out.kind = ReceivedPacket::Kind::Unauthorized;
        return true;
      }
      // Other Notify sub-opcodes are ignored.
      return false;
    case static_cast<std::uint8_t>(SyncOpcode::Stream): {
      // handle yields a packet only when a stream completes; until then reading continues.
      auto carried = ZUNO_TRY(m_streams.handle(packet.sub_opcode, packet.payload));
      if (!carried) return false;
      return handle_carried(std::move(*carried), out);
    }
    case static_cast<std::uint8_t>(SyncOpcode::Data):
      // The payload is copied so that it outlives the plaintext buffer, which the next frame
      // overwrites.
      return handle_carried({packet.opcode, packet.sub_opcode, packet.encoding,
                             std::vector<std::uint8_t>(packet.payload.begin(), packet.payload.end())},
                            out);
    default: return false;  // Pong, and opcodes this side does not speak
  }
}

SyncResult<bool> PeerConnection::handle_carried(CarriedPacket carried, ReceivedPacket& out) {
  // Only Data is useful once reassembled; a stream carrying anything else is dropped.
  if (carried.opcode != static_cast<std::uint8_t>(SyncOpcode::Data)) return false;
  out.kind = ReceivedPacket::Kind::Data;
  out.sub_opcode = carried.sub_opcode;
  // Raw payloads pass through unchanged; gzip payloads are inflated under the 8,388,608-byte
  // bound.
  out.payload = ZUNO_TRY(decompress_payload(carried.encoding, std::move(carried.payload)));
  return true;
}

// Waits up to one second for the peer's remaining bytes before closing.
void PeerConnection::finish() { m_socket.shutdown_and_close(std::chrono::milliseconds(1000)); }

std::string parse_authorized_name(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return {};
  const std::size_t id_length = payload[0];
  // The payload must hold the id length byte, the id and the name length byte, or the name is
  // empty. For [36, 36 id bytes, 5, "Phone"], rest begins at index 37, declared is 5 and the name
  // is "Phone".
  if (payload.size() < 1 + id_length + 1) return {};
  const auto rest = payload.subspan(1 + id_length);
  const std::size_t declared = rest[0];
  // A declared length past the end takes only the bytes present, so declared 10 with 5 bytes left
  // gives 5.
  const std::size_t available = std::min(declared, rest.size() - 1);
  const std::string name = lossy_utf8(std::string_view(reinterpret_cast<const char*>(rest.data() + 1), available));
  return std::string(cut_utf8(name, MAX_PEER_NAME_BYTES));
}

std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Back off continuation bytes so the cut falls before a character, not inside it.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace zuno::sync::transport
