// The release build's form of the check, compiled here by undefining the
// switch before the header is read: the condition must not run at all, so
// an invariant costs nothing where the checks are off.
#undef SY_CHECKS
#include "sys/sy-assert.h"

#include <gtest/gtest.h>

namespace {

TEST(SyAssertOff, ConditionIsNeitherEvaluatedNorFatal) {
  int evaluated = 0;
  SY_ASSERT(++evaluated < 0);
  EXPECT_EQ(evaluated, 0);
}

}  // namespace
