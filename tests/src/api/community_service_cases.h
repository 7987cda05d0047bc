#pragma once
// Answers that every community-service client must turn into an error rather than a value, shared by the
// SponsorBlock, DeArrow and Return YouTube Dislike tests.

#include <chrono>
#include <string>
#include <vector>

#include "lib/http/client.h"
#include "src/api/community_client.h"
#include "support/http_test_server.h"

namespace zuno::api::test {

using namespace std::chrono_literals;

struct FailureCase {
  std::string name;
  testing::HttpReply reply;
  // A part of the error's text.
  std::string error_part;
};

inline std::vector<FailureCase> failing_answers() {
  testing::HttpReply oversized = testing::HttpReply::text(200, "[", "application/json");
  oversized.filler_bytes = 2 * COMMUNITY_MAX_BODY_BYTES;
  testing::HttpReply hang_up;
  hang_up.close_without_answer = true;
  return {
      {"server error", testing::HttpReply::text(500, "{}", "application/json"), "HTTP status 500"},
      {"bad request", testing::HttpReply::text(400, "bad id"), "HTTP status 400"},
      {"malformed JSON", testing::HttpReply::text(200, "{\"a\": [1, 2", "application/json"), "not valid JSON"},
      {"not JSON at all", testing::HttpReply::text(200, "<html>busy</html>", "text/html"), "not valid JSON"},
      {"oversized body", oversized, "larger than the limit of 1048576 bytes"},
      {"hang-up", hang_up, "closed the connection"},
  };
}

// A client that gives up quickly, for answers that stall.
inline http::Client quick_client() {
  http::ClientOptions options = community_client_options();
  options.timeout = 300ms;
  return http::Client(options);
}

// An answer that never comes within any test's patience.
inline testing::HttpReply stalled_answer() {
  testing::HttpReply reply = testing::HttpReply::text(200, "{}", "application/json");
  reply.delay = 30s;
  return reply;
}

}  // namespace zuno::api::test
