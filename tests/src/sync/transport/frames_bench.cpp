#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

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
      const ssize_t got = ::read(pair.peer_fd, sink.data(), sink.size());
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return;
      if (got < 0) {
        pollfd entry{pair.peer_fd, POLLIN, 0};
        ::poll(&entry, 1, 100);
      }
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
// Throughput is counted over the timed thread's CPU time: the work of one core, whatever the other threads of a
// busy machine do to the wall clock.
BENCHMARK(BM_EncryptAndWriteFrames);

// Reading and decrypting frames. The frames are sealed before timing starts and another thread only writes
// their bytes, so the timed thread does the reading and the decryption alone.
constexpr int SEALED_FRAMES = 512;

void BM_ReadAndDecryptFrames(benchmark::State& state) {
  ConnectedPair pair;
  const std::vector<std::uint8_t>& packet = full_packet();
  std::vector<std::uint8_t> sealed;
  for (int i = 0; i < SEALED_FRAMES; ++i) {
    std::vector<std::uint8_t> frame = pair.peer_noise_encrypt(packet);
    sealed.insert(sealed.end(), frame.begin(), frame.end());
  }
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < sealed.size()) {
      const ssize_t put = ::write(pair.peer_fd, sealed.data() + done, sealed.size() - done);
      if (put > 0) {
        done += static_cast<std::size_t>(put);
      } else if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd entry{pair.peer_fd, POLLOUT, 0};
        ::poll(&entry, 1, 100);
      } else {
        return;
      }
    }
  });
  for (auto _ : state) {
    auto read = pair.local->read_raw_packet(Clock::now() + std::chrono::seconds(5));
    if (!read.has_value()) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(packet.size()));
  writer.join();
}
BENCHMARK(BM_ReadAndDecryptFrames)->Iterations(SEALED_FRAMES);

}  // namespace
