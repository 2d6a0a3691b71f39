// Files on Linux: the emulated read-only attribute refuses writers even to
// a process that the permission bits would not stop (root), as on Windows.
#include <sys/stat.h>

#include "tests/platform/files_fixture.h"

namespace platform::file_tests {
namespace {

TEST_F(FilesTest, ReadOnlyAttributeRefusesLaterWriters) {
  const std::string path = MakeReadOnlyFile();
  EXPECT_FALSE(OpenedFile(FileOpen(path.c_str(), kAccessWrite, 0, kOpenExisting, 0)).valid());
  EXPECT_FALSE(OpenedFile(FileOpen(path.c_str(), kBoth, 0, kCreateAlways, 0x80)).valid());
  EXPECT_FALSE(OpenedFile(FileOpen(path.c_str(), kBoth, 0, kTruncateExisting, 0)).valid());
  EXPECT_FALSE(OpenedFile(FileOpen(path.c_str(), kAccessRead, 0, kCreateAlways, 0x80)).valid());
  EXPECT_TRUE(OpenedFile(FileOpen(path.c_str(), kAccessRead, kShareRead, kOpenExisting, 0)).valid());
  EXPECT_EQ(Contents(path), "ro");
}

TEST_F(FilesTest, PipesAreNotFiles) {
  const std::string path = PathOf("pipe");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(FileOpen(path.c_str(), kAccessRead, kShareRead, kOpenExisting, 0), kInvalidFile);
}

}  // namespace
}  // namespace platform::file_tests
