/*
 * Reassembles inbound stream segments and cuts outbound payloads into them. Every segment begins
 * with a little-endian 32-bit stream id and a second 32-bit word. That word is the total size in a
 * start segment and the byte offset in data and end segments. InboundStreams keeps one Open entry
 * per id from its start until its end, or until an end fails its checks. A failing segment returns
 * a Transport error rather than being skipped.
 */
#include "src/sync/transport/stream.h"

#include "src/sync/transport/packet.h"

namespace zuno::sync::transport {

namespace {

tl::unexpected<SyncError> stream_fail(const char* text) { return sync_fail(SyncError::transport(text)); }

}  // namespace

SyncResult<std::optional<CarriedPacket>> InboundStreams::handle(std::uint8_t sub_opcode,
                                                                std::span<const std::uint8_t> segment) {
  // Sub-opcodes above STREAM_END are passed over without touching any stream.
  if (sub_opcode > STREAM_END) return std::nullopt;
  if (segment.size() < 8) return stream_fail("stream segment too short");
  const std::uint32_t id = get_u32_le(segment.data());
  const std::uint32_t second = get_u32_le(segment.data() + 4);
  const auto rest = segment.subspan(8);
  if (sub_opcode == STREAM_START) return start(id, second, rest);
  return append(id, second, rest, sub_opcode == STREAM_END);
}

SyncResult<std::optional<CarriedPacket>> InboundStreams::start(std::uint32_t id, std::uint32_t total,
                                                               std::span<const std::uint8_t> rest) {
  // After the 8-byte id and total, a start segment holds the carried packet's opcode, sub-opcode
  // and encoding, then its first payload bytes.
  if (rest.size() < 3) return stream_fail("stream segment too short");
  const auto first_bytes = rest.subspan(3);
  // Checking total against MAX_SYNC_PAYLOAD before the reserve bounds the allocation a peer can
  // ask for. A reused id is refused rather than replacing its stream.
  if (total > MAX_SYNC_PAYLOAD || first_bytes.size() > total || m_open.size() >= MAX_OPEN_STREAMS ||
      m_open.count(id) != 0)
    return stream_fail("stream declaration exceeds resource bounds");
  Open open;
  open.total = total;
  open.packet.opcode = rest[0];
  open.packet.sub_opcode = rest[1];
  open.packet.encoding = rest[2];
  open.packet.payload.reserve(total);
  open.packet.payload.assign(first_bytes.begin(), first_bytes.end());
  m_open.emplace(id, std::move(open));
  return std::nullopt;
}

SyncResult<std::optional<CarriedPacket>> InboundStreams::append(std::uint32_t id, std::uint32_t offset,
                                                                std::span<const std::uint8_t> bytes, bool end) {
  auto it = m_open.find(id);
  if (it == m_open.end()) return stream_fail(end ? "stream end for unknown id" : "stream data for unknown id");
  if (!end) {
    Open& open = it->second;
    // Segments must arrive in order, without gaps or overlaps: the offset must equal the bytes
    // already held. The subtraction cannot wrap, since the payload never exceeds total.
    if (offset != open.packet.payload.size()) return stream_fail("stream offset mismatch");
    if (bytes.size() > open.total - open.packet.payload.size()) return stream_fail("stream data exceeds declared size");
    open.packet.payload.insert(open.packet.payload.end(), bytes.begin(), bytes.end());
    return std::nullopt;
  }
  // The entry is removed before the checks, so an end that fails them also discards the stream.
  Open open = std::move(it->second);
  m_open.erase(it);
  if (offset != open.packet.payload.size()) return stream_fail("stream offset mismatch at end");
  if (bytes.size() > open.total - open.packet.payload.size()) return stream_fail("stream end exceeds declared size");
  open.packet.payload.insert(open.packet.payload.end(), bytes.begin(), bytes.end());
  // For example, total 10, a start with 4 bytes, data at offset 4 with 3 and an end at offset 7
  // with 3 give 10 bytes, so the packet is returned.
  if (open.packet.payload.size() != open.total) return stream_fail("reassembled stream size mismatch");
  return std::optional<CarriedPacket>(std::move(open.packet));
}

SyncResult<void> segment_stream(std::uint32_t id, std::uint8_t opcode, std::uint8_t sub_opcode, std::uint8_t encoding,
                                std::span<const std::uint8_t> payload,
                                const std::function<SyncResult<void>(std::span<const std::uint8_t>)>& write) {
  const auto total = static_cast<std::uint32_t>(payload.size());
  std::vector<std::uint8_t> segment;
  segment.reserve(MAX_SINGLE_PACKET_PAYLOAD);
  // For example, if START_SEGMENT_BYTES were 100 and DATA_SEGMENT_BYTES 50, 220 bytes would go out
  // as a start with 100, data at offsets 100 and 150, and an end at 200 with 20.
  const std::size_t first = std::min(payload.size(), START_SEGMENT_BYTES);
  put_u32_le(segment, id);
  put_u32_le(segment, total);
  segment.push_back(opcode);
  segment.push_back(sub_opcode);
  segment.push_back(encoding);
  segment.insert(segment.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(first));
  ZUNO_TRY(
      write(encode_sync_packet(static_cast<std::uint8_t>(SyncOpcode::Stream), STREAM_START, ENCODING_RAW, segment)));
  std::size_t offset = first;
  while (offset < payload.size()) {
    const std::size_t left = payload.size() - offset;
    // The segment that reaches the payload's end is sent as STREAM_END instead of STREAM_DATA.
    const bool last = left <= DATA_SEGMENT_BYTES;
    const std::size_t count = last ? left : DATA_SEGMENT_BYTES;
    if (offset + count > payload.size()) return stream_fail("stream segment bounds are invalid");
    segment.clear();
    put_u32_le(segment, id);
    put_u32_le(segment, static_cast<std::uint32_t>(offset));
    segment.insert(segment.end(), payload.begin() + static_cast<std::ptrdiff_t>(offset),
                   payload.begin() + static_cast<std::ptrdiff_t>(offset + count));
    ZUNO_TRY(write(encode_sync_packet(static_cast<std::uint8_t>(SyncOpcode::Stream), last ? STREAM_END : STREAM_DATA,
                                      ENCODING_RAW, segment)));
    offset += count;
  }
  return {};
}

}  // namespace zuno::sync::transport
