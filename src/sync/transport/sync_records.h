#pragma once
// The JSON records exchanged with Grayjay devices inside Data packets, named after the Grayjay application's own
// fields: the state exchange a pull opens with (150), the subscriptions package (202, sent and received) and
// the watch-history list (203, received). Records are written compact with every key in its fixed order.
// They are read with the strict reader of the other records (lib/base/strict_json.h) and its error texts:
// unknown keys are skipped, a field given twice and a number that does not fit its field are refused, and an
// object is accepted also as an array of its values in key order. Reading walks the text once, keeps only the
// urls (a record of millions of empty items costs no memory beyond its text), looks at the deadline it is
// given every few thousand items, and an error's message is cut to 300 characters.
//
// Pure functions; any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace zuno::sync::transport {

inline constexpr std::uint8_t RECORD_STATE_EXCHANGE = 150;
inline constexpr std::uint8_t RECORD_SUBSCRIPTIONS = 202;
inline constexpr std::uint8_t RECORD_HISTORY = 203;

template <typename T>
using Decoded = tl::expected<T, std::string>;
using RecordDeadline = std::chrono::steady_clock::time_point;

// {"publicKey":KEY,"lastHistory":-1,"lastSubscription":-1}
Decoded<std::string> encode_state_exchange(std::string_view public_key);

// {"subscriptions":[{"channel":{...},"creationTime":NOW},...],"subscriptionRemovals":{}}, one subscription per
// link text, its channel naming the link as id value, name and url.
Decoded<std::string> encode_subscriptions_package(const std::vector<std::string>& links, std::int64_t creation_time);

// The "url" of every subscription's channel, in order.
Decoded<std::vector<std::string>> parse_subscriptions_package(std::string_view json,
                                                              std::optional<RecordDeadline> deadline = std::nullopt);

// The "url" of every item's video, in order, skipping items without a video or without a url.
Decoded<std::vector<std::string>> parse_history(std::string_view json,
                                                std::optional<RecordDeadline> deadline = std::nullopt);

}  // namespace zuno::sync::transport
