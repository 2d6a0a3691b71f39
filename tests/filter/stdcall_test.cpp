// The exported entry points pop their own argument (standard call): calling
// fltInfo through a FltInfoFn pointer leaves the stack pointer where it was.
#include <gtest/gtest.h>

#include "filter/entry_points.h"
#include "runtime/result.h"
#include "tests/support/test_host.h"

namespace cut {
namespace {

TEST(StandardCall, FltInfoPopsItsArgument) {
#if defined(__i386__)
  test::MemoryFiles files;
  files.SetFile("a.cut", test::CutFileFromRows(2, {test::Pixels("AB")}));
  const test::HostSettingsBlock settings = files.Settings();
  test::ScopedHostSettings restore(nullptr);
  FileInfoRecord info = test::MakeFileInfoRecord();
  InfoRequest request = test::MakeInfoRequest(files.Open("a.cut"), &info, settings.get());

  FltInfoFn entry = &fltInfo;
  uint32_t before = 0;
  uint32_t after = 0;
  int32_t result = 0;
  // The call is made by hand so that the compiler cannot repair the stack
  // after it: align, push the one argument, call, read %esp, then restore.
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "andl $-16, %%esp\n\t"
      "subl $12, %%esp\n\t"
      "pushl %[request]\n\t"
      "call *%[entry]\n\t"
      "movl %%esp, %%edi\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(result), "=&S"(before), "=&D"(after)
      : [request] "r"(&request), [entry] "r"(entry)
      : "ecx", "edx", "memory", "cc");
  EXPECT_EQ(result, RESULT_OK);
  EXPECT_EQ(after, (before & ~15u) - 12) << "fltInfo must remove its argument from the stack";
  EXPECT_EQ(info.width, 2u);
#else
  GTEST_SKIP() << "the calling conventions differ only on i386";
#endif
}

}  // namespace
}  // namespace cut
