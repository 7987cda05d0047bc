#pragma once
// Payloads that do not fit one packet travel as a stream: a start segment declaring the total size and the
// carried packet's header, data segments at increasing offsets and an end segment. InboundStreams reassembles
// them with bounds (at most 4 open streams of at most 8 MiB each); segment_stream cuts an outbound payload.
//
// Owned by one connection, on the device-sync worker thread.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "lib/base/result.h"
#include "src/sync/sync_error.h"

namespace zuno::sync::transport {

// A packet carried by a finished stream.
struct CarriedPacket {
  std::uint8_t opcode = 0;
  std::uint8_t sub_opcode = 0;
  std::uint8_t encoding = 0;
  std::vector<std::uint8_t> payload;
};

class InboundStreams {
 public:
  // Handles one Stream packet's payload: nothing yet, the reassembled packet after a valid end, or a Transport
  // error that ends the connection. Unknown sub-opcodes are ignored.
  SyncResult<std::optional<CarriedPacket>> handle(std::uint8_t sub_opcode, std::span<const std::uint8_t> segment);
  std::size_t open_count() const { return m_open.size(); }

 private:
  struct Open {
    CarriedPacket packet;
    std::uint32_t total = 0;
  };
  SyncResult<std::optional<CarriedPacket>> start(std::uint32_t id, std::uint32_t total,
                                                 std::span<const std::uint8_t> rest);
  SyncResult<std::optional<CarriedPacket>> append(std::uint32_t id, std::uint32_t offset,
                                                  std::span<const std::uint8_t> bytes, bool end);

  std::map<std::uint32_t, Open> m_open;
};

// Cuts `payload` into the stream packets (complete packets, header included) for stream `id` and hands each to
// `write` in order, stopping at its first failure.
SyncResult<void> segment_stream(std::uint32_t id, std::uint8_t opcode, std::uint8_t sub_opcode, std::uint8_t encoding,
                                std::span<const std::uint8_t> payload,
                                const std::function<SyncResult<void>(std::span<const std::uint8_t>)>& write);

}  // namespace zuno::sync::transport
