/*
 * Implements the bounded GET and the lenient JSON readers used by the community-service clients.
 * get_bounded asks the client to stop one byte past the cap and turns a cut or over-long body into
 * an InvalidData error. parse_json parses without exceptions, and member plus the as_ readers let
 * callers walk outside JSON step by step. Each reader answers nothing on a null pointer or a wrong
 * type, so callers can chain them with value_or.
 */
#include "src/api/service_json.h"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zuno::api::detail {

Result<http::Response> get_bounded(const http::Client& client, std::string_view url, std::size_t max_body_bytes) {
  // One byte past the cap tells an answer of exactly the cap from a longer one without reading the rest.
  http::RequestOptions request;
  request.stop_after_bytes = max_body_bytes + 1;
  http::Response response = ZUNO_TRY(client.get(url, request));
  // Either sign fails the body: the client marking it cut, or more bytes than the cap. With a cap
  // of 100 the client stops at 101, so a 101-byte body fails and a 100-byte one passes.
  if (response.cut || response.body.size() > max_body_bytes) {
    return fail(fmt::format("response body is larger than the limit of {} bytes", max_body_bytes),
                ErrorKind::InvalidData);
  }
  return response;
}

Result<nlohmann::json> parse_json(std::string_view body) {
  // The non-throwing overload: a parse error gives a discarded value instead of an exception.
  nlohmann::json value = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail("the response is not valid JSON", ErrorKind::InvalidData);
  return value;
}

const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  if (it == value.end()) return nullptr;
  return &*it;
}

std::optional<std::int64_t> as_i64(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  // nlohmann stores non-negative integers read from text as unsigned, so a value such as 5 takes
  // the unsigned branch below; this branch takes signed-stored ones such as -3.
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    std::uint64_t number = value->get<std::uint64_t>();
    // A value above the signed maximum, such as 2^63, has no int64 form and gives nothing.
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> as_u64(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    std::int64_t number = value->get<std::int64_t>();
    // A negative number such as -1 is not a u64 and gives nothing.
    if (number < 0) return std::nullopt;
    return static_cast<std::uint64_t>(number);
  }
  return std::nullopt;
}

std::optional<double> as_f64(const nlohmann::json* value) {
  // Integers pass is_number too, so 3 gives 3.0; a 64-bit integer above 2^53 may lose precision in
  // the conversion.
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

}  // namespace zuno::api::detail
