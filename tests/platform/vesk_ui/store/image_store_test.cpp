#include "platform/vesk_ui/store/image_store.h"

#include "platform/vesk_ui/decode/image_decode.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/vesk_ui/widget/wake.h"
#include "support/timing.h"
#include "tests/platform/vesk_ui/test_images.h"

namespace vesk_ui::image_store {
namespace {

using namespace std::chrono_literals;
using namespace zuno::testing::images;

// The store with the platform's decoder, as the application builds it.
ImageStoreOptions decoding() {
  ImageStoreOptions options;
  options.decode = decode_image;
  return options;
}

// --- The store -------------------------------------------------------------------------------------------

// A fetch function over a table of answers that records its calls. While the gate is closed every fetch
// waits for the test to open it. Shared with the store through a std::shared_ptr, so it outlives it.
struct FakeFetch {
  struct Throw {};
  using Answer = std::variant<std::optional<ImageBytes>, Throw>;

  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, Answer> answers;
  std::map<std::string, int> calls;
  std::set<std::thread::id> threads;
  int running = 0;
  int most_running = 0;
  bool gate_open = true;

  static FetchFn function(const std::shared_ptr<FakeFetch>& fake) {
    return [fake](const std::string& url) { return fake->fetch(url); };
  }

  std::optional<ImageBytes> fetch(const std::string& url) {
    std::unique_lock lock(mutex);
    ++calls[url];
    threads.insert(std::this_thread::get_id());
    ++running;
    most_running = std::max(most_running, running);
    changed.notify_all();
    changed.wait(lock, [this] { return gate_open; });
    --running;
    const auto found = answers.find(url);
    if (found == answers.end()) return std::nullopt;
    if (std::holds_alternative<Throw>(found->second)) throw std::runtime_error("connection reset");
    return std::get<std::optional<ImageBytes>>(found->second);
  }

  void set_gate(bool open) {
    std::lock_guard lock(mutex);
    gate_open = open;
    changed.notify_all();
  }
  bool wait_for_running(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, [&] { return running >= n; });
  }
  int calls_of(const std::string& url) {
    std::lock_guard lock(mutex);
    return calls[url];
  }
  int total_calls() {
    std::lock_guard lock(mutex);
    int total = 0;
    for (const auto& [url, n] : calls) total += n;
    return total;
  }
};

class ImageStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeFetch> fake = std::make_shared<FakeFetch>();

  void serve(const std::string& url, FakeFetch::Answer answer) {
    std::lock_guard lock(fake->mutex);
    fake->answers[url] = std::move(answer);
  }
  // Asks for every URL, waits for the loads and answers whether each now gives a picture.
  static std::vector<bool> load_all(ImageStore& store, const std::vector<std::string>& urls) {
    for (const std::string& url : urls) store.get(url);
    EXPECT_TRUE(store.block_until_idle(5s));
    std::vector<bool> loaded;
    for (const std::string& url : urls) loaded.push_back(store.get(url).has_value());
    return loaded;
  }
};

TEST_F(ImageStoreTest, LoadsInTheBackgroundAndKeepsTheDecodedPicture) {
  serve("https://i.example/a.png", solid_png(3, 2, 1, 2, 3));
  std::mutex decode_mutex;
  std::set<std::thread::id> decode_threads;
  ImageStoreOptions options;
  options.decode = [&](std::span<const std::uint8_t> bytes, std::stop_token stop) {
    {
      std::lock_guard lock(decode_mutex);
      decode_threads.insert(std::this_thread::get_id());
    }
    return decode_image(bytes, stop);
  };
  ImageStore store(FakeFetch::function(fake), options);

  fake->set_gate(false);
  EXPECT_FALSE(store.get("https://i.example/a.png").has_value());
  ASSERT_TRUE(fake->wait_for_running(1));
  // Asking again while the load runs neither answers nor loads a second time.
  EXPECT_FALSE(store.get("https://i.example/a.png").has_value());
  EXPECT_EQ(store.pending(), 1u);
  fake->set_gate(true);
  ASSERT_TRUE(store.block_until_idle(5s));
  EXPECT_EQ(store.pending(), 0u);

  const std::optional<Image> image = store.get("https://i.example/a.png");
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width(), 3u);
  EXPECT_EQ(image->height(), 2u);
  EXPECT_EQ(image->pixel(0, 0), 0xFF010203u);
  // Later answers hand out the same pixels without loading again.
  EXPECT_TRUE(store.get("https://i.example/a.png")->shares_pixels_with(*image));
  EXPECT_EQ(fake->calls_of("https://i.example/a.png"), 1);
  EXPECT_EQ(store.cached_bytes(), 3u * 2u * 4u);

  // Neither fetching nor decoding happened on the thread that asked.
  EXPECT_FALSE(fake->threads.contains(std::this_thread::get_id()));
  std::lock_guard lock(decode_mutex);
  ASSERT_EQ(decode_threads.size(), 1u);
  EXPECT_FALSE(decode_threads.contains(std::this_thread::get_id()));
}

