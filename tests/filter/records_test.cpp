#include <gtest/gtest.h>

#include "runtime/result.h"

namespace cut {
namespace {

TEST(ResultNames, NameEveryCode) {
  EXPECT_STREQ(ResultName(RESULT_OK), "RESULT_OK");
  EXPECT_STREQ(ResultName(RESULT_BAD_BPP), "RESULT_BAD_BPP");
  EXPECT_EQ(ResultName(5), nullptr);
}

}  // namespace
}  // namespace cut
