#pragma once
// One mapping from an operating-system error number to an Error, so every file and process wrapper reports
// the same kind for the same failure.
// Implements: the message "context: <strerror text>" and the coarse kind (missing file, refused access, other
// input/output failure). A read-only file system refuses the write like a permission would.
// Leaves out: retrying (EINTR belongs to the caller's loop).

#include <optional>
#include <string>
#include <string_view>

#include "lib/base/result.h"

namespace zuno {

// NotFound for ENOENT; PermissionDenied for EACCES, EPERM and EROFS; Io for everything else.
ErrorKind errno_kind(int error);

// "context: No such file or directory", of errno_kind(error). An empty context gives the bare system text.
Error errno_error(int error, std::string_view context);

// The system's text that an errno_error() message ends with ("Read-only file system"); none when the message
// ends with no such text (an error of the program's own).
std::optional<std::string> system_text(const Error& error);

// Why `error` happened, in words a person can be shown: system_text() with a small first letter ("read-only
// file system"), or `otherwise` when there is none.
std::string failure_reason(const Error& error, std::string_view otherwise);

}  // namespace zuno
