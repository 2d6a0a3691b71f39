// The default file operations on real temporary files, and the redirected
// calls reaching the thread's operations with their user word.
#include "runtime/file_io.h"

#include <gtest/gtest.h>

#include "tests/support/test_host.h"

namespace cut {
namespace {

using test::Bytes;
using test::Pixels;

constexpr int32_t kCreate = IO_OPEN_READ_WRITE | IO_OPEN_CREATE | IO_OPEN_TRUNCATE;

class DefaultFilesTest : public ::testing::Test {
 protected:
  std::string Make(std::string_view name, const Bytes& contents) {
    const std::string path = directory.File(name);
    test::WriteWholeFile(path, contents);
    return path;
  }

  test::TempDirectory directory;
};

TEST_F(DefaultFilesTest, MissingFileCannotBeOpened) {
  const std::string path = directory.File("missing.cut");
  EXPECT_EQ(DefaultOpen(path.c_str(), IO_OPEN_READ, IO_PERMIT_READ, 0), -1);
  EXPECT_EQ(DefaultOpen(path.c_str(), IO_OPEN_READ_WRITE | IO_OPEN_TRUNCATE, IO_PERMIT_WRITE, 0),
            -1);
  EXPECT_EQ(DefaultOpen(nullptr, IO_OPEN_READ, IO_PERMIT_READ, 0), -1);
}

TEST_F(DefaultFilesTest, CreateWriteSeekAndCutOff) {
  const std::string path = directory.File("new.bin");
  const IoHandle file = DefaultOpen(path.c_str(), kCreate, IO_PERMIT_WRITE, 0);
  ASSERT_NE(file, -1);
  ASSERT_NE(file, 0);
  EXPECT_EQ(DefaultWrite(file, "hello world", 11, 0), 11);
  EXPECT_EQ(DefaultSeek(file, 0, 2, 0), 11) << "origin 2, offset 0: the size";
  EXPECT_EQ(DefaultSeek(file, -3, 7, 0), 8) << "any other origin counts from the end";
  EXPECT_EQ(DefaultSeek(file, 5, 0, 0), 5);
  EXPECT_EQ(DefaultSeek(file, 1, 1, 0), 6);
  EXPECT_EQ(DefaultSeek(file, -1, 1, 0), 5);
  EXPECT_EQ(DefaultWrite(file, "unused", 0, 0), 0) << "a write of 0 bytes cuts the file off";
  EXPECT_EQ(DefaultSeek(file, 0, 2, 0), 5);
  EXPECT_EQ(DefaultSeek(file, 100, 0, 0), 100) << "past the end is allowed";
  uint8_t buffer[8];
  EXPECT_EQ(DefaultRead(file, buffer, 8, 0), 0) << "nothing to read past the end";
  EXPECT_EQ(DefaultSeek(file, -200, 1, 0), -1) << "before the start";
  EXPECT_EQ(DefaultClose(file, 0), 0);
  EXPECT_EQ(test::ReadWholeFile(path), Pixels("hello"));
}

TEST_F(DefaultFilesTest, ReadsInPiecesUpToTheEnd) {
  const std::string path = Make("data.bin", Pixels("abcdefg"));
  const IoHandle file = DefaultOpen(path.c_str(), IO_OPEN_READ, IO_PERMIT_READ, 0);
  ASSERT_NE(file, -1);
  uint8_t buffer[8] = {};
  EXPECT_EQ(DefaultRead(file, buffer, 4, 0), 4);
  EXPECT_EQ(DefaultRead(file, buffer + 4, 8, 0), 3);
  EXPECT_EQ(DefaultRead(file, buffer, 8, 0), 0);
  EXPECT_EQ(Bytes(buffer, buffer + 7), Pixels("abcdefg"));
  EXPECT_EQ(DefaultRead(file, buffer, -1, 0), -1);
  EXPECT_EQ(DefaultWrite(file, "x", 1, 0), -1) << "opened for reading only";
  EXPECT_EQ(DefaultClose(file, 0), 0);
}

TEST_F(DefaultFilesTest, CreateAndTruncateEmptyAnExistingFile) {
  for (int32_t flags : {kCreate, IO_OPEN_READ_WRITE | IO_OPEN_TRUNCATE}) {
    const std::string path = Make("old.bin", Pixels("old contents"));
    const IoHandle file = DefaultOpen(path.c_str(), flags, IO_PERMIT_WRITE, 0);
    ASSERT_NE(file, -1) << flags;
    EXPECT_EQ(DefaultSeek(file, 0, 2, 0), 0) << flags;
    EXPECT_EQ(DefaultClose(file, 0), 0);
  }
}

TEST_F(DefaultFilesTest, DeleteRemovesAFile) {
  const std::string path = Make("gone.bin", Pixels("x"));
  EXPECT_EQ(DefaultDelete(path.c_str()), 0);
  EXPECT_FALSE(test::FileExists(path));
  EXPECT_EQ(DefaultDelete(path.c_str()), -1);
}

TEST(RedirectedIo, ReachTheThreadsOperationsWithTheUserWord) {
  test::RunOnNewThread([] {
    test::MemoryFiles files;
    const test::HostSettingsBlock settings = files.Settings();
    ApplyHostSettings(settings.get());
    const IoHandle file = IoOpen("a", kCreate, IO_PERMIT_WRITE);
    ASSERT_GE(file, 0x100);
    EXPECT_EQ(IoWrite(file, "abcdef", 6), 6);
    EXPECT_EQ(IoSeek(file, 2, 0), 2);
    uint8_t buffer[2];
    EXPECT_EQ(IoRead(file, buffer, 2), 2);
    EXPECT_EQ(Bytes(buffer, buffer + 2), Pixels("cd"));
    EXPECT_EQ(IoWrite(file, nullptr, 0), 0);
    EXPECT_EQ(IoClose(file), 0);
    EXPECT_EQ(IoClose(file), -1) << "closed already";
    EXPECT_EQ(files.Contents("a"), Pixels("abcd"));
    EXPECT_EQ(files.Calls().size(), 7u);
    EXPECT_TRUE(files.AllCallsOn(std::this_thread::get_id()));
  });
}

}  // namespace
}  // namespace cut
