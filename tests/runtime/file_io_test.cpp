// The default file operations on real temporary files, and the redirected
// calls reaching the thread's operations with their user word.
#include "runtime/file_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/files.h"
#include "tests/support/test_host.h"

namespace cut {
namespace {

using test::Bytes;
using test::Pixels;

// Truncation matters where a path is reused: each open with these flags starts from an empty file.
constexpr int32_t kCreate = IO_OPEN_READ_WRITE | IO_OPEN_CREATE | IO_OPEN_TRUNCATE;

// GoogleTest builds a new fixture object for each test, so each one has a directory of its own and
// file names may repeat between tests.
class DefaultFilesTest : public ::testing::Test {
 protected:
  // Writes the file with the test helper instead of the default operations, so the setup does not
  // depend on the code being tested.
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
  // Truncation without IO_OPEN_CREATE must not bring a missing file into being.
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
  // 11 - 3 = 8; the 7 stands for an origin that is neither 0, 1 nor 2.
  EXPECT_EQ(DefaultSeek(file, -3, 7, 0), 8) << "any other origin counts from the end";
  EXPECT_EQ(DefaultSeek(file, 5, 0, 0), 5);
  EXPECT_EQ(DefaultSeek(file, 1, 1, 0), 6);
  EXPECT_EQ(DefaultSeek(file, -1, 1, 0), 5);
  // The cut falls at the current position, 5, which the seek before it set. The text passed here
  // is not written, and "hello" is what remains.
  EXPECT_EQ(DefaultWrite(file, "unused", 0, 0), 0) << "a write of 0 bytes cuts the file off";
  EXPECT_EQ(DefaultSeek(file, 0, 2, 0), 5);
  // Moving past the end does not lengthen the file by itself: the contents read back at the end
  // are still the 5 bytes.
  EXPECT_EQ(DefaultSeek(file, 100, 0, 0), 100) << "past the end is allowed";
  uint8_t buffer[8];
  EXPECT_EQ(DefaultRead(file, buffer, 8, 0), 0) << "nothing to read past the end";
  // The position is 100, so the target would be -100.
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
  // 4 of the 7 bytes are consumed, so a request for 8 returns the 3 that are left. The next read
  // returns 0, which is how the end shows, as opposed to -1 for an error.
  EXPECT_EQ(DefaultRead(file, buffer + 4, 8, 0), 3);
  EXPECT_EQ(DefaultRead(file, buffer, 8, 0), 0);
  EXPECT_EQ(Bytes(buffer, buffer + 7), Pixels("abcdefg"));
  EXPECT_EQ(DefaultRead(file, buffer, -1, 0), -1);
  EXPECT_EQ(DefaultWrite(file, "x", 1, 0), -1) << "opened for reading only";
  EXPECT_EQ(DefaultClose(file, 0), 0);
}

TEST_F(DefaultFilesTest, CreateAndTruncateEmptyAnExistingFile) {
  // Both flag sets have to empty the file; the second does it without IO_OPEN_CREATE because the
  // file exists.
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

// What a file and its position should be after each operation: the plain
// semantics of the operations, one byte vector and one number.
struct FileModel {
  Bytes contents;
  int64_t position = 0;
  bool canWrite = true;

  // A write with data moves the position behind the last byte written, while an empty write leaves
  // the position where it is.
  int32_t Write(const Bytes& data) {
    if (data.empty()) {  // cuts the file off; its result is 0 either way
      // This can also lengthen the file: with 5 bytes and the position at 100, the result is 100
      // bytes, the new ones zero.
      if (canWrite) contents.resize(static_cast<size_t>(position));
      return 0;
    }
    if (!canWrite) return -1;
    const size_t end = static_cast<size_t>(position) + data.size();
    // Fills the gap left by a seek past the end with zeros: 5 bytes, position 100 and 3 bytes of
    // data give a size of 103, with zeros from 5 to 99.
    if (contents.size() < end) contents.resize(end, 0);
    std::copy(data.begin(), data.end(), contents.begin() + position);
    position = static_cast<int64_t>(end);
    return static_cast<int32_t>(data.size());
  }
  Bytes Read(int32_t count) {
    const int64_t size = static_cast<int64_t>(contents.size());
    // Near the end the read is shortened: size 7, position 4 and count 8 give 3. Past the end the
    // difference is negative and the clamp makes it 0, so the position stays put.
    const int64_t take = std::clamp<int64_t>(size - position, 0, count);
    Bytes out(contents.begin() + position, contents.begin() + position + take);
    position += take;
    return out;
  }
  int32_t Seek(int32_t offset, int32_t origin) {
    // Origins other than 0 and 1 count from the end, as the default seek does.
    const int64_t base = origin == 0 ? 0 : origin == 1 ? position : static_cast<int64_t>(contents.size());
    const int64_t target = base + offset;
    // A refused seek leaves the position unchanged. The upper bound also keeps out 0xFFFFFFFF,
    // which as an int32_t would look like the -1 of a failure.
    if (target < 0 || target >= 0xFFFFFFFFll) return -1;
    position = target;
    return static_cast<int32_t>(target);
  }
};

// Lengths that cross the block the defaults buffer in (64 KiB) now and then.
int32_t RandomLength(std::mt19937& random) {
  // One draw in ten gives 60000 to 71999, on either side of 65536, and one gives up to 139999,
  // which can span more than two blocks. One gives 0, which for a write means cutting the file
  // off. The other seven give 1 to 300, so that many small operations share a block.
  switch (random() % 10) {
    case 0: return static_cast<int32_t>(60000 + random() % 12000);
    case 1: return static_cast<int32_t>(random() % 140000);
    case 2: return 0;
    default: return static_cast<int32_t>(1 + random() % 300);
  }
}

TEST_F(DefaultFilesTest, RandomOperationsMatchAPlainFile) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    // The generator depends on the seed alone, so the seed and step in a failure message are
    // enough to repeat the same sequence.
    std::mt19937 random(seed);
    const std::string path = directory.File("random.bin");
    FileModel model;
    IoHandle file = DefaultOpen(path.c_str(), kCreate, IO_PERMIT_WRITE, 0);
    ASSERT_FALSE(IoOpenFailed(file));
    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE(::testing::Message() << "step " << step);
      // Writes, reads and seeks get 5 chances in 16 each, and reopening gets the remaining one.
      const uint32_t choice = random() % 16;
      if (choice < 5) {
        Bytes data(static_cast<size_t>(RandomLength(random)));
        for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
        // The model goes first and supplies the expected result, including -1 while the file is
        // open for reading only.
        const int32_t expected = model.Write(data);
        ASSERT_EQ(DefaultWrite(file, data.data(), static_cast<int32_t>(data.size()), 0), expected);
      } else if (choice < 10) {
        const int32_t count = RandomLength(random);
        // The extra byte gives a count of 0 a real buffer to point at.
        Bytes got(static_cast<size_t>(count) + 1, 0xEE);
        const Bytes expected = model.Read(count);
        ASSERT_EQ(DefaultRead(file, got.data(), count, 0), static_cast<int32_t>(expected.size()));
        got.resize(expected.size());
        ASSERT_EQ(got, expected);
      } else if (choice < 15) {
        const int32_t origin = static_cast<int32_t>(random() % 3);
        // Offsets run from -span to span - 1. For a file of 1000 bytes that is -3000 to 2999,
        // enough to reach targets before the start, which must be refused, and positions past the
        // end, where later writes leave a gap.
        const int64_t span = static_cast<int64_t>(model.contents.size()) + 2000;
        const int32_t offset = static_cast<int32_t>(static_cast<int64_t>(random() % (2 * span)) - span);
        const int32_t expected = model.Seek(offset, origin);
        ASSERT_EQ(DefaultSeek(file, offset, origin, 0), expected) << offset << " from " << origin;
      } else {
        // Close and open again, for reading only or for reading and writing.
        ASSERT_EQ(DefaultClose(file, 0), 0);
        // The comparison has to follow the close, since written bytes may sit in the buffer until
        // then.
        ASSERT_EQ(test::ReadWholeFile(path), model.contents) << "everything written reached the file";
        model.canWrite = random() % 2 == 0;
        // Neither way of reopening truncates, so the model keeps its contents and just returns to
        // the start.
        model.position = 0;
        file = model.canWrite ? DefaultOpen(path.c_str(), IO_OPEN_READ_WRITE,
                                            IO_PERMIT_READ | IO_PERMIT_WRITE, 0)
                              : DefaultOpen(path.c_str(), IO_OPEN_READ, IO_PERMIT_READ, 0);
        ASSERT_FALSE(IoOpenFailed(file));
      }
    }
    ASSERT_EQ(DefaultClose(file, 0), 0);
    EXPECT_EQ(test::ReadWholeFile(path), model.contents);
  }
}

