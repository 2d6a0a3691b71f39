// The default file operations when the disk cannot take the bytes: a device
// that is always full, and a file-size limit that a save runs into. Writes
// are gathered before they reach the file, so a failure may be reported by a
// later call than the one whose bytes were lost, at the latest by the close;
// the file must hold what an unbuffered write would have left in it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <random>

#include "platform/files.h"
#include "runtime/file_io.h"
#include "tests/support/test_host.h"

namespace cut {
namespace {

using test::Bytes;

TEST(DefaultFilesFull, AFullDeviceFailsTheWriteOrTheClose) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const int32_t count : {10, 70000}) {
    SCOPED_TRACE(count);
    const IoHandle file = DefaultOpen("/dev/full", IO_OPEN_WRITE, IO_PERMIT_WRITE, 0);
    ASSERT_FALSE(IoOpenFailed(file));
    const Bytes data(static_cast<size_t>(count), 0x5A);
    const int32_t written = DefaultWrite(file, data.data(), count, 0);
    const int32_t closed = DefaultClose(file, 0);
    EXPECT_TRUE(written == -1 || closed == -1) << "the lost bytes are reported";
    if (count >= 65536) {
      EXPECT_EQ(written, -1) << "a write larger than the block goes to the device at once";
    }
  }
}

// Restores the file-size limit and the signal it raises.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
  bool ok_ = false;
};

// Writes the pieces through the defaults; returns the number of calls that
// failed, the close included.
int WritePieces(const std::string& path, const std::vector<Bytes>& pieces) {
  const IoHandle file = DefaultOpen(path.c_str(), IO_OPEN_READ_WRITE | IO_OPEN_CREATE |
                                    IO_OPEN_TRUNCATE, IO_PERMIT_WRITE, 0);
  if (IoOpenFailed(file)) return -1;
  int failures = 0;
  for (const Bytes& piece : pieces) {
    if (DefaultWrite(file, piece.data(), static_cast<int32_t>(piece.size()), 0) == -1) ++failures;
  }
  if (DefaultClose(file, 0) == -1) ++failures;
  return failures;
}

TEST(DefaultFilesFull, AFileThatReachesTheLimitHoldsWhatFitted) {
  constexpr rlim_t kLimit = 150000;
  std::mt19937 random(16);
  std::vector<Bytes> pieces;
  Bytes all;
  while (all.size() < 3 * kLimit) {  // line records of a save: a count, then the line
    Bytes piece(2 + random() % 3000);
    for (uint8_t& byte : piece) byte = static_cast<uint8_t>(random());
    all.insert(all.end(), piece.begin(), piece.end());
    pieces.push_back(std::move(piece));
  }
  test::TempDirectory directory;
  const std::string path = directory.File("limited.cut");
  int failures = 0;
  {
    FileSizeLimit limit(kLimit);
    ASSERT_TRUE(limit.ok());
    failures = WritePieces(path, pieces);
  }
  EXPECT_GT(failures, 0) << "the full disk is reported";
  // An unbuffered writer leaves exactly the bytes that fitted.
  const Bytes expected(all.begin(), all.begin() + kLimit);
  EXPECT_EQ(test::ReadWholeFile(path), expected);
  EXPECT_EQ(WritePieces(path, pieces), 0) << "without the limit every write succeeds";
  EXPECT_EQ(test::ReadWholeFile(path), all);
}

}  // namespace
}  // namespace cut
