// With the default setting a rotation starts no thread: the process's
// threads, counted from every progress report of a general rotation and of
// a quarter turn, stay as they were. (That a rotation with workers uses
// them is a matter of speed, shown by the benchmarks; that it gives the
// same results is tested beside this.)
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "runtime/result.h"
#include "runtime/settings.h"
#include "tests/support/pixel_model.h"
#include "transform/rotate.h"

namespace cut {
namespace {

int32_t ProcessThreads() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int32_t count = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

int32_t mostThreads = 0;

int32_t CUT_CDECL CountThreads(int32_t, cut::HostWord) {
  mostThreads = std::max(mostThreads, ProcessThreads());
  return RESULT_OK;
}

// The most threads seen during one rotation of a 24-bit picture.
int32_t MostThreadsDuring(uint32_t flags, int32_t angle) {
  test::ModelBitmap bitmap(test::StorageKind::kSingle, 600, 400, 24);
  EXPECT_TRUE(bitmap.ok());
  test::WritePixels(bitmap.get(), test::RandomImage(600, 400, 24, 3));
  cut::HostWord word = 0;
  const ProgressFn previous = GetProgressCallback(&word);
  SetProgressCallback(&CountThreads, 0);
  mostThreads = 0;
  EXPECT_EQ(RotateBitmap(bitmap.get(), angle, flags, 0), RESULT_OK);
  SetProgressCallback(previous, word);
  return mostThreads;
}

TEST(WorkerThreads, TheDefaultStartsNoThread) {
  const int32_t before = ProcessThreads();
  ASSERT_GT(before, 0);
  ASSERT_EQ(GetWorkerThreads(), 1);
  EXPECT_EQ(MostThreadsDuring(ROTATE_RESIZE | ROTATE_CUBIC, 1250), before);
  EXPECT_EQ(MostThreadsDuring(ROTATE_RESIZE, 9000), before);
}

}  // namespace
}  // namespace cut
