// Files: access modes, dispositions, the read-only attribute, share modes
// against the Windows sharing rules, seeking, cutting off and deleting.
#include <array>
#include <string>

#include "tests/platform/files_fixture.h"

namespace platform::file_tests {
namespace {

// Both opens ask for reading and share reading, so they can coexist on one file. Zero is checked
// on its own because valid() compares only with kInvalidFile.
TEST_F(FilesTest, HandlesAreNeitherZeroNorInvalid) {
  const std::string path = MakeFile("a.bin", "x");
  OpenedFile first(FileOpen(path.c_str(), kAccessRead, kShareRead, kOpenExisting, 0));
  OpenedFile second(FileOpen(path.c_str(), kAccessRead, kShareRead, kOpenExisting, 0));
  ASSERT_TRUE(first.valid());
  ASSERT_TRUE(second.valid());
  EXPECT_NE(first.handle, 0u);
  EXPECT_NE(second.handle, 0u);
  EXPECT_NE(first.handle, second.handle);
}

// One row of the table: the request, whether the file is there beforehand, whether the open
// succeeds, and what is on disk afterwards. An empty contentsAfter means the file exists with no
// bytes, which is not the same as null.
struct DispositionCase {
  uint32_t disposition;
  uint32_t access;
  bool exists;
  bool opens;
  const char* contentsAfter;  // null: the file does not exist afterwards
};

TEST_F(FilesTest, Dispositions) {
  // Rows that refuse the open still state contentsAfter, so a refusal that emptied, created or
  // removed the file would fail too. The dispositions 0 and 6 in the last two rows must be refused
  // with "old" intact.
  const DispositionCase cases[] = {
      {kCreateNew, kBoth, false, true, ""},
      {kCreateNew, kBoth, true, false, "old"},
      {kCreateAlways, kBoth, false, true, ""},
      {kCreateAlways, kBoth, true, true, ""},
      {kOpenExisting, kBoth, false, false, nullptr},
      {kOpenExisting, kBoth, true, true, "old"},
      {kOpenAlways, kBoth, false, true, ""},
      {kOpenAlways, kBoth, true, true, "old"},
      {kTruncateExisting, kBoth, false, false, nullptr},
      {kTruncateExisting, kBoth, true, true, ""},
      {kTruncateExisting, kAccessWrite, true, true, ""},
      {kTruncateExisting, kAccessRead, true, false, "old"},  // truncating needs write access
      {0, kBoth, true, false, "old"},
      {6, kBoth, true, false, "old"},
  };
  int index = 0;
  for (const DispositionCase& c : cases) {
    SCOPED_TRACE("case " + std::to_string(index));
    // The trace above reads index before this line advances it, so case 3 works on file d3. A name
    // per row keeps one row's leftovers from deciding whether the next row's file exists.
    const std::string name = "d" + std::to_string(index++);
    const std::string path = c.exists ? MakeFile(name.c_str(), "old") : PathOf(name.c_str());
    {
      // The handle shares nothing, so it has to be closed by the end of this block before Contents
      // can open the same path below.
      OpenedFile file(FileOpen(path.c_str(), c.access, 0, c.disposition, kAttributeNormal));
      EXPECT_EQ(file.valid(), c.opens);
    }
    EXPECT_EQ(fs::exists(path), c.contentsAfter != nullptr);
    if (c.contentsAfter != nullptr) {
      EXPECT_EQ(Contents(path), c.contentsAfter);
    }
  }
}

TEST_F(FilesTest, AccessModesLimitReadsAndWrites) {
  const std::string path = MakeFile("m.bin", "abc");
  char byte = 0;
  uint32_t done = 7;
  {
    OpenedFile reader(FileOpen(path.c_str(), kAccessRead, kShareBoth, kOpenExisting, 0));
    ASSERT_TRUE(reader.valid());
    EXPECT_FALSE(FileWrite(reader.handle, "z", 1, &done));
    // Reading 'a' here also shows that the refused write neither changed the first byte nor moved
    // the position.
    EXPECT_TRUE(FileRead(reader.handle, &byte, 1, &done));
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(byte, 'a');
  }
  {
    OpenedFile writer(FileOpen(path.c_str(), kAccessWrite, kShareBoth, kOpenExisting, 0));
    ASSERT_TRUE(writer.valid());
    EXPECT_FALSE(FileRead(writer.handle, &byte, 1, &done));
    EXPECT_TRUE(FileWrite(writer.handle, "z", 1, &done));
    EXPECT_EQ(done, 1u);
  }
  // The writer's single byte lands at position 0 and nothing is truncated, so "abc" becomes "zbc".
  EXPECT_EQ(Contents(path), "zbc");
}

TEST_F(FilesTest, ReadReturnsWhatIsLeftThenZeroAtTheEnd) {
  const std::string path = MakeFile("r.bin", "hello");
  OpenedFile file(FileOpen(path.c_str(), kAccessRead, kShareRead, kOpenExisting, 0));
  ASSERT_TRUE(file.valid());
  char buffer[16] = {};
  uint32_t done = 0;
  EXPECT_TRUE(FileRead(file.handle, buffer, sizeof buffer, &done));
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  // Reaching the end is a success with a count of 0, not a failure, so a reading loop has to stop
  // on the count rather than on the returned flag.
  EXPECT_TRUE(FileRead(file.handle, buffer, sizeof buffer, &done));
  EXPECT_EQ(done, 0u);
}

TEST_F(FilesTest, ReadOnlyFileIsWritableThroughItsCreatorButNotDeleted) {
  const std::string path = MakeReadOnlyFile();
  EXPECT_EQ(Contents(path), "ro");
  // No handle is open at this point, so it is the read-only attribute that refuses the deletion,
  // not a sharing conflict.
  EXPECT_FALSE(FileDelete(path.c_str()));
  EXPECT_TRUE(fs::exists(path));
}

// Windows sharing: a second open succeeds only when the first open's share
// mode permits the second's access and the second's share mode permits the
// first's access.
bool ModelAllows(uint32_t firstAccess, uint32_t firstShare, uint32_t access, uint32_t share) {
  // A right that is not wanted asks nothing of the share mode. With a share mode of kShareRead,
  // wanting kAccessRead passes, but wanting kBoth fails for lack of kShareWrite.
  auto permits = [](uint32_t shareMode, uint32_t wanted) {
    return (!(wanted & kAccessRead) || (shareMode & kShareRead)) &&
           (!(wanted & kAccessWrite) || (shareMode & kShareWrite));
  };
  // The check runs both ways: a second open that shares nothing is refused even when the first
  // shares everything, because the first handle's own access is then not permitted.
  return permits(firstShare, access) && permits(share, firstAccess);
}

// Tries 12 first opens against 12 second opens, 144 pairs, and compares each outcome with
// ModelAllows.
TEST_F(FilesTest, ShareModesFollowTheWindowsRules) {
  const std::string path = MakeFile("s.bin", "shared");
  constexpr std::array<uint32_t, 3> kAccesses = {kAccessRead, kAccessWrite, kBoth};
  constexpr std::array<uint32_t, 4> kShares = {0, kShareRead, kShareWrite, kShareBoth};
  for (uint32_t firstAccess : kAccesses) {
    for (uint32_t firstShare : kShares) {
      // This handle stays open through the inner loops and closes before the next combination. One
      // left over with share mode 0 would make the next first open fail.
      OpenedFile first(FileOpen(path.c_str(), firstAccess, firstShare, kOpenExisting, 0));
      ASSERT_TRUE(first.valid());
      for (uint32_t access : kAccesses) {
        for (uint32_t share : kShares) {
          SCOPED_TRACE(::testing::Message() << std::hex << "first " << firstAccess << "/"
                                            << firstShare << ", second " << access << "/"
                                            << share);
          // Closes at the end of each pass, so at most two handles compete at a time, which is all
          // the model describes.
          OpenedFile second(FileOpen(path.c_str(), access, share, kOpenExisting, 0));
          EXPECT_EQ(second.valid(), ModelAllows(firstAccess, firstShare, access, share));
        }
      }
    }
  }
  // With every handle closed, anything opens again.
  EXPECT_TRUE(OpenedFile(FileOpen(path.c_str(), kBoth, 0, kOpenExisting, 0)).valid());
}

// The holder shares only reading while the second open wants to write, so it is refused. The
// conflict has to be found before kCreateAlways empties the file, or "keep" would be lost despite
// the refusal.
TEST_F(FilesTest, CreateAlwaysOnASharedConflictLeavesTheFileAlone) {
  const std::string path = MakeFile("c.bin", "keep");
  OpenedFile holder(FileOpen(path.c_str(), kAccessRead, kShareRead, kOpenExisting, 0));
  ASSERT_TRUE(holder.valid());
  EXPECT_FALSE(OpenedFile(FileOpen(path.c_str(), kBoth, 0, kCreateAlways, 0x80)).valid());
  EXPECT_EQ(ReadAll(holder.handle), "keep");
}

TEST_F(FilesTest, SeekFromEveryOriginAndPastTheEnd) {
  const std::string path = MakeFile("k.bin", "0123456789");
  OpenedFile file(FileOpen(path.c_str(), kBoth, 0, kOpenExisting, 0));
  ASSERT_TRUE(file.valid());
  struct Step {
    int32_t distance;
    uint32_t method;
    uint32_t result;
  };
  constexpr uint32_t kFailed = 0xFFFFFFFFu;
  // The steps share one handle and run in order, each starting where the last success left off: 4,
  // then 4+3=7, then 7-2=5. From the end at 10, -3 gives 7 and 5 gives 15, while -11 would land at
  // -1 and is refused.
  const Step steps[] = {
      {4, kSeekBegin, 4},   {3, kSeekCurrent, 7},   {-2, kSeekCurrent, 5}, {0, kSeekEnd, 10},
      {-3, kSeekEnd, 7},    {-1, kSeekBegin, kFailed}, {-100, kSeekCurrent, kFailed},
      {0, kSeekCurrent, 7},  // a failed seek leaves the position alone
      {-11, kSeekEnd, kFailed}, {5, kSeekEnd, 15}, {0, kSeekCurrent, 15},
      {0, 3, kFailed},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << step.distance << " from " << step.method);
    EXPECT_EQ(FileSeek(file.handle, step.distance, step.method), step.result);
  }
  // Writing past the end fills the gap with zeros.
  uint32_t done = 0;
  ASSERT_EQ(FileSeek(file.handle, 15, kSeekBegin), 15u);
  EXPECT_TRUE(FileWrite(file.handle, "!", 1, &done));
  // The explicit length of 16 keeps the zeros, since a plain literal would stop at the first one:
  // ten digits, five filler bytes and the mark at offset 15.
  EXPECT_EQ(ReadAll(file.handle), std::string("0123456789\0\0\0\0\0!", 16));
}

TEST_F(FilesTest, SetEndCutsOffAndExtendsAtThePosition) {
  const std::string path = MakeFile("e.bin", "0123456789");
  OpenedFile file(FileOpen(path.c_str(), kBoth, 0, kOpenExisting, 0));
  ASSERT_TRUE(file.valid());
  ASSERT_EQ(FileSeek(file.handle, 4, kSeekBegin), 4u);
  EXPECT_TRUE(FileSetEnd(file.handle));
  // Seeking to the end doubles as a length query. It also moves the position to 4, so the
  // extension below has to seek to 6 first.
  EXPECT_EQ(FileSeek(file.handle, 0, kSeekEnd), 4u);
  ASSERT_EQ(FileSeek(file.handle, 6, kSeekBegin), 6u);
  EXPECT_TRUE(FileSetEnd(file.handle));
  // Growing from 4 to 6 bytes adds two zeros; the old '4' and '5' must not come back.
  EXPECT_EQ(ReadAll(file.handle), std::string("0123\0\0", 6));

  OpenedFile reader(FileOpen(MakeFile("e2.bin", "abc").c_str(), kAccessRead, 0, kOpenExisting, 0));
  ASSERT_TRUE(reader.valid());
  EXPECT_FALSE(FileSetEnd(reader.handle));  // cutting off needs write access
}

TEST_F(FilesTest, DeleteRemovesClosedFilesOnly) {
  const std::string path = MakeFile("x.bin", "gone");
  {
    // No open shares deletion, so an open file stays.
    OpenedFile open(FileOpen(path.c_str(), kAccessRead, kShareBoth, kOpenExisting, 0));
    ASSERT_TRUE(open.valid());
    EXPECT_FALSE(FileDelete(path.c_str()));
  }
  // The same call succeeds once the block above has closed its handle.
  EXPECT_TRUE(FileDelete(path.c_str()));
  EXPECT_FALSE(fs::exists(path));
  // Deleting a file that is already gone is reported as a failure, not as a quiet success.
  EXPECT_FALSE(FileDelete(path.c_str()));
  EXPECT_FALSE(OpenedFile(FileOpen(path.c_str(), kAccessRead, kShareRead, kOpenExisting, 0)).valid());
}

TEST_F(FilesTest, MissingFilesAndDirectories) {
  const std::string missing = PathOf("missing.bin");
  EXPECT_EQ(FileOpen(missing.c_str(), kAccessRead, kShareRead, kOpenExisting, 0), kInvalidFile);
  const std::string inMissingDirectory = PathOf("no/such/dir.bin");
  // kCreateAlways creates the file but not the directories leading to it.
  EXPECT_EQ(FileOpen(inMissingDirectory.c_str(), kBoth, 0, kCreateAlways, 0x80), kInvalidFile);
  // A directory is not a file.
  const std::string directory = directory_.string();
  EXPECT_EQ(FileOpen(directory.c_str(), kAccessRead, kShareBoth, kOpenExisting, 0), kInvalidFile);
}

}  // namespace
}  // namespace platform::file_tests
