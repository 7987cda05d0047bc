/*
 * Builds and parses the plaintext sync packets and handles their gzip content encoding through
 * zlib. encode_sync_packet and parse_sync_packet_header are inverses over the 7-byte header, whose
 * size field counts the three header bytes after it plus the payload. The u32 helpers give every
 * length field in the transport its little-endian form. gzip_compress and decompress_payload both
 * use the gzip wrapper, and decompression enforces MAX_SYNC_PAYLOAD while it runs rather than
 * afterwards.
 */
#include "src/sync/transport/packet.h"

#include <zlib.h>

#include <string>

namespace zuno::sync::transport {

void put_u32_le(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // Appends the low byte first, so 513 becomes 01 02 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Reads four bytes from the pointer with no length check, so callers must pass at least four. For
// example, 01 02 00 00 gives 513.
std::uint32_t get_u32_le(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::vector<std::uint8_t> encode_sync_packet(std::uint8_t opcode, std::uint8_t sub_opcode, std::uint8_t encoding,
                                             std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out;
  out.reserve(PACKET_HEADER_BYTES + payload.size());
  // A 5-byte payload gives a size field of 8 and a 12-byte packet.
  put_u32_le(out, static_cast<std::uint32_t>(3 + payload.size()));
  out.push_back(opcode);
  out.push_back(sub_opcode);
  out.push_back(encoding);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

tl::expected<PacketView, std::string> parse_sync_packet_header(std::span<const std::uint8_t> packet) {
  if (packet.size() < PACKET_HEADER_BYTES) return tl::unexpected(std::string("packet shorter than header (7 bytes)"));
  const std::uint32_t size = get_u32_le(packet.data());
  // The size field must match the bytes present exactly. A 12-byte packet needs a size field of 8;
  // both extra and missing bytes fail.
  if (size != packet.size() - 4) {
    return tl::unexpected("incomplete packet: size field " + std::to_string(size) + " != actual " +
                          std::to_string(packet.size() - 4));
  }
  // The payload span points into the caller's buffer, so it is valid only while that buffer lives.
  return PacketView{packet[4], packet[5], packet[6], packet.subspan(PACKET_HEADER_BYTES)};
}

namespace {

SyncError zlib_error(const z_stream& stream, int status) {
  // Uses the stream's own message when there is one, and otherwise zlib's generic text for the
  // status code.
  const char* text = stream.msg != nullptr ? stream.msg : zError(status);
  return SyncError::transport(std::string("io: ") + text);
}

}  // namespace

SyncResult<std::vector<std::uint8_t>> gzip_compress(std::span<const std::uint8_t> payload) {
  z_stream stream{};
  // Window bits 15 + 16 ask zlib for the gzip wrapper.
  int status = deflateInit2(&stream, GZIP_LEVEL, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  if (status != Z_OK) return sync_fail(zlib_error(stream, status));
  // deflateBound sizes the buffer for the worst case, so one Z_FINISH call must end the stream.
  // Any status short of Z_STREAM_END is an error.
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(payload.size())));
  stream.next_in = const_cast<Bytef*>(payload.data());
  stream.avail_in = static_cast<uInt>(payload.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  status = deflate(&stream, Z_FINISH);
  const std::size_t written = out.size() - stream.avail_out;
  if (status != Z_STREAM_END) {
    SyncError error = zlib_error(stream, status);
    deflateEnd(&stream);
    return sync_fail(error);
  }
  deflateEnd(&stream);
  out.resize(written);
  return out;
}

SyncResult<std::vector<std::uint8_t>> decompress_payload(std::uint8_t encoding, std::vector<std::uint8_t> payload) {
  if (encoding != ENCODING_GZIP) return payload;
  z_stream stream{};
  // Window bits 31 accept only gzip-wrapped input, which is what gzip_compress writes.
  int status = inflateInit2(&stream, 31);
  if (status != Z_OK) return sync_fail(zlib_error(stream, status));
  stream.next_in = payload.data();
  stream.avail_in = static_cast<uInt>(payload.size());
  std::vector<std::uint8_t> out;
  // Output grows in steps up to one byte past the bound, so a small bomb stops after 8 MiB of work.
  constexpr std::size_t STEP = 256 * 1024;
  for (;;) {
    const std::size_t used = out.size();
    // Out never exceeds the bound after a check, so room is at least one. Thirty-two full steps
    // reach exactly 8,388,608 bytes, and the next call gets room for one byte, which only a larger
    // output can fill.
    const std::size_t room = std::min(STEP, MAX_SYNC_PAYLOAD + 1 - used);
    out.resize(used + room);
    stream.next_out = out.data() + used;
    stream.avail_out = static_cast<uInt>(room);
    status = inflate(&stream, Z_NO_FLUSH);
    out.resize(used + room - stream.avail_out);
    if (out.size() > MAX_SYNC_PAYLOAD) {
      inflateEnd(&stream);
      return sync_fail(SyncError::transport("decompressed sync payload exceeds resource bound"));
    }
    if (status == Z_STREAM_END) break;
    // A buffer error with all input consumed means inflate needs more bytes than the payload
    // holds, so the gzip data was cut short.
    if (status == Z_BUF_ERROR && stream.avail_in == 0) {
      inflateEnd(&stream);
      return sync_fail(SyncError::transport("io: unexpected end of gzip data"));
    }
    if (status != Z_OK && status != Z_BUF_ERROR) {
      SyncError error = zlib_error(stream, status);
      inflateEnd(&stream);
      return sync_fail(error);
    }
  }
  inflateEnd(&stream);
  return out;
}

}  // namespace zuno::sync::transport