TEST_F(DefaultFilesTest, AHandleTheyDidNotOpenIsNotReadAhead) {
  // A host's own platform handle (a disk bitmap's file, say): after a read
  // through the defaults the platform position is right behind the bytes read.
  const std::string path = Make("host.bin", Pixels("abcdefgh"));
  const platform::FileHandle file =
      platform::FileOpen(path.c_str(), platform::kAccessRead | platform::kAccessWrite, 0,
                         platform::kOpenExisting, platform::kAttributeNormal);
  ASSERT_NE(file, platform::kInvalidFile);
  const IoHandle handle = static_cast<IoHandle>(file);
  uint8_t buffer[4] = {};
  EXPECT_EQ(DefaultRead(handle, buffer, 3, 0), 3);
  uint32_t done = 0;
  // The platform read continues at offset 3 and gets "de". Had the default read fetched a whole
  // block, the platform position would already be at the end and this would return nothing.
  ASSERT_TRUE(platform::FileRead(file, buffer, 2, &done));
  EXPECT_EQ(Bytes(buffer, buffer + done), Pixels("de"));
  // The position is 5 after both reads, so X replaces the "f" and the platform position becomes 6
  // before any close.
  EXPECT_EQ(DefaultWrite(handle, "X", 1, 0), 1);
  EXPECT_EQ(platform::FileSeek(file, 0, platform::kSeekCurrent), 6u) << "written at once";
  EXPECT_EQ(DefaultClose(handle, 0), 0);
  EXPECT_EQ(test::ReadWholeFile(path), Pixels("abcdeXgh"));
}

