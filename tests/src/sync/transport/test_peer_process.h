#pragma once
// Runs the stand-in Grayjay device (grayjay_test_peer.py, on Debian's python3-dissononce) as a child process
// for one test: it listens on 127.0.0.1 and its first output line names its invite, port and key. The process
// is terminated when this object goes.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/sync/transport/grayjay_transport.h"
#include "support/test_support.h"

namespace zuno::sync::transport::testing {

// Time-outs for a transport that talks to the stand-in device. The authorization wait and a pull's collection
// end at their deadline, kept short so that a test takes seconds. A single read or write is given long: the
// device is a Python process that a busy machine may hold back for more than a second between two packets,
// and no test waits for a socket time-out to fire.
inline constexpr GrayjayTimeouts PEER_TEST_TIMEOUTS{std::chrono::milliseconds(2000), std::chrono::milliseconds(20000),
                                                    std::chrono::milliseconds(2000)};

class TestPeerProcess {
 public:
  explicit TestPeerProcess(std::vector<std::string> arguments, const std::string& record_path = "") {
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     std::string(ZUNO_SOURCE_DIR) + "/tests/src/sync/transport/grayjay_test_peer.py"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (!record_path.empty()) {
      argv.push_back("--record");
      argv.push_back(record_path);
    }
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> raw;
      for (std::string& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      ::execv(raw[0], raw.data());
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (line.empty()) throw std::runtime_error("the test peer did not start");
    const auto info = nlohmann::json::parse(line);
    invite = info["invite"];
    port = info["port"];
    public_key = info["publicKey"];
  }
  ~TestPeerProcess() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  TestPeerProcess(const TestPeerProcess&) = delete;
  TestPeerProcess& operator=(const TestPeerProcess&) = delete;

  std::string invite;
  int port = 0;
  std::string public_key;

 private:
  pid_t m_pid = -1;
};

// The lines of a file, waiting up to `seconds` for at least `count` of them.
inline std::vector<std::string> wait_for_lines(const std::string& path, std::size_t count, double seconds = 5) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::string> lines;
  while (std::chrono::steady_clock::now() < until) {
    lines.clear();
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() >= count) break;
    ::usleep(20'000);
  }
  return lines;
}

}  // namespace zuno::sync::transport::testing
