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

}  // namespace zuno
