// The operator each method writes between words, and the relevant-keyword
// entry of a query's length.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "src-ts2/fd-or-wexpr.h"
#include "sys/sy-msg.h"

namespace {

TEST(JoinOperator, EveryMethod) {
  const struct {
    int method;
    int32_t distance;
    const char* op;  // null: no operator
  } cases[] = {
      {0, -1, " | "},   {1, -1, " | "},    {2, -1, " | "},    {3, -1, " & "},   {4, -1, " ~99 "},
      {5, -1, " ^25 "}, {6, -1, " ~25 "},  {7, -1, " ^1 "},   {7, 100, " ^1 "}, {7, 0, " ^0 "},
      {7, 99, " ^99 "}, {8, 3, " ~3 "},    {8, -5, " ~1 "},   {9, -1, nullptr}, {10, -1, nullptr},
      {11, -1, " | "},  {12, -1, " | "},   {13, -1, " | "},   {14, -1, " | "},  {15, -1, " & "},
      {16, -1, " | "},  {17, -1, " ^5 "},  {18, -1, " ~5 "},  {19, -1, nullptr}, {20, -1, " & "},
      {25, -1, " & "},  {26, -1, " ^10 "}, {27, -1, " ~10 "}, {28, -1, nullptr}, {29, -1, nullptr},
      {30, -1, " | "},  {35, -1, " | "},   {36, -1, nullptr}, {37, -1, nullptr}, {38, -1, nullptr},
      {-1, -1, nullptr},
  };
  for (const auto& c : cases) {
    char out[WEXPR_OPERATOR_SIZE];
    int32_t len = -1;
    const int status = wexpr_join_operator(c.method, c.distance, out, &len);
    if (c.op == nullptr) {
      EXPECT_EQ(status, -1) << c.method;
      EXPECT_EQ(len, 0);
      continue;
    }
    ASSERT_EQ(status, 0) << c.method;
    EXPECT_STREQ(out, c.op) << c.method;
    EXPECT_EQ(len, (int32_t)strlen(c.op));
  }
  char msg[SY_MSG_SIZE] = {};
  EXPECT_EQ(wexpr_unknown_method(msg, 36), -1);
  EXPECT_STREQ(msg, "unknown search method 36 (C18321)");
}

// A query of more than ten terms uses the tenth entry: there is no
// eleventh to read.
TEST(RelevantKeywords, EntryStaysInsideTheTable) {
  // Room past the ten entries holds a value no entry has, so a read past
  // the end shows.
  const int32_t table[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -99};
  EXPECT_EQ(wexpr_relevant_entry(table, 1), 1);
  EXPECT_EQ(wexpr_relevant_entry(table, 10), 10);
  EXPECT_EQ(wexpr_relevant_entry(table, 11), 10);
  EXPECT_EQ(wexpr_relevant_entry(table, 1000), 10);
  EXPECT_EQ(wexpr_relevant_entry(table, 0), 1);
}

}  // namespace