TEST_F(ImageStoreTest, NeverRunsMoreThanFourFetchesAtOnce) {
  std::vector<std::string> urls;
  for (int i = 0; i < 10; ++i) {
    urls.push_back("https://i.example/" + std::to_string(i));
    serve(urls.back(), solid_png(1, 1, static_cast<std::uint8_t>(i), 0, 0));
  }
  ImageStore store(FakeFetch::function(fake), decoding());
  fake->set_gate(false);
  for (const std::string& url : urls) EXPECT_FALSE(store.get(url).has_value());
  ASSERT_TRUE(fake->wait_for_running(4));
  std::this_thread::sleep_for(50ms);  // time for a fifth fetch to start, if the store allowed one
  EXPECT_EQ(fake->total_calls(), 4);
  EXPECT_EQ(store.pending(), 10u);

  fake->set_gate(true);
  ASSERT_TRUE(store.block_until_idle(5s));
  EXPECT_EQ(fake->most_running, 4);
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(store.get(url).has_value());
    EXPECT_EQ(fake->calls_of(url), 1);
  }
}

TEST_F(ImageStoreTest, RemembersFailedLoadsAndDoesNotRetryThem) {
  ImageBytes corrupt = solid_png(4, 4, 9, 9, 9);
  corrupt.resize(corrupt.size() - 30);
  struct Row {
    const char* name;
    std::string url;
    FakeFetch::Answer answer;
  };
  const std::vector<Row> rows = {
      {"fetch gives nothing", "https://i.example/404", std::optional<ImageBytes>()},
      {"empty body", "https://i.example/empty", std::optional<ImageBytes>(ImageBytes{})},
      {"corrupt picture", "https://i.example/corrupt", std::optional<ImageBytes>(corrupt)},
      {"not a picture", "https://i.example/page", std::optional<ImageBytes>(ImageBytes{'<', 'h', 't', 'm', 'l'})},
      {"fetch throws", "https://i.example/throws", FakeFetch::Throw{}},
  };
  for (const Row& row : rows) serve(row.url, row.answer);
  ImageStore store(FakeFetch::function(fake), decoding());
  for (int round = 0; round < 3; ++round) {
    for (const Row& row : rows) EXPECT_FALSE(store.get(row.url).has_value());
    ASSERT_TRUE(store.block_until_idle(5s));
  }
  EXPECT_EQ(store.pending(), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(store.get(row.url).has_value());
    EXPECT_EQ(fake->calls_of(row.url), 1);
  }
  EXPECT_EQ(store.cached_bytes(), 0u);
}

// A window with nothing else to do learns of a picture from the load itself: every load that ends, loaded or
// failed, asks the running window for a frame, from the loader's thread.
TEST_F(ImageStoreTest, EveryLoadThatEndsWakesTheWindow) {
  serve("https://i.example/a.png", solid_png(2, 2, 1, 2, 3));
  std::mutex mutex;
  std::condition_variable woken;
  int wakes = 0;
  bool on_the_asking_thread = false;
  const std::thread::id asking = std::this_thread::get_id();
  wake::set_wake_target([&] {
    std::lock_guard lock(mutex);
    ++wakes;
    if (std::this_thread::get_id() == asking) on_the_asking_thread = true;
    woken.notify_all();
  });
  {
    ImageStore store(FakeFetch::function(fake), decoding());
    for (const char* url : {"https://i.example/a.png", "https://i.example/missing"}) store.get(url);
    {
      std::unique_lock lock(mutex);
      EXPECT_TRUE(woken.wait_for(lock, 5s, [&] { return wakes >= 2; })) << wakes << " wakes";
      EXPECT_FALSE(on_the_asking_thread);
    }
    EXPECT_TRUE(store.get("https://i.example/a.png").has_value());
    // Answers from the cache and remembered failures load nothing, and wake nothing.
    EXPECT_FALSE(store.get("https://i.example/missing").has_value());
    EXPECT_TRUE(store.block_until_idle(5s));
  }
  wake::set_wake_target({});
  EXPECT_EQ(wakes, 2);
}

