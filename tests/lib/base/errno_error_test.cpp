#include "lib/base/errno_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zuno {
namespace {

TEST(ErrnoError, MapsTheKindAndPutsTheContextFirst) {
  struct Row {
    int error;
    ErrorKind kind;
  };
  const Row rows[] = {
      {ENOENT, ErrorKind::NotFound},
      {EACCES, ErrorKind::PermissionDenied},
      {EPERM, ErrorKind::PermissionDenied},
      {EROFS, ErrorKind::PermissionDenied},
      {ENOSPC, ErrorKind::Io},
      {EIO, ErrorKind::Io},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    EXPECT_EQ(errno_kind(row.error), row.kind);
    const Error error = errno_error(row.error, "cannot write /tmp/x");
    EXPECT_EQ(error.kind(), row.kind);
    EXPECT_EQ(error.message(), "cannot write /tmp/x: " + std::generic_category().message(row.error));
  }
  EXPECT_EQ(errno_error(ENOENT, "").message(), "No such file or directory");
}

}  // namespace
}  // namespace zuno