TEST(RedirectedIo, ReachTheThreadsOperationsWithTheUserWord) {
  test::RunOnNewThread([] {
    test::MemoryFiles files;
    const test::HostSettingsBlock settings = files.Settings();
    // Settings belong to the calling thread, so running on a new thread keeps these callbacks away
    // from the other tests.
    ApplyHostSettings(settings.get());
    const IoHandle file = IoOpen("a", kCreate, IO_PERMIT_WRITE);
    ASSERT_GE(file, 0x100);
    EXPECT_EQ(IoWrite(file, "abcdef", 6), 6);
    EXPECT_EQ(IoSeek(file, 2, IO_SEEK_SET), 2);
    uint8_t buffer[2];
    EXPECT_EQ(IoRead(file, buffer, 2), 2);
    EXPECT_EQ(Bytes(buffer, buffer + 2), Pixels("cd"));
    // The read ended at position 4, so this empty write cuts "abcdef" to "abcd".
    EXPECT_EQ(IoWrite(file, nullptr, 0), 0);
    EXPECT_EQ(IoClose(file), 0);
    EXPECT_EQ(IoClose(file), -1) << "closed already";
    EXPECT_EQ(files.Contents("a"), Pixels("abcd"));
    // The count includes the second close: the redirected call passes it on, and the -1 comes from
    // the host's operation.
    EXPECT_EQ(files.Calls().size(), 7u);
    EXPECT_TRUE(files.AllCallsOn(std::this_thread::get_id()));
  });
}

}  // namespace
}  // namespace cut
