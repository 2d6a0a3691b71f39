// Per-thread settings in a forked child: its thread has an id of its own,
// so it does not find the record of the thread that forked it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/settings.h"

namespace cut {
namespace {

TEST(ThreadSettingsFork, AForkedChildDoesNotFindItsParentsRecord) {
  ThreadSettings* parent = CurrentThreadSettings();
  ASSERT_EQ(GetThreadSettings(), parent);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit codes: 0 the child's own answer, 1 the parent's record, 2 no record of its own.
    if (GetThreadSettings() != nullptr) _exit(1);
    _exit(CurrentThreadSettings() != FallbackThreadSettings() && GetThreadSettings() != nullptr ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace cut
