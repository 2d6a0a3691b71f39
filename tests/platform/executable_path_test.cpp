// The running program's own path, as hosts use it to find a module beside
// them: absolute, the file of this test program, and refused rather than
// cut when the buffer is too small.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dynamic_module.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(ExecutablePath, NamesThisTestProgramsFile) {
  char path[4096];
  const size_t length = ExecutablePath(path, sizeof path);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::string(path).size(), length);
  const fs::path self(path);
  EXPECT_TRUE(self.is_absolute()) << path;
  EXPECT_TRUE(fs::is_regular_file(self)) << path;
  EXPECT_EQ(self.stem().string(), "platform_tests") << path;
}

TEST(ExecutablePath, RefusesABufferTooSmallForThePath) {
  char full[4096];
  const size_t length = ExecutablePath(full, sizeof full);
  ASSERT_GT(length, 1u);
  // Exactly the room the path and its zero need works; one byte less fails
  // without writing past the buffer.
  std::string buffer(length + 1, 'x');
  EXPECT_EQ(ExecutablePath(buffer.data(), length + 1), length);
  std::string tight(length + 1, 'x');
  EXPECT_EQ(ExecutablePath(tight.data(), length), 0u);
  EXPECT_EQ(tight[length], 'x');
  EXPECT_EQ(ExecutablePath(nullptr, 16), 0u);
  EXPECT_EQ(ExecutablePath(full, 0), 0u);
}

}  // namespace
}  // namespace platform
