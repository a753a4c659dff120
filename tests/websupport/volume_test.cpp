// The machine's volume id.
#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>

#include "websupport/ws-volume.h"

namespace {

TEST(VolumeId, TwelveUpperHexDigitsEndingInTheFixedBytes) {
  char a[VOLUME_ID_SIZE], b[VOLUME_ID_SIZE];
  ASSERT_EQ(getVolumeId(a), 0);
  ASSERT_EQ(getVolumeId(b), 0);
  EXPECT_STREQ(a, b);
  // A wrong length ends the test here, because the checks below index as far as a[11].
  ASSERT_EQ(strlen(a), 12u);
  // isxdigit also accepts 'a' to 'f', so islower rules those out.
  for (int i = 0; i < 12; i++) EXPECT_TRUE(isxdigit(a[i]) && !islower(a[i])) << a;
  EXPECT_STREQ(a + 8, "5451");
}

}  // namespace
