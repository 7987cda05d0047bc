#pragma once
// Two ends of an authenticated device-sync connection over a socket pair, for tests of frames and packets:
// `local` is the side under test, `peer` plays the device (its frames are well formed unless a test writes
// raw bytes to `peer_fd`).

#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "lib/noise/handshake_state.h"
#include "src/sync/transport/peer_connection.h"

namespace zuno::sync::transport::testing {

struct ConnectedPair {
  std::unique_ptr<PeerConnection> local;
  std::unique_ptr<PeerConnection> peer;
  int peer_fd = -1;
  // A copy of the peer's Noise state, for tests that write frames themselves instead of through `peer`; it
  // counts its own nonces, so a test uses either this or `peer` to send.
  std::unique_ptr<noise::TransportState> peer_noise;

  // One whole frame (length and ciphertext) sealed with `peer_noise`.
  std::vector<std::uint8_t> peer_noise_encrypt(std::span<const std::uint8_t> packet) {
    std::vector<std::uint8_t> sealed = peer_noise->encrypt(packet).value();
    std::vector<std::uint8_t> frame;
    put_u32_le(frame, static_cast<std::uint32_t>(sealed.size()));
    frame.insert(frame.end(), sealed.begin(), sealed.end());
    return frame;
  }

  explicit ConnectedPair(std::chrono::milliseconds io_timeout = std::chrono::milliseconds(2000)) {
    using namespace zuno::noise;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
    constexpr std::string_view IK = "Noise_IK_25519_ChaChaPoly_BLAKE2b";
    const KeyPair a = generate_keypair().value();
    const KeyPair b = generate_keypair().value();
    HandshakeState init = HandshakeState::create({IK, Role::Initiator, {}, a, b.public_key}).value();
    HandshakeState resp = HandshakeState::create({IK, Role::Responder, {}, b, std::nullopt}).value();
    if (!resp.read_message(init.write_message({}).value()).has_value()) throw std::runtime_error("handshake");
    if (!init.read_message(resp.write_message({}).value()).has_value()) throw std::runtime_error("handshake");
    // Room for several full frames in flight, as a TCP connection would have.
    const int buffer = 1 << 20;
    for (int fd : fds) {
      ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
    peer_noise = std::make_unique<noise::TransportState>(std::move(resp).into_transport().value());
    local = std::make_unique<PeerConnection>(Socket(fds[0]), std::move(init).into_transport().value(), io_timeout);
    peer = std::make_unique<PeerConnection>(Socket(fds[1]), *peer_noise, io_timeout);
    peer_fd = fds[1];
  }
};

inline Deadline in_seconds(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace zuno::sync::transport::testing
