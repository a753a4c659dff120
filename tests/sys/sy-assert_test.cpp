#include "sys/sy-assert.h"

#include <gtest/gtest.h>

namespace {

// The test programs are built as the sanitizer builds are, with the checks on;
// a build that lost the definition would let every invariant pass unseen.
TEST(SyAssert, IsOnInTheTestBuilds) {
#if !defined(SY_CHECKS)
  FAIL() << "SY_CHECKS is not defined in a test build";
#endif
}

TEST(SyAssertDeathTest, FalseConditionAbortsWithItsTextAndPlace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int pins = 0;
  EXPECT_DEATH(SY_ASSERT(pins > 0), "assertion failed: pins > 0 at .*sy-assert_test.cpp:[0-9]+");
}

TEST(SyAssert, TrueConditionGoesOnAndIsEvaluatedOnce) {
  int evaluated = 0;
  SY_ASSERT(++evaluated == 1);
  EXPECT_EQ(evaluated, 1);
}

}  // namespace
