#include "src/api/image_fetch.h"

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/http_test_server.h"
#include "support/timing.h"

namespace zuno::api {
namespace {

using namespace std::chrono_literals;
using testing::HttpReply;
using testing::HttpTestServer;
using testing::ReceivedRequest;

class ImageFetch : public ::testing::Test {
 protected:
  void answer(HttpReply reply) {
    m_server.route("/img", [reply](const ReceivedRequest&) { return reply; });
  }

  HttpTestServer m_server;
  ImageFetchFn m_fetch = image_http_client();
};

TEST_F(ImageFetch, AnswersTheWholeBodyAsBytes) {
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff", 17);
  answer(HttpReply::text(200, png, "image/png"));
  std::optional<ImageBytes> bytes = m_fetch(m_server.url("/img"));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, ImageBytes(png.begin(), png.end()));
  EXPECT_EQ(m_server.requests().at(0).header("User-Agent"),
            "Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0");
}

TEST_F(ImageFetch, EmptyBodyIsAnEmptyImageNotAFailure) {
  answer(HttpReply::text(200, "", "image/jpeg"));
  std::optional<ImageBytes> bytes = m_fetch(m_server.url("/img"));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_TRUE(bytes->empty());
}

TEST_F(ImageFetch, FailuresGiveNothing) {
  HttpReply oversized = HttpReply::text(200, "", "image/jpeg");
  oversized.filler_bytes = IMAGE_MAX_BODY_BYTES + 1;
  HttpReply hang_up;
  hang_up.close_without_answer = true;
  struct Row {
    const char* name;
    HttpReply reply;
  };
  const Row rows[] = {
      {"not found", HttpReply::text(404, "no such image")},
      {"server error", HttpReply::text(503, "busy")},
      {"oversized", oversized},
      {"hang-up", hang_up},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    answer(row.reply);
    EXPECT_EQ(m_fetch(m_server.url("/img")), std::nullopt);
  }
}

TEST_F(ImageFetch, BodyOfExactlyTheCapIsKept) {
  HttpReply largest = HttpReply::text(200, "", "image/jpeg");
  largest.filler_bytes = IMAGE_MAX_BODY_BYTES;
  answer(largest);
  std::optional<ImageBytes> bytes = m_fetch(m_server.url("/img"));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), IMAGE_MAX_BODY_BYTES);
}

TEST_F(ImageFetch, StalledServerGivesNothingAtTheTimeOut) {
  HttpReply stalled = HttpReply::text(200, "late", "image/jpeg");
  stalled.delay = 30s;
  answer(stalled);
  http::ClientOptions options = image_client_options();
  options.timeout = 300ms;
  ImageFetchFn quick = image_http_client(options);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(quick(m_server.url("/img")), std::nullopt);
  EXPECT_TRUE(testing::ended_at_time_out(std::chrono::steady_clock::now() - started, options.timeout));
}

TEST_F(ImageFetch, ServesConcurrentCallersFromOneFunction) {
  HttpReply slow = HttpReply::text(200, "abc", "image/jpeg");
  slow.delay = 100ms;
  answer(slow);
  std::vector<std::future<std::optional<ImageBytes>>> calls;
  for (int i = 0; i < 6; ++i) {
    calls.push_back(
        std::async(std::launch::async, [fetch = m_fetch, url = m_server.url("/img")] { return fetch(url); }));
  }
  for (auto& call : calls) EXPECT_EQ(call.get(), ImageBytes({'a', 'b', 'c'}));
}

TEST(ImageRequestUrl, ProtocolRelativeUrlsGetHttps) {
  struct Row {
    const char* url;
    const char* expected;
  };
  const Row rows[] = {
      {"//i.ytimg.com/vi/x/hq.jpg", "https://i.ytimg.com/vi/x/hq.jpg"},
      {"//yt3.ggpht.com/a=s88", "https://yt3.ggpht.com/a=s88"},
      {"https://i.ytimg.com/vi/x/hq.jpg", "https://i.ytimg.com/vi/x/hq.jpg"},
      {"http://127.0.0.1:9/a", "http://127.0.0.1:9/a"},
      {"/local/path", "/local/path"},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(image_request_url(row.url), row.expected);
  }
}

}  // namespace
}  // namespace zuno::api

#include "platform/vesk_ui/store/image_store.h"

namespace zuno::api {
namespace {

// A 1 x 1 opaque red PNG.
const std::string ONE_PIXEL_PNG(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00"
    "\x00\x90\x77\x53\xde\x00"
    "\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92\xef\x00\x00\x00\x00\x49"
    "\x45\x4e\x44\xae\x42\x60\x82",
    69);

TEST_F(ImageFetch, TheImageStoreLoadsThroughTheFetchFunction) {
  m_server.route("/ok.png", [](const ReceivedRequest&) { return HttpReply::text(200, ONE_PIXEL_PNG, "image/png"); });
  m_server.route("/missing.png", [](const ReceivedRequest&) { return HttpReply::text(404, "no"); });
  auto store = make_image_store();
  ASSERT_NE(store, nullptr);
  EXPECT_FALSE(store->get(m_server.url("/ok.png")).has_value());  // the first call only queues the load
  store->get(m_server.url("/missing.png"));
  ASSERT_TRUE(store->block_until_idle(10s));
  auto image = store->get(m_server.url("/ok.png"));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width(), 1u);
  EXPECT_FALSE(store->get(m_server.url("/missing.png")).has_value());
  EXPECT_EQ(store->pending(), 0u);
}

}  // namespace
}  // namespace zuno::api
