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

// The reason a person is shown comes from the error number, also after context was put in front of the message;
// an error without one gets the caller's words.
TEST(ErrnoError, TheReasonInWordsIsTheSystemTextOfTheErrorNumber) {
  struct Row {
    const char* name;
    Error error;
    const char* reason;
  };
  const Row rows[] = {
      {"read-only", errno_error(EROFS, "Could not open /data/x.lock"), "read-only file system"},
      {"full disk, with context added", errno_error(ENOSPC, "write").with_prefix("save: "), "no space left on device"},
      {"no error number", Error("another process holds the lock", ErrorKind::Io), "the file could not be written"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(failure_reason(row.error, "the file could not be written"), row.reason);
  }
}

}  // namespace
}  // namespace zuno
