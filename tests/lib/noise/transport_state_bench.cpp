/*
 * Benchmarks sealing and opening one full-size transport frame. Both use transport states from a
 * real IK handshake with freshly generated keys. Each benchmark reports plaintext bytes processed
 * per second.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "lib/noise/handshake_state.h"

namespace {

using namespace zuno::noise;

std::pair<TransportState, TransportState> connected() {
  const KeyPair a = generate_keypair().value();
  const KeyPair b = generate_keypair().value();
  constexpr std::string_view IK = "Noise_IK_25519_ChaChaPoly_BLAKE2b";
  HandshakeState init = HandshakeState::create({IK, Role::Initiator, {}, a, b.public_key}).value();
  HandshakeState resp = HandshakeState::create({IK, Role::Responder, {}, b, std::nullopt}).value();
  (void)resp.read_message(init.write_message({}).value());
  (void)init.read_message(resp.write_message({}).value());
  return {std::move(init).into_transport().value(), std::move(resp).into_transport().value()};
}

// The largest frame: 65,519 bytes of plaintext, 65,535 of ciphertext.
void BM_EncryptFullFrame(benchmark::State& state) {
  auto [init, resp] = connected();
  std::vector<std::uint8_t> plaintext(TransportState::MAX_PLAINTEXT_LEN, 0x5a);
  std::vector<std::uint8_t> out(MAX_MESSAGE_LEN);
  for (auto _ : state) {
    // Seals into the same preallocated out buffer on every iteration.
    auto n = init.encrypt(plaintext, out);
    benchmark::DoNotOptimize(n);
  }
  // Counts plaintext bytes, not the larger ciphertext.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(plaintext.size()));
}
BENCHMARK(BM_EncryptFullFrame);

void BM_DecryptFullFrame(benchmark::State& state) {
  auto [init, resp] = connected();
  std::vector<std::uint8_t> plaintext(TransportState::MAX_PLAINTEXT_LEN, 0x5a);
  // Frames are sealed ahead in batches so that only decryption is timed.
  constexpr int BATCH = 64;
  std::vector<std::vector<std::uint8_t>> frames(BATCH);
  std::vector<std::uint8_t> out(MAX_MESSAGE_LEN);
  // Starting at BATCH forces a refill on the first iteration.
  int next = BATCH;
  for (auto _ : state) {
    if (next == BATCH) {
      state.PauseTiming();
      // Frames are sealed in order and then opened in the same order, so each one matches the
      // receiver's next expected count.
      for (auto& frame : frames) frame = init.encrypt(plaintext).value();
      next = 0;
      state.ResumeTiming();
    }
    auto n = resp.decrypt(frames[next++], out);
    if (!n.has_value()) state.SkipWithError("decryption failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(plaintext.size()));
}
BENCHMARK(BM_DecryptFullFrame);

}  // namespace
