// Decoding hostile and large pictures: the time a progressive JPEG of a thousand scans takes (refused from its
// structure), and the peak memory of decoding a 1900 x 1900 RGBA PNG (a 13.8 MiB picture from a 13.8 MB file) (reported
// as the counter peak_mib: the largest resident size of a child process that decodes it once, less the size it started
// with).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/vesk_ui/qt/image_decode.h"

namespace vesk_ui::image_store {
namespace {

// A grey progressive JPEG of `scans` scans: a DC scan, then DC refinement scans, all of zero values.
ImageBytes progressive_jpeg(std::uint16_t width, std::uint16_t height, std::size_t scans) {
  ImageBytes out{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  out.insert(out.end(), 64, 0x01);
  out.insert(out.end(),
             {0xFF, 0xC2, 0x00, 0x0B, 0x08, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
              static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 0x01, 0x01, 0x11, 0x00});
  out.insert(out.end(), {0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01});
  out.insert(out.end(), 16, 0x00);
  const std::size_t blocks = std::size_t{(width + 7u) / 8u} * ((height + 7u) / 8u);
  for (std::size_t scan = 0; scan < scans; ++scan) {
    out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00,
                           static_cast<std::uint8_t>(scan == 0 ? 0x01 : 0x10)});
    out.insert(out.end(), blocks / 8, 0x00);
    if (blocks % 8 != 0) out.push_back(static_cast<std::uint8_t>((1u << (8 - blocks % 8)) - 1));
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = ~0u;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put_u32(ImageBytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(ImageBytes& out, const char type[4], const ImageBytes& body) {
  put_u32(out, static_cast<std::uint32_t>(body.size()));
  ImageBytes typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  put_u32(out, crc32(typed.data(), typed.size()));
}

// An RGBA PNG of one translucent colour whose image data is deflated at level 0 (stored blocks).
ImageBytes stored_png(std::uint32_t width, std::uint32_t height) {
  ImageBytes raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    for (std::uint32_t x = 0; x < width; ++x) raw.insert(raw.end(), {200, 40, 60, 128});
  }
  ImageBytes zlib{0x78, 0x01};
  for (std::size_t at = 0; at < raw.size(); at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    zlib.push_back(at + n >= raw.size() ? 1 : 0);
    zlib.insert(zlib.end(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                             static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)});
    zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                raw.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put_u32(zlib, (b << 16) | a);
  ImageBytes out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  ImageBytes header;
  put_u32(header, width);
  put_u32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", zlib);
  put_chunk(out, "IEND", {});
  return out;
}

// A line "<name>: <n> kB" of /proc/self/status, in KiB.
long status_kib(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return 0;
}

// The growth of the resident size while a child process decodes `bytes` once, in MiB. The child resets its
// high-water mark first, so that what the parent touched before does not count.
double decode_peak_mib(const ImageBytes& bytes) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    // Large blocks are mapped afresh and freed memory is handed back, so that the decode cannot reuse pages the
    // parent left resident.
    ::mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kib("VmRSS");
    const bool decoded = decode_image(bytes).has_value();
    const long growth = decoded ? status_kib("VmHWM") - before : -1;
    (void)!::write(pipe_fds[1], &growth, sizeof growth);
    _exit(0);
  }
  ::close(pipe_fds[1]);
  long growth = -1;
  (void)!::read(pipe_fds[0], &growth, sizeof growth);
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  return static_cast<double>(growth) / 1024.0;
}

void BM_JpegOfAThousandScans(benchmark::State& state) {
  const ImageBytes hostile = progressive_jpeg(256, 240, 1000);
  for (auto _ : state) benchmark::DoNotOptimize(decode_image(hostile));
  state.counters["file_kib"] = static_cast<double>(hostile.size()) / 1024.0;
}
BENCHMARK(BM_JpegOfAThousandScans)->Unit(benchmark::kMillisecond);

void BM_JpegOfSixtyFourScans(benchmark::State& state) {
  const ImageBytes allowed = progressive_jpeg(256, 240, 64);
  for (auto _ : state) benchmark::DoNotOptimize(decode_image(allowed));
}
BENCHMARK(BM_JpegOfSixtyFourScans)->Unit(benchmark::kMillisecond);

void BM_LargePng(benchmark::State& state) {
  const ImageBytes png = stored_png(1900, 1900);
  state.counters["peak_mib"] = decode_peak_mib(png);
  for (auto _ : state) benchmark::DoNotOptimize(decode_image(png));
}
BENCHMARK(BM_LargePng)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vesk_ui::image_store
