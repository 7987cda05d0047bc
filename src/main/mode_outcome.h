#pragma once
// How a diagnostic mode ends, and where it prints.
//
// A mode that runs to its end answers the process's exit status: 0, or 2 (3 for the playback probe) when it
// reached its source and got nothing usable. A mode that cannot go on answers a ModeError, which the entry
// point prints after "Error: " in its debug form, with exit status 1. The debug form is kept as text because
// it depends on where the error came from: an error made from a text shows as that text quoted, a back-end
// error passed on unchanged as BackendError("...").

#include <ostream>
#include <string>
#include <utility>

#include <tl/expected.hpp>

#include "lib/base/result.h"
#include "src/api/catalog_backend.h"

namespace zuno::main {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_ERROR = 1;
inline constexpr int EXIT_NOTHING_USABLE = 2;
inline constexpr int EXIT_NO_PICTURE = 3;

class ModeError {
 public:
  // Shows as the quoted text.
  static ModeError text(std::string message);
  // Shows as BackendError("...").
  static ModeError backend(const api::BackendError& error);
  // Shows as the error's own debug form.
  static ModeError from(const Error& error);

  const std::string& debug() const { return m_debug; }

 private:
  explicit ModeError(std::string debug) : m_debug(std::move(debug)) {}

  std::string m_debug;
};

using ModeOutcome = tl::expected<int, ModeError>;

inline tl::unexpected<ModeError> mode_fail(std::string message) {
  return tl::unexpected<ModeError>(ModeError::text(std::move(message)));
}
inline tl::unexpected<ModeError> mode_fail(const api::BackendError& error) {
  return tl::unexpected<ModeError>(ModeError::backend(error));
}
inline tl::unexpected<ModeError> mode_fail(const Error& error) {
  return tl::unexpected<ModeError>(ModeError::from(error));
}

// Findings go to `out`, progress and failures the mode survives to `err` (standard output and standard error
// in the program; string streams in tests).
struct Console {
  std::ostream& out;
  std::ostream& err;
};

}  // namespace zuno::main
