/*
 * Pins how result codes become text: ResultName yields the constant's name, or null for an unknown
 * number, while gtest prints name and value, or says it is no code.
 */
#include <gtest/gtest.h>

#include "runtime/result.h"

namespace cut {
namespace {

TEST(ResultNames, NameEveryCode) {
  EXPECT_STREQ(ResultName(RESULT_OK), "RESULT_OK");
  EXPECT_STREQ(ResultName(RESULT_BAD_BPP), "RESULT_BAD_BPP");
  EXPECT_EQ(ResultName(5), nullptr);
}

TEST(ResultNames, TestsPrintCodesByName) {
  EXPECT_EQ(testing::PrintToString(RESULT_BAD_FORMAT), "RESULT_BAD_FORMAT (-9)");
  EXPECT_EQ(testing::PrintToString(RESULT_OK), "RESULT_OK (1)");
  EXPECT_EQ(testing::PrintToString(static_cast<ResultCode>(0)), "0 (not a result code)");
}

}  // namespace
}  // namespace cut
