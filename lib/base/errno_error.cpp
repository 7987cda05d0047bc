#include "lib/base/errno_error.h"

#include <cerrno>
#include <string>
#include <system_error>

namespace zuno {

ErrorKind errno_kind(int error) {
  switch (error) {
    case ENOENT: return ErrorKind::NotFound;
    case EACCES:
    case EPERM:
    case EROFS: return ErrorKind::PermissionDenied;
    default: return ErrorKind::Io;
  }
}

Error errno_error(int error, std::string_view context) {
  // std::generic_category is thread-safe, unlike strerror().
  std::string text = std::generic_category().message(error);
  if (context.empty()) return Error(std::move(text), errno_kind(error));
  std::string message(context);
  message += ": ";
  message += text;
  return Error(std::move(message), errno_kind(error));
}

std::optional<std::string> system_text(const Error& error) {
  // errno_error() ends every message with the system's text, so the text the message ends with names the
  // number. Error numbers are small; those Linux has stay below 200.
  const std::string_view message = error.message();
  for (int number = 1; number < 200; ++number) {
    std::string text = std::generic_category().message(number);
    if (text.starts_with("Unknown error")) continue;
    const bool whole = message == text;
    const bool after_context = message.size() > text.size() + 2 && message.ends_with(text) &&
                               message.substr(message.size() - text.size() - 2, 2) == ": ";
    if (whole || after_context) return text;
  }
  return std::nullopt;
}

std::string failure_reason(const Error& error, std::string_view otherwise) {
  std::optional<std::string> text = system_text(error);
  if (!text.has_value()) return std::string(otherwise);
  // The system's texts are sentences of their own ("Read-only file system"); they follow a colon here.
  if (!text->empty() && (*text)[0] >= 'A' && (*text)[0] <= 'Z') (*text)[0] = static_cast<char>((*text)[0] - 'A' + 'a');
  return *text;
}

}  // namespace zuno
