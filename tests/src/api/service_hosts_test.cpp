#include "src/api/service_hosts.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/base/log.h"
#include "src/api/dearrow.h"
#include "src/api/fetch_worker.h"
#include "src/api/image_fetch.h"
#include "src/api/return_dislike.h"
#include "src/api/sponsorblock.h"
#include "support/http_test_server.h"

namespace zuno::api {
namespace {

using testing::HttpReply;
using testing::HttpTestServer;
using testing::ReceivedRequest;

constexpr std::string_view REFUSED =
    "base address refused: only https addresses and http://127.0.0.1 are taken; "
    "the public host is kept";

EnvironmentLookup lookup_in(std::map<std::string, std::string, std::less<>> variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

TEST(ServiceHosts, OnlyHttpsAndTheLoopbackAddressAreTaken) {
  struct Row {
    const char* text;
    std::optional<std::string> taken;
  };
  const Row rows[] = {
      {"https://sb.example.org", "https://sb.example.org"},
      {"https://sb.example.org/", "https://sb.example.org"},
      {"https://sb.example.org:8443/mirror/", "https://sb.example.org:8443/mirror"},
      {"  https://ryd.example  ", "https://ryd.example"},
      {"http://127.0.0.1", "http://127.0.0.1"},
      {"http://127.0.0.1:41234", "http://127.0.0.1:41234"},
      {"http://127.0.0.1:41234/stand-in/", "http://127.0.0.1:41234/stand-in"},
      // Plain http elsewhere would carry the user's video ids across a network in the clear.
      {"http://sb.example.org", std::nullopt},
      {"http://localhost:8080", std::nullopt},
      {"http://127.0.0.1.example.org", std::nullopt},
      {"http://127.0.0.1@evil.example", std::nullopt},
      {"http://127.0.0.10", std::nullopt},
      {"https://user:secret@sb.example.org", std::nullopt},
      {"https://", std::nullopt},
      {"https://.example", std::nullopt},
      {"https://sb.example.org?x=1", std::nullopt},
      {"https://sb.example.org/a#b", std::nullopt},
      {"https://sb.example.org/a b", std::nullopt},
      {"https://sb.example.org\\@evil", std::nullopt},
      {"http://127.0.0.1:0", std::nullopt},
      {"http://127.0.0.1:65536", std::nullopt},
      {"http://127.0.0.1:123456", std::nullopt},
      // A port is at most five digits, even when the number it spells is one.
      {"http://127.0.0.1:08080", "http://127.0.0.1:08080"},
      {"http://127.0.0.1:008080", std::nullopt},
      {"https://sb.example.org:000443/mirror", std::nullopt},
      {"http://127.0.0.1:4294975376", std::nullopt},
      {"http://127.0.0.1:", std::nullopt},
      {"ftp://127.0.0.1", std::nullopt},
      {"HTTPS://sb.example.org", std::nullopt},
      {"sb.example.org", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(accepted_base_address(row.text), row.taken);
  }
}

TEST(ServiceHosts, EachVariableNamesItsOwnServiceAndUnsetOnesKeepThePublicHosts) {
  log::Capture capture;
  const CommunityHosts defaults = community_hosts(lookup_in({}));
  EXPECT_EQ(defaults.sponsorblock, SPONSORBLOCK_API_BASE);
  EXPECT_EQ(defaults.dearrow_api, DEARROW_API_BASE);
  EXPECT_EQ(defaults.dearrow_thumbnail, DEARROW_THUMBNAIL_BASE);
  EXPECT_EQ(defaults.return_dislike, RETURN_DISLIKE_API_BASE);
  EXPECT_EQ(image_host(lookup_in({})), "https://i.ytimg.com");

  const EnvironmentLookup named = lookup_in({{"VESK_ZUNO_SPONSORBLOCK", "http://127.0.0.1:1001"},
                                             {"VESK_ZUNO_DEARROW", "http://127.0.0.1:1002/"},
                                             {"VESK_ZUNO_RETURN_DISLIKE", "https://ryd.example"},
                                             {"VESK_ZUNO_IMAGE_HOST", "http://127.0.0.1:1004"}});
  const CommunityHosts hosts = community_hosts(named);
  EXPECT_EQ(hosts.sponsorblock, "http://127.0.0.1:1001");
  EXPECT_EQ(hosts.dearrow_api, "http://127.0.0.1:1002");
  EXPECT_EQ(hosts.dearrow_thumbnail, "http://127.0.0.1:1002");
  EXPECT_EQ(hosts.return_dislike, "https://ryd.example");
  EXPECT_EQ(image_host(named), "http://127.0.0.1:1004");
  EXPECT_TRUE(capture.find("zuno::api", REFUSED).empty());
}

TEST(ServiceHosts, ARefusedValueIsLoggedAndTheDefaultKept) {
  struct Row {
    const char* variable;
    const char* value;
  };
  const Row rows[] = {
      {"VESK_ZUNO_SPONSORBLOCK", "http://sb.example.org"},
      {"VESK_ZUNO_DEARROW", "dearrow.example"},
      {"VESK_ZUNO_RETURN_DISLIKE", "http://localhost:9"},
      {"VESK_ZUNO_IMAGE_HOST", "https://img.example/?q"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.variable);
    log::Capture capture;
    const EnvironmentLookup lookup = lookup_in({{row.variable, row.value}});
    const CommunityHosts hosts = community_hosts(lookup);
    EXPECT_EQ(hosts.sponsorblock, SPONSORBLOCK_API_BASE);
    EXPECT_EQ(hosts.dearrow_api, DEARROW_API_BASE);
    EXPECT_EQ(hosts.dearrow_thumbnail, DEARROW_THUMBNAIL_BASE);
    EXPECT_EQ(hosts.return_dislike, RETURN_DISLIKE_API_BASE);
    EXPECT_EQ(image_host(lookup), IMAGE_HOST_BASE);
    const std::vector<log::Event> warnings = capture.find("zuno::api", REFUSED);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, log::Level::Warn);
    EXPECT_EQ(log::render(warnings[0]),
              std::string(REFUSED) + " variable=" + row.variable + " value=\"" + row.value + "\"");
  }
  // An empty variable counts as unset.
  log::Capture capture;
  EXPECT_EQ(image_host(lookup_in({{"VESK_ZUNO_IMAGE_HOST", ""}})), IMAGE_HOST_BASE);
  EXPECT_TRUE(capture.find("zuno::api", REFUSED).empty());
}

// A variable may hold a value of any length: only a value of at most 2 KiB is taken, and whichever way it goes,
// the log quotes a short part of it.
TEST(ServiceHosts, LongValuesAreRefusedAndTheLogQuotesAShortPart) {
  const std::string base = "https://sb.example.org/";
  const std::string at_bound = base + std::string(MAX_BASE_ADDRESS_BYTES - base.size(), 'p');
  struct Row {
    const char* name;
    std::string value;
    std::optional<std::string> taken;
  };
  const std::vector<Row> rows = {
      {"a 10 MB path", base + std::string(10'000'000, 'p'), std::nullopt},
      {"one byte past the bound", at_bound + "p", std::nullopt},
      {"10 MB of white space around an address",
       std::string(5'000'000, ' ') + "https://sb.example.org" + std::string(5'000'000, ' '), std::nullopt},
      {"a 10 MB value that is no address", std::string(10'000'000, '\x01'), std::nullopt},
      {"2 KiB", at_bound, at_bound},
  };
  // The log line's words, the variable's name and 100 quoted characters (a control character quoted takes 6).
  constexpr std::size_t MAX_LOGGED_BYTES = 800;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    log::Capture capture;
    EXPECT_EQ(named_base_address(lookup_in({{"VESK_ZUNO_SPONSORBLOCK", row.value}}), SPONSORBLOCK_ENV_VAR), row.taken);
    std::size_t logged = 0;
    for (const log::Event& event : capture.events()) logged += log::render(event).size();
    EXPECT_GT(logged, 0u);
    EXPECT_LT(logged, MAX_LOGGED_BYTES);
  }
}

TEST(ServiceHosts, TheFetchWorkerSetupTakesTheNamedHosts) {
  const FetchWorkerSetup setup = with_community_hosts(
      FetchWorkerSetup{},
      CommunityHosts{"https://a.example", "https://b.example", "https://c.example", "http://127.0.0.1:4"});
  EXPECT_EQ(setup.sponsorblock_base, "https://a.example");
  EXPECT_EQ(setup.dearrow_api_base, "https://b.example");
  EXPECT_EQ(setup.dearrow_thumbnail_base, "https://c.example");
  EXPECT_EQ(setup.return_dislike_base, "http://127.0.0.1:4");
}

TEST(ServiceHosts, PicturesOfTheImageHostAreFetchedFromTheNamedHost) {
  HttpTestServer server;
  server.route("/vi/Je8iIWgavh4/hqdefault.jpg",
               [](const ReceivedRequest&) { return HttpReply::text(200, "jpeg bytes", "image/jpeg"); });
  const ImageFetchFn fetch = image_http_client(image_client_options(), server.base_url());
  struct Row {
    const char* url;
    bool from_stand_in;
  };
  const Row rows[] = {
      {"https://i.ytimg.com/vi/Je8iIWgavh4/hqdefault.jpg?sqp=-oaymw&rs=AOn4", true},
      {"//i.ytimg.com/vi/Je8iIWgavh4/hqdefault.jpg", true},
      // Other hosts, including look-alikes, are never redirected to the stand-in.
      {"https://i.ytimg.com.example/vi/Je8iIWgavh4/hqdefault.jpg", false},
      {"https://yt3.ggpht.com/vi/Je8iIWgavh4/hqdefault.jpg", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    if (!row.from_stand_in) {
      EXPECT_EQ(image_url_on_host(row.url, server.base_url()), row.url);
      continue;
    }
    const std::size_t before = server.requests().size();
    const std::optional<ImageBytes> bytes = fetch(row.url);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "jpeg bytes");
    ASSERT_EQ(server.requests().size(), before + 1);
    EXPECT_EQ(server.requests().back().path, "/vi/Je8iIWgavh4/hqdefault.jpg");
  }
  EXPECT_EQ(server.requests().front().query, "sqp=-oaymw&rs=AOn4");
  // The public host stays untouched without a named one.
  EXPECT_EQ(image_url_on_host("https://i.ytimg.com/vi/x/a.jpg", IMAGE_HOST_BASE), "https://i.ytimg.com/vi/x/a.jpg");
}

}  // namespace
}  // namespace zuno::api
