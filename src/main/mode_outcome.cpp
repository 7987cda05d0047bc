/*
 * Builds the three forms of ModeError: a plain text is wrapped by debug_quote, and back-end and
 * general errors keep their own debug form unchanged.
 */
#include "src/main/mode_outcome.h"

#include "lib/base/text_format.h"

namespace zuno::main {

ModeError ModeError::text(std::string message) { return ModeError(debug_quote(message)); }

ModeError ModeError::backend(const api::BackendError& error) { return ModeError(error.debug()); }

ModeError ModeError::from(const Error& error) { return ModeError(error.debug()); }

}  // namespace zuno::main
