#pragma once
// Errors as values: `Result<T>` is `tl::expected<T, Error>`, and `ZUNO_TRY` hands an error on to the caller.
// An `Error` carries the sentence a user or a log reader sees, and a coarse kind for the callers that branch
// on it (the history store tells "permission denied" from other I/O failures).

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <tl/expected.hpp>

namespace zuno {

enum class ErrorKind {
  Other,
  NotFound,
  PermissionDenied,
  InvalidData,
  Io,
  // Something another process holds (a file's lock) stayed held past the wait: trying again later may succeed.
  Busy,
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Other)
      : m_message(std::move(message)), m_kind(kind) {}

  const std::string& message() const { return m_message; }
  ErrorKind kind() const { return m_kind; }

  // The debug form: a text error shows as its quoted text ("\"no window\"").
  std::string debug() const;

  // Adds context in front: "search: " + cause.
  Error with_prefix(std::string_view prefix) const;

  bool operator==(const Error&) const = default;

 private:
  std::string m_message;
  ErrorKind m_kind = ErrorKind::Other;
};

template <typename T>
using Result = tl::expected<T, Error>;

inline tl::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::Other) {
  return tl::unexpected<Error>(Error(std::move(message), kind));
}

inline tl::unexpected<Error> fail(Error error) { return tl::unexpected<Error>(std::move(error)); }

}  // namespace zuno

namespace zuno::detail {

// The value of a successful Result, moved out; nothing for Result<void>.
template <typename R>
typename std::decay_t<R>::value_type take_value(R&& result) {
  if constexpr (!std::is_void_v<typename std::decay_t<R>::value_type>) return std::move(*result);
}

}  // namespace zuno::detail

// Evaluates a Result expression; on error returns the error from the enclosing function (which must return
// some Result or a type constructible from tl::unexpected<Error>), else yields the value (moved out).
#define ZUNO_TRY(expr)                                                                               \
  ({                                                                                                 \
    auto&& zuno_try_result_ = (expr);                                                                \
    if (!zuno_try_result_.has_value()) return ::tl::unexpected(std::move(zuno_try_result_).error()); \
    ::zuno::detail::take_value(std::move(zuno_try_result_));                                         \
  })
