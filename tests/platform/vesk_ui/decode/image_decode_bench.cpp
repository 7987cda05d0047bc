// Decoding hostile and large pictures: the time a progressive JPEG of a thousand scans takes (the decode stops at
// the scan past the limit), a JPEG of 100,000 comment markers, a PNG of a hundred compressed texts of 8 MiB each
// (skipped unread), and the peak memory of decoding a 1900 x 1900 RGBA PNG (a 13.8 MiB picture from a 13.8 MB
// file) and a 8192 x 4096 grey PNG (the largest picture allowed), reported as the counter peak_mib: the growth of
// the resident size of a child process that decodes it once. Beside them, a 1 x 1 PNG whose compressed stream runs
// on for 1 GiB of zeros (the decode ends at its row), a lossless WebP naming 65,536 groups of prefix codes (refused
// from its header) and one whose header is 8 MB (handed to libwebp whole).

#include <benchmark/benchmark.h>

#include "platform/vesk_ui/decode/image_decode.h"
#include "support/peak_memory.h"
#include "tests/platform/vesk_ui/test_images.h"

namespace vesk_ui::image_store {
namespace {

using namespace zuno::testing::images;

double decode_peak_mib(const Bytes& bytes) {
  const zuno::testing::ChildCost cost =
      zuno::testing::run_in_child_measured([&] { return decode_image(bytes).has_value() ? 0 : 1; });
  return cost.exited && cost.status == 0 ? cost.peak_growth_mib : -1;
}

void BM_JpegOfAThousandScans(benchmark::State& state) {
  const Bytes hostile = progressive_jpeg(256, 240, 1000);
  for (auto _ : state) benchmark::DoNotOptimize(decode_image(hostile));
  state.counters["file_kib"] = static_cast<double>(hostile.size()) / 1024.0;
}
BENCHMARK(BM_JpegOfAThousandScans)->Unit(benchmark::kMillisecond);

void BM_JpegOfSixtyFourScans(benchmark::State& state) {
  const Bytes allowed = progressive_jpeg(256, 240, 64);
  for (auto _ : state) benchmark::DoNotOptimize(decode_image(allowed));
}
BENCHMARK(BM_JpegOfSixtyFourScans)->Unit(benchmark::kMillisecond);

void BM_JpegOfCommentMarkers(benchmark::State& state) {
  const Bytes hostile = with_comment_markers(JPEG_8X6, 100'000);
  for (auto _ : state) benchmark::DoNotOptimize(decode_image(hostile));
  state.counters["file_kib"] = static_cast<double>(hostile.size()) / 1024.0;
}
BENCHMARK(BM_JpegOfCommentMarkers)->Unit(benchmark::kMillisecond);

void BM_PngOfCompressedTexts(benchmark::State& state) {
  const Bytes hostile =
      with_chunks(solid_png(4, 4, 1, 2, 3), "zTXt", compressed_text(zlib_of_zeros(8 * 1024 * 1024)), 100);
  state.counters["peak_mib"] = decode_peak_mib(hostile);
  for (auto _ : state) benchmark::DoNotOptimize(decode_image(hostile));
  state.counters["file_kib"] = static_cast<double>(hostile.size()) / 1024.0;
}
BENCHMARK(BM_PngOfCompressedTexts)->Unit(benchmark::kMillisecond);

void BM_LargePng(benchmark::State& state) {
  Bytes rgba;
  rgba.reserve(std::size_t{1900} * 1900 * 4);
  for (std::size_t i = 0; i < std::size_t{1900} * 1900; ++i) rgba.insert(rgba.end(), {200, 40, 60, 128});
  const Bytes png = encode_png(1900, 1900, rgba);
  state.counters["peak_mib"] = decode_peak_mib(png);
  for (auto _ : state) benchmark::DoNotOptimize(decode_image(png));
}
BENCHMARK(BM_LargePng)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LargestAllowedPng(benchmark::State& state) {
  const Bytes png = black_grey_png(8192, 4096);
  state.counters["peak_mib"] = decode_peak_mib(png);
  for (auto _ : state) benchmark::DoNotOptimize(decode_image(png));
}
BENCHMARK(BM_LargestAllowedPng)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PngOfZerosAfterItsRow(benchmark::State& state) {
  const Bytes hostile = png_with_zeros_after_its_row(std::size_t{1} << 30);
  for (auto _ : state) benchmark::DoNotOptimize(decode_image(hostile));
  state.counters["file_kib"] = static_cast<double>(hostile.size()) / 1024.0;
}
BENCHMARK(BM_PngOfZerosAfterItsRow)->Unit(benchmark::kMillisecond);

void BM_LosslessWebPOfManyGroups(benchmark::State& state) {
  const Bytes hostile = lossless_webp_of_many_groups(1024, 1024, 65536, 11);
  for (auto _ : state) benchmark::DoNotOptimize(decode_image(hostile));
}
BENCHMARK(BM_LosslessWebPOfManyGroups)->Unit(benchmark::kMillisecond);

void BM_LosslessWebPOfALargeHeader(benchmark::State& state) {
  const Bytes hostile = lossless_webp_of_a_large_header(3600, 3600);
  state.counters["peak_mib"] = decode_peak_mib(hostile);
  for (auto _ : state) benchmark::DoNotOptimize(decode_image(hostile));
  state.counters["file_kib"] = static_cast<double>(hostile.size()) / 1024.0;
}
BENCHMARK(BM_LosslessWebPOfALargeHeader)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vesk_ui::image_store
