/*
 * Runs vol_compare on volumes of one registry, where 0 means agreement, 1 a difference and -1 a
 * refused segment. Page totals and differing pages are looked up in the log text, the closing
 * message in msg_.
 */
#include <gtest/gtest.h>

#include <string>

#include "src-ts/ts-volinfo.h"
#include "tests/src-ts/ts-volinfo_fixture.h"

namespace {

class Compare : public Volumes {
 protected:
  int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
};

TEST_F(Compare, AVolumeAgreesWithItselfPageForPage) {
  C_VOLUME* a = created("A");
  ASSERT_EQ(vol_compare(a, session_, a, -1, nullptr, 0), 0) << msg_;
  // 215 header pages and the system extent of segment 1.
  EXPECT_NE(log_text().find("Total 279 pages probed.\n"), std::string::npos) << log_text();
}

TEST_F(Compare, DifferingPagesAndLastPageIds) {
  C_VOLUME* a = created("A");
  C_VOLUME* b = created("B");
  // Fresh data segments agree; the headers carry each volume's own magic.
  ASSERT_EQ(vol_compare(a, session_, b, 1, "ignored", 0), 0) << msg_;
  EXPECT_NE(log_text().find("Total 64 pages probed.\n"), std::string::npos);
  EXPECT_EQ(vol_compare(a, session_, b, -1, nullptr, 0), 1);
  EXPECT_STREQ(msg_, "volumes differ.");
  EXPECT_NE(log_text().find("pages 0(0.0) differ.\n"), std::string::npos) << log_text();

  // The system pages fill the first extent of segment 1, so this page opens the second: id 131072
  // + 64 = 131136, while volume A still ends at 131135.
  int p = new_page(b, 5);
  ASSERT_EQ(p, 1 << 17 | 64);
  // Drops the text of the previous comparison, which would otherwise satisfy the check below.
  msg_[0] = 0;
  EXPECT_EQ(vol_compare(a, session_, b, 1, nullptr, 0), 1);
  EXPECT_STREQ(msg_, "volumes differ.");
  EXPECT_NE(log_text().find("last pids differ: 131135(1.63) 131136(1.64).\n"), std::string::npos) << log_text();
}

TEST_F(Compare, TheWalkStopsAtTheLimitOfDifferences) {
  C_VOLUME* a = created("A");
  C_VOLUME* b = created("B");
  // The log grows through the test, so only the increase is measured.
  int before = count(log_text(), " differ.\n");
  EXPECT_EQ(vol_compare(a, session_, b, 0, nullptr, 1), 1);
  EXPECT_EQ(count(log_text(), " differ.\n") - before, 1);
}

TEST_F(Compare, ASegmentOutsideTheVolumeIsRefused) {
  C_VOLUME* a = created("A");
  C_VOLUME* b = created("B");
  struct {
    int segment;
    const char* text;
  } cases[] = {{5, "segment 5 out of range (0-1)."}, {-2, "segment -2 out of range (0-1)."}};
  // Segment -1 is left out because it selects the whole volume.
  for (auto& c : cases) {
    EXPECT_EQ(vol_compare(a, session_, b, c.segment, nullptr, 0), -1);
    EXPECT_STREQ(msg_, c.text);
  }
}

}  // namespace
