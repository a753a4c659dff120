#include "src-ts/ts-fpst-gather-map.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Keywords that share prefixes, differ in their last byte, hold a zero
// byte, are empty or long, met again and again in a mixed order, against
// an ordered map of what each should hold: every keyword once, its posts
// in the order they came, the entries in first-seen order, through the
// table's growth from its first slots to tens of thousands of keywords.
TEST(FpstGatherMap, EachKeywordHoldsItsPostsInOrderThroughGrowth) {
  std::vector<std::string> keywords = {"", std::string(1, '\0'), std::string("a\0b", 3), std::string("a\0c", 3),
                                       std::string(300, '\xB0')};
  for (int i = 0; i < 30000; i++) keywords.push_back("\xB0\xA1" + std::to_string(i));
  for (int i = 0; i < 200; i++) keywords.push_back(std::string(40, 'k') + std::to_string(i));

  T_FPST_GATHER_MAP map;
  std::map<std::string, std::string> want;
  std::vector<std::string> first_seen;
  for (int round = 0; round < 3; round++) {
    for (size_t k = 0; k < keywords.size(); k++) {
      // Every third keyword skips the second round, so that old and new
      // ones interleave.
      if (round == 1 && k % 3 == 0) continue;
      const size_t at = round == 2 ? keywords.size() - 1 - k : k;
      const std::string& w = keywords[at];
      const std::string post = std::to_string(round) + ":" + std::to_string(at) + ";";
      if (want.find(w) == want.end()) first_seen.push_back(w);
      want[w] += post;
      map.posts_of(w.data(), w.size()) += post;
    }
  }
  ASSERT_EQ(map.size(), want.size());
  ASSERT_EQ(map.entries().size(), first_seen.size());
  for (size_t i = 0; i < first_seen.size(); i++) {
    const T_FPST_GATHER_MAP::Entry& e = map.entries()[i];
    ASSERT_EQ(e.keyword, first_seen[i]) << "entry " << i;
    ASSERT_EQ(e.posts, want[e.keyword]) << "keyword " << i;
  }
  // A look-up of a present keyword adds nothing.
  EXPECT_EQ(map.posts_of("a\0b", 3), want[std::string("a\0b", 3)]);
  EXPECT_EQ(map.size(), want.size());
}

// Taking the posts leaves the gather's map empty and ready for the next
// keywords, and the taken map keeps every one.
TEST(FpstGatherMap, SwappedOutPostsLeaveAnEmptyMapThatStillWorks) {
  T_FPST_GATHER_MAP gather;
  for (int i = 0; i < 5000; i++) gather.posts_of(std::to_string(i).data(), std::to_string(i).size()) += "p";
  T_FPST_GATHER_MAP taken;
  taken.swap(gather);
  EXPECT_TRUE(gather.empty());
  EXPECT_EQ(taken.size(), 5000u);
  EXPECT_EQ(taken.posts_of("4999", 4), "p");
  gather.posts_of("4999", 4) += "q";
  EXPECT_EQ(gather.size(), 1u);
  EXPECT_EQ(gather.entries()[0].posts, "q");
  EXPECT_EQ(taken.posts_of("4999", 4), "p");
}

}  // namespace
