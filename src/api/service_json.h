#pragma once
// Private helpers of the community-service clients and the image fetch function: a GET whose body is bounded
// whatever client it runs on, and lenient readers of outside JSON that answer "nothing" instead of throwing.
// Included by .cpp files of this folder only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "lib/base/result.h"
#include "lib/http/client.h"

namespace zuno::api::detail {

// GET `url`, reading at most `max_body_bytes` + 1 body bytes; a longer body is the error
// "response body is larger than the limit of N bytes". Statuses are answers, as with http::Client::get.
Result<http::Response> get_bounded(const http::Client& client, std::string_view url, std::size_t max_body_bytes);

// Parses a whole body as JSON without exceptions; "the response is not valid JSON" when it is not.
Result<nlohmann::json> parse_json(std::string_view body);

// The member `key` of an object; nullptr when `value` is not an object or has no such member.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key);

// A whole number that fits a signed 64-bit integer (fractions and floats are not whole numbers here).
std::optional<std::int64_t> as_i64(const nlohmann::json* value);
// A whole number from 0 that fits an unsigned 64-bit integer.
std::optional<std::uint64_t> as_u64(const nlohmann::json* value);
// Any JSON number as a double.
std::optional<double> as_f64(const nlohmann::json* value);

}  // namespace zuno::api::detail
