#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "connected_pair.h"

namespace {

using namespace zuno::sync::transport;
using zuno::sync::transport::testing::ConnectedPair;

// A full frame: 65,519 bytes of packet, 65,535 of ciphertext.
const std::vector<std::uint8_t>& full_packet() {
  static const std::vector<std::uint8_t> packet =
      encode_sync_packet(static_cast<std::uint8_t>(SyncOpcode::Data), 202, ENCODING_RAW,
                         std::vector<std::uint8_t>(MAX_SINGLE_PACKET_PAYLOAD, 0x5a));
  return packet;
}

// Encrypting and writing frames into a socket pair while another thread drains the bytes.
void BM_EncryptAndWriteFrames(benchmark::State& state) {
  ConnectedPair pair;
  std::atomic<bool> stop{false};
  std::thread drain([&] {
    std::vector<std::uint8_t> sink(1 << 20);
    while (!stop) {
      if (::read(pair.peer_fd, sink.data(), sink.size()) <= 0) return;
    }
  });
  for (auto _ : state) {
    if (!pair.local->write_frame(full_packet()).has_value()) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(full_packet().size()));
  stop = true;
  pair.local.reset();
  drain.join();
}
BENCHMARK(BM_EncryptAndWriteFrames)->UseRealTime();

// Reading and decrypting frames that another thread keeps writing.
void BM_ReadAndDecryptFrames(benchmark::State& state) {
  ConnectedPair pair;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop) {
      if (!pair.peer->write_frame(full_packet()).has_value()) return;
    }
  });
  for (auto _ : state) {
    auto packet = pair.local->read_raw_packet(Clock::now() + std::chrono::seconds(5));
    if (!packet.has_value()) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(full_packet().size()));
  stop = true;
  pair.local.reset();
  writer.join();
}
BENCHMARK(BM_ReadAndDecryptFrames)->UseRealTime();

}  // namespace