TEST_F(ImageStoreTest, EvictsTheLeastRecentlyUsedPictureByBytes) {
  for (const char* name : {"a", "b", "c"}) serve(name, solid_png(10, 10, 1, 1, 1));  // 400 bytes decoded
  ImageStoreOptions options;
  options.cache_bytes = 800;
  options.decode = decode_image;
  ImageStore store(FakeFetch::function(fake), options);

  EXPECT_EQ(load_all(store, {"a", "b"}), (std::vector<bool>{true, true}));
  EXPECT_TRUE(store.get("a").has_value());  // a is now more recent than b
  EXPECT_EQ(load_all(store, {"c"}), (std::vector<bool>{true}));
  EXPECT_EQ(store.cached_bytes(), 800u);

  EXPECT_TRUE(store.get("a").has_value());
  EXPECT_TRUE(store.get("c").has_value());
  // b was evicted: asking for it loads it again (and that in turn evicts a, now the oldest).
  EXPECT_FALSE(store.get("b").has_value());
  ASSERT_TRUE(store.block_until_idle(5s));
  EXPECT_TRUE(store.get("b").has_value());
  EXPECT_EQ(fake->calls_of("b"), 2);
  EXPECT_EQ(fake->calls_of("a"), 1);
  EXPECT_EQ(fake->calls_of("c"), 1);
  EXPECT_FALSE(store.get("a").has_value());
}

TEST_F(ImageStoreTest, KeepsThePictureLoadedLastEvenWhenItAloneExceedsTheBudget) {
  serve("big", solid_png(20, 20, 1, 1, 1));  // 1600 bytes
  serve("small", solid_png(2, 2, 1, 1, 1));  // 16 bytes
  ImageStoreOptions options;
  options.cache_bytes = 100;
  options.decode = decode_image;
  ImageStore store(FakeFetch::function(fake), options);
  EXPECT_EQ(load_all(store, {"big"}), (std::vector<bool>{true}));
  EXPECT_EQ(store.cached_bytes(), 1600u);
  EXPECT_EQ(load_all(store, {"small"}), (std::vector<bool>{true}));
  EXPECT_EQ(store.cached_bytes(), 16u);
}

TEST_F(ImageStoreTest, BlockUntilIdleGivesUpAfterItsTimeout) {
  serve("slow", solid_png(1, 1, 1, 1, 1));
  ImageStore store(FakeFetch::function(fake), decoding());
  fake->set_gate(false);
  store.get("slow");
  ASSERT_TRUE(fake->wait_for_running(1));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(store.block_until_idle(60ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
  EXPECT_EQ(store.pending(), 1u);
  fake->set_gate(true);
  EXPECT_TRUE(store.block_until_idle(5s));
  // An idle store answers at once.
  EXPECT_TRUE(store.block_until_idle(0ms));
}

TEST_F(ImageStoreTest, DestructionWaitsForRunningFetchesAndDropsQueuedOnes) {
  for (int i = 0; i < 7; ++i) serve(fmt::format("u{}", i), solid_png(1, 1, 1, 1, 1));
  fake->set_gate(false);
  std::thread opener;
  {
    ImageStore store(FakeFetch::function(fake), decoding());
    for (int i = 0; i < 7; ++i) store.get(fmt::format("u{}", i));
    ASSERT_TRUE(fake->wait_for_running(4));
    opener = std::thread([this] {
      std::this_thread::sleep_for(30ms);
      fake->set_gate(true);
    });
  }
  // The store is gone: its four running fetches returned, and the three queued ones never started.
  EXPECT_EQ(fake->running, 0);
  EXPECT_EQ(fake->total_calls(), 4);
  opener.join();
}

// Closing the store asks a decode in progress to stop, and waits only for it to give up: with the platform's
// decoder on a picture of 32 million pixels (which takes far longer to decode whole), and with a decoder that
// runs until it is asked to stop.
TEST_F(ImageStoreTest, ClosingStopsADecodeInProgress) {
  const Bytes big = black_grey_png(8192, 4096);
  serve("big", big);
  // The processor time decoding the whole picture takes: a closing that waited for the decode would take as much.
  const double whole = zuno::testing::thread_cpu_seconds([&] { ASSERT_TRUE(decode_image(big).has_value()); }, 1);
  struct Row {
    const char* name;
    DecodeFn decode;
    const char* answer;
  };
  const Row rows[] = {
      {"platform decoder", decode_image, "The image decode was stopped."},
      {"decoder that runs until stopped",
       [](std::span<const std::uint8_t>, std::stop_token stop) -> zuno::Result<Image> {
         const auto give_up = std::chrono::steady_clock::now() + 20s;
         while (!stop.stop_requested() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
         return zuno::fail(stop.stop_requested() ? "stopped" : "never asked to stop");
       },
       "stopped"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    std::optional<std::string> answer;
    ImageStoreOptions options;
    options.decode = [&](std::span<const std::uint8_t> bytes, std::stop_token stop) {
      {
        std::lock_guard lock(mutex);
        started = true;
      }
      changed.notify_all();
      zuno::Result<Image> result = row.decode(bytes, stop);
      std::lock_guard lock(mutex);
      answer = result.has_value() ? "decoded" : result.error().message();
      return result;
    };
    std::optional<ImageStore> store;
    store.emplace(FakeFetch::function(fake), options);
    store->get("big");
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return started; }));
    }
    std::this_thread::sleep_for(5ms);
    // Counted for the whole process, so that the store's own threads are in it, and in processor time, which
    // other processes on a busy machine do not stretch. A release build gives up in a few milliseconds.
    const double start = zuno::testing::process_cpu_seconds();
    store.reset();
    const double closing = zuno::testing::process_cpu_seconds() - start;
    EXPECT_LT(closing, whole / 4);
    std::printf("  %s: closed in %.1f ms of processor time (a whole decode %.1f ms)\n", row.name, closing * 1e3,
                whole * 1e3);
    std::lock_guard lock(mutex);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, row.answer);
  }
}

