// Files on Linux: the emulated read-only attribute refuses writers even to
// a process that the permission bits would not stop (root), as on Windows.
#include "tests/platform/files_fixture.h"

namespace platform::file_tests {
namespace {

TEST_F(FilesTest, ReadOnlyAttributeRefusesLaterWriters) {
  const std::string path = MakeReadOnlyFile();
  EXPECT_FALSE(OpenedFile(FileOpen(path.c_str(), kAccessWrite, 0, kOpenExisting, 0)).valid());
  EXPECT_FALSE(OpenedFile(FileOpen(path.c_str(), kBoth, 0, kCreateAlways, 0x80)).valid());
  EXPECT_FALSE(OpenedFile(FileOpen(path.c_str(), kBoth, 0, kTruncateExisting, 0)).valid());
  EXPECT_TRUE(OpenedFile(FileOpen(path.c_str(), kAccessRead, kShareRead, kOpenExisting, 0)).valid());
  EXPECT_EQ(Contents(path), "ro");
}

}  // namespace
}  // namespace platform::file_tests
