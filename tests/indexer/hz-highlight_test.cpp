// Highlight schemes on a handle: each set operation empties its part of
// every slot first, sizes follow the names, a name given twice keeps its
// last size, and unsetting empties everything.
#include <gtest/gtest.h>

#include "indexer/hz-handle.h"
#include "tests/indexer/hz-fixture.h"

namespace {

class Highlight : public FakeEngineHandle {};

TEST_F(Highlight, OneTableAtATime) {
  ASSERT_EQ(HWZI_SetHighlightSchemeKeyword(err_, handle_, 0, 0, "report", "<", ">"), 0);
  ASSERT_EQ(HWZI_SetHighlightSchemeKeyword(err_, handle_, 9, 3, "memo", "[", "]"), 0);  // the volume id plays no part
  EXPECT_EQ(handle_->highlight[0].words, "");
  EXPECT_EQ(handle_->highlight[0].startMarker, "");
  EXPECT_EQ(handle_->highlight[3].words, "memo");
  EXPECT_EQ(handle_->highlight[3].endMarker, "]");

  int sizes[] = {0, 210, 7};
  ASSERT_EQ(HWZI_SetHighlightSchemeField(err_, handle_, 0, 0, "TITLE", sizes), 0);
  ASSERT_EQ(HWZI_SetHighlightSchemeField(err_, handle_, 0, 3, " TITLE\tBODY  TITLE ", sizes), 0);
  EXPECT_TRUE(handle_->highlight[0].fields.empty());
  EXPECT_EQ(handle_->highlight[3].fields, (std::set<std::string>{"TITLE", "BODY"}));
  EXPECT_EQ(handle_->highlight[3].sizes["BODY"], 210);
  EXPECT_EQ(handle_->highlight[3].sizes["TITLE"], 7);  // the last occurrence counts
  EXPECT_EQ(handle_->highlight[3].words, "memo");      // fields leave the words alone

  ASSERT_EQ(HWZI_UnsetHighlightScheme(err_, handle_, 0, 3), 0);
  for (const HighlightSlot& s : handle_->highlight) {
    EXPECT_TRUE(s.words.empty() && s.startMarker.empty() && s.endMarker.empty());
    EXPECT_TRUE(s.fields.empty() && s.sizes.empty());
  }
}

TEST_F(Highlight, ARefusedSchemeChangesNothing) {
  int sizes[] = {100};
  ASSERT_EQ(HWZI_SetHighlightSchemeField(err_, handle_, 0, 2, "BODY", sizes), 0);
  int wild[] = {100, -5};
  EXPECT_EQ(HWZI_SetHighlightSchemeField(err_, handle_, 0, 2, "BODY TITLE", wild), 1);
  EXPECT_EQ(handle_->highlight[2].sizes["BODY"], 100);
  EXPECT_EQ(HWZI_SetHighlightSchemeKeyword(err_, handle_, 0, 64, "x", "<", ">"), 1);
  EXPECT_STREQ(err_, "no such table ID");
  EXPECT_EQ(HWZI_UnsetHighlightScheme(err_, handle_, 0, -1), 1);
  EXPECT_EQ(handle_->highlight[2].fields.count("BODY"), 1u);
}

}  // namespace
