// The table layer's selection: set-up, binding and its key condition.
#include <gtest/gtest.h>

#include <string.h>

#include "src-ts/ts-fpst-select.h"
#include "src-ts/ts-kcond.h"
#include "tests/src-ts/ts-fpst_store_fixture.h"

namespace {

class Selection : public FpstStore {
 protected:
  void SetUp() override {
    FpstStore::SetUp();
    memset(&sel_, 0x5A, sizeof sel_);  // what a reused block may hold
    sel_.session = session_;
    sel_.generation = 7;
  }
  C_SELECTION sel_;
};

TEST_F(Selection, InitBindsAndSetsTheCursorMembers) {
  ASSERT_EQ(fpst_selection_init(&sel_, file_), 0);
  EXPECT_EQ(sel_.file, file_);
  EXPECT_EQ(sel_.session, session_);  // the table layer's members stay
  EXPECT_EQ(sel_.generation, 7);
  EXPECT_EQ(sel_.cursor[0], 0);
  EXPECT_EQ(sel_.cursor[1], 0);
  EXPECT_EQ(sel_.cursor[2], -1);
  for (const T_RECORD_ADDR& a : sel_.post_pos) {
    EXPECT_EQ(a.page_id, -1);
    EXPECT_EQ(a.slot, -1);
  }
  for (const T_SELECTION_ENTRY& e : sel_.entries) EXPECT_EQ(e.key, -1);
  EXPECT_EQ(sel_.cond.owned, nullptr);
  EXPECT_EQ(sel_.cond.key_a, nullptr);

  fpst_selection_unbind(&sel_);
  EXPECT_EQ(sel_.file, nullptr);
  EXPECT_EQ(sel_.generation, 7);
  fpst_selection_bind(&sel_, file_);
  EXPECT_EQ(sel_.file, file_);
  EXPECT_EQ(sel_.generation, 0);
  EXPECT_EQ(fpst_selection_finalize(&sel_), 0);
  EXPECT_EQ(sel_.file, nullptr);
  EXPECT_EQ(fpst_selection_finalize(&sel_), 0);  // harmless twice
}

// The condition is kept (with the range bound it builds for a plain
// prefix) until it is set anew or the selection is finalised; the
// sanitizer's leak check holds the finalisation to freeing it.
TEST_F(Selection, ConditionIsSetAndFreed) {
  ASSERT_EQ(fpst_selection_init(&sel_, file_), 0);
  ASSERT_EQ(fpst_selection_set_condition(&sel_, FIND_R_TRUNC, nullptr, KCOND_BOUND_NONE, "ab", nullptr, -1, -1,
                                         KCOND_BOUND_NONE, nullptr),
            0)
      << msg_;
  ASSERT_NE(sel_.cond.owned, nullptr);
  EXPECT_EQ(kcond_match_key(&sel_.cond, "abc"), KCOND_MATCH);
  EXPECT_EQ(kcond_match_key(&sel_.cond, "ac"), KCOND_PAST);
  ASSERT_EQ(fpst_selection_set_condition(&sel_, FIND_EXACT, nullptr, KCOND_BOUND_NONE, "xy", nullptr, -1, -1,
                                         KCOND_BOUND_NONE, nullptr),
            0)
      << msg_;
  EXPECT_TRUE(kcond_is_exact(&sel_.cond));
  EXPECT_EQ(kcond_match_key(&sel_.cond, "xy"), KCOND_MATCH);
  // Unbinding keeps the condition; finalising frees it.
  fpst_selection_unbind(&sel_);
  EXPECT_EQ(sel_.cond.kind, FIND_EXACT);
  ASSERT_EQ(fpst_selection_set_condition(&sel_, FIND_R_TRUNC, nullptr, KCOND_BOUND_NONE, "cd", nullptr, -1, -1,
                                         KCOND_BOUND_NONE, nullptr),
            0)
      << msg_;
  EXPECT_EQ(fpst_selection_finalize(&sel_), 0);
  EXPECT_EQ(sel_.cond.owned, nullptr);
}

TEST_F(Selection, BadConditionAnswersInTheSessionsBuffer) {
  ASSERT_EQ(fpst_selection_init(&sel_, file_), 0);
  struct Case {
    int kind;
    const char* a;
    const char* b;
    const char* want;
  } cases[] = {
      {FIND_EXACT, nullptr, nullptr, "no key specified."},
      {FIND_R_TRUNC, nullptr, nullptr, "no prefix in 'a*'."},
      {FIND_M_TRUNC, "a", nullptr, "no prefix and/or suffix in 'a*b'."},
  };
  for (const Case& c : cases) {
    msg_[0] = 0;
    EXPECT_EQ(fpst_selection_set_condition(&sel_, c.kind, nullptr, KCOND_BOUND_NONE, c.a, c.b, -1, -1,
                                           KCOND_BOUND_NONE, nullptr),
              -1)
        << c.want;
    EXPECT_STREQ(msg_, c.want);
  }
  EXPECT_EQ(fpst_selection_finalize(&sel_), 0);
}

}  // namespace