TEST_F(ImageStoreTest, AnEmptyUrlLoadsNothing) {
  ImageStore store(FakeFetch::function(fake), decoding());
  EXPECT_FALSE(store.get("").has_value());
  EXPECT_EQ(store.pending(), 0u);
  EXPECT_TRUE(store.block_until_idle(0ms));
  EXPECT_EQ(fake->total_calls(), 0);
}

TEST_F(ImageStoreTest, DecodesRealFormatsFetchedInTheBackground) {
  serve("jpeg", JPEG_8X6);
  serve("webp", WEBP_8X6);
  serve("png", solid_png(8, 6, 200, 40, 60));
  serve("gif", gif_file(8, 6, {solid_gif_frame(0, 0, 8, 6, 4)}));
  ImageStore store(FakeFetch::function(fake), decoding());
  EXPECT_EQ(load_all(store, {"jpeg", "webp", "png", "gif"}), (std::vector<bool>{true, true, true, true}));
}

// --- Cover painting --------------------------------------------------------------------------------------

class CoverCanvas : public Canvas {
 public:
  std::vector<Shape> clips;
  std::vector<Rect> images;
  int pops = 0;

 protected:
  Affine do_transform() const override { return {}; }
  void do_set_transform(const Affine&) override {}
  void do_fill(const Shape&, const Brush&, FillRule) override {}
  void do_stroke(const Shape&, const StrokeStyle&, const Brush&) override {}
  void do_push_clip_layer(const Shape& clip, float) override { clips.push_back(clip); }
  void do_pop_layer() override { ++pops; }
  void do_draw_image(const Image&, const Rect& dest, float) override { images.push_back(dest); }
};

TEST(PaintImageCover, CoversTheNormalisedRectangleClippedToItsCorners) {
  const Image square = *Image::from_argb32_premultiplied(100, 100, std::vector<std::uint32_t>(100 * 100));
  CoverCanvas canvas;
  // Given with its corners swapped; the picture still covers (0, 0)-(100, 50).
  paint_image_cover(canvas, square, Rect{100, 50, 0, 0}, 12.0);
  ASSERT_EQ(canvas.clips.size(), 1u);
  EXPECT_EQ(std::get<RoundedRect>(canvas.clips[0]), (RoundedRect{Rect{0, 0, 100, 50}, 12.0}));
  ASSERT_EQ(canvas.images.size(), 1u);
  EXPECT_EQ(canvas.images[0], (Rect{0, -25, 100, 75}));
  EXPECT_EQ(canvas.pops, 1);

  CoverCanvas untouched;
  paint_image_cover(untouched, Image(), Rect{0, 0, 10, 10}, 4.0);
  paint_image_cover(untouched, square, Rect{0, 0, 0, 10}, 4.0);
  EXPECT_TRUE(untouched.clips.empty());
  EXPECT_TRUE(untouched.images.empty());
}

}  // namespace
}  // namespace vesk_ui::image_store
