// The search context of a handle's state: the option table, resets, the
// relevant-keyword-count tables, field weights, the clause keys, the
// time limit with its partial flag and WARNING line, and the dumps.
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-mem-heap.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftbl2.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-log_capture.h"

namespace {

// Works on a bare handle and state with no table behind them. The context hangs on st_ and is
// reached through h_, and msg_ has to outlive it because its query list keeps a pointer to that
// buffer.
class Context : public ::testing::Test {
 protected:
  void SetUp() override {
    memset((void*)&st_, 0, sizeof st_);
    memset((void*)&h_, 0, sizeof h_);
    // Gives the two tables different contents, ten ones in table 0 and 1 to 10 in table 1, so a
    // test can tell which one a call changed. They belong to the state, not to the search context.
    for (int i = 0; i < RELEVANT_KEYWORD_ENTRIES; i++) {
      st_.relevant[0][i] = 1;
      st_.relevant[1][i] = i + 1;
    }
    // The link has to be in place before ts2ftbl_context, which finds the context through the
    // handle's state and returns null for a handle without one.
    h_.state = &st_;
    ASSERT_EQ(ts2ftbl_init_search_context(&st_, msg_), 0) << msg_;
    c_ = ts2ftbl_context(&h_);
    ASSERT_NE(c_, nullptr);
  }
  void TearDown() override {
    ts2ftbl_free_search_context(&st_);
    // Freeing must also clear the pointer in the state, so that nothing can reach the released
    // context through it.
    EXPECT_EQ(st_.search, nullptr);
  }
  // The third argument selects what is set: -1 takes an option code, 0 resets, 1 sets the synonym
  // dictionary and 2 the group representative. Other types change nothing.
  int option(int code) { return ts2ftbl_set_search_condition(&h_, msg_, -1, code); }
  std::vector<int> relevant(int which) {
    return std::vector<int>(st_.relevant[which], st_.relevant[which] + RELEVANT_KEYWORD_ENTRIES);
  }
  char msg_[SY_MSG_SIZE] = "";
  C_HANDLE_STATE st_;
  C_TABLE_HANDLE h_;
  C_SEARCH_CONTEXT* c_ = nullptr;
};

TEST_F(Context, StartsAtTheResetValuesWithItsListReady) {
  EXPECT_EQ(c_->queries.initialised, 1);
  EXPECT_EQ(c_->queries.msg, msg_);
  EXPECT_EQ(c_->rank_field, -1);
  EXPECT_EQ(c_->rank_mode, 0);
  EXPECT_EQ(c_->tf_scale, 3);
  EXPECT_EQ(c_->synonym_dictionary, -1);
  EXPECT_EQ(c_->walk_key, nullptr);
  // The keyword list buffer is there and empty; it is the context's to
  // free (a leak check of the test would find it otherwise).
  EXPECT_EQ(c_->keyword_list.used, 0);
  // Puts text into the buffer so that the free in TearDown has real memory to release.
  ASSERT_EQ(kwbuf_append_text(&c_->keyword_list, msg_, "kept until the context goes"), 0) << msg_;
  EXPECT_EQ(ts2ftbl_has_field_weights(c_), 0);
  C_TABLE_HANDLE unbound = {};
  EXPECT_EQ(ts2ftbl_context(&unbound), nullptr);
}

// A sequence of option codes and the state it leaves.
TEST_F(Context, OptionCodesSetTheirItems) {
  // A pointer to member lets one table check different int items of the context. Order within
  // codes matters: 8 and 11 switch each other off, so {11, 8} ends with the cutoff and {8, 11}
  // with the clamp.
  struct Case {
    std::vector<int> codes;
    int C_SEARCH_CONTEXT::*item;
    int expected;
  } cases[] = {
      {{4}, &C_SEARCH_CONTEXT::rank_mode, RANK_MODE_UNSORTED},
      {{4, 1}, &C_SEARCH_CONTEXT::rank_mode, 0},
      {{4, 5}, &C_SEARCH_CONTEXT::rank_mode, 0},
      {{6}, &C_SEARCH_CONTEXT::absolute_ranks, 1},
      {{7}, &C_SEARCH_CONTEXT::drop_predicate_terms, 1},
      {{11, 8}, &C_SEARCH_CONTEXT::level_cutoff, 1},
      {{11, 8}, &C_SEARCH_CONTEXT::level_clamp, 0},
      {{8, 11}, &C_SEARCH_CONTEXT::level_cutoff, 0},
      {{8, 11}, &C_SEARCH_CONTEXT::level_clamp, 1},
      {{8, 9}, &C_SEARCH_CONTEXT::level_cutoff, 0},
      {{11, 12}, &C_SEARCH_CONTEXT::level_clamp, 0},
      {{10}, &C_SEARCH_CONTEXT::cook_synonym_values, 1},
      {{16}, &C_SEARCH_CONTEXT::compound_level, 1},
      {{32}, &C_SEARCH_CONTEXT::compound_level, 2},
      {{64}, &C_SEARCH_CONTEXT::compound_level, 3},
      {{128}, &C_SEARCH_CONTEXT::compound_level, 4},
      {{256}, &C_SEARCH_CONTEXT::compound_level, 5},
      {{21}, &C_SEARCH_CONTEXT::tf_scale, 0},
      {{24, 22}, &C_SEARCH_CONTEXT::tf_scale, 1},
      {{23}, &C_SEARCH_CONTEXT::tf_scale, 2},
      {{27}, &C_SEARCH_CONTEXT::expand_synonyms_again, 1},
      {{30}, &C_SEARCH_CONTEXT::same_position, 1},
      {{30, 31}, &C_SEARCH_CONTEXT::same_position, 0},
      {{999, 0, 13}, &C_SEARCH_CONTEXT::tf_scale, 3},  // unknown codes do nothing
  };
  for (const Case& k : cases) {
    // The reset before each case keeps one case's options out of the next. The unknown codes, for
    // example, must find tf_scale at its reset value of 3.
    ASSERT_EQ(ts2ftbl_set_search_condition(&h_, msg_, 0, 0), 0);
    for (int code : k.codes) ASSERT_EQ(option(code), 0) << code;
    EXPECT_EQ(c_->*k.item, k.expected) << "codes " << ::testing::PrintToString(k.codes);
  }
}

TEST_F(Context, RankValueOptionsNeedARankValueField) {
  // Gives rank_mode a value other than 0 first, so the checks below can show that a refused option
  // leaves it as it was.
  ASSERT_EQ(option(4), 0);
  EXPECT_EQ(option(2), -1);
  EXPECT_STREQ(msg_, "rankvalue not loaded (C8531)");
  EXPECT_EQ(option(3), -1);
  EXPECT_STREQ(msg_, "rankvalue not loaded (C8532)");
  EXPECT_EQ(c_->rank_mode, RANK_MODE_UNSORTED);
  c_->rank_field = 2;
  ASSERT_EQ(option(2), 0);
  // Option 2 adds its bit to the mode already set, whereas option 1 clears the mode and option 3
  // then sets two bits at once.
  EXPECT_EQ(c_->rank_mode, RANK_MODE_UNSORTED | RANK_MODE_VALUE);
  ASSERT_EQ(option(1), 0);
  ASSERT_EQ(option(3), 0);
  EXPECT_EQ(ts2ftbl_rank_mode(c_), RANK_MODE_VALUE | RANK_MODE_WHOLE);
}

TEST_F(Context, ResetRestoresOptionsButKeepsTheRankValueFieldAndOtherTypes) {
  // Option 3 in the next line is refused without a rank value field, so the field has to be set
  // first.
  c_->rank_field = 3;
  for (int code : {3, 6, 7, 8, 10, 64, 21, 27, 30}) ASSERT_EQ(option(code), 0);
  ASSERT_EQ(ts2ftbl_set_search_condition(&h_, msg_, 1, 4), 0);
  ASSERT_EQ(ts2ftbl_set_search_condition(&h_, msg_, 2, 1), 0);
  EXPECT_EQ(c_->synonym_dictionary, 4);
  EXPECT_EQ(c_->group_representative, 1);
  c_->start_time = 77;
  ASSERT_EQ(ts2ftbl_set_search_condition(&h_, msg_, 7, 1), 0);  // other types: nothing
  ASSERT_EQ(ts2ftbl_set_search_condition(&h_, msg_, 0, 0), 0);
  C_SEARCH_CONTEXT fresh;
  // Resetting a byte copy of the context that was just reset must change nothing. Copying with
  // memcpy carries padding along, so memcmp can compare whole structs. The copy shares the
  // pointers of c_ and must not be freed.
  memcpy(&fresh, c_, sizeof fresh);
  ts2ftbl_reset_options(&fresh);
  EXPECT_EQ(memcmp(&fresh, c_, sizeof fresh), 0);
  EXPECT_EQ(c_->rank_mode, 0);
  EXPECT_EQ(c_->absolute_ranks, 0);
  EXPECT_EQ(c_->compound_level, 0);
  EXPECT_EQ(c_->level_cutoff, 0);
  EXPECT_EQ(c_->tf_scale, 3);
  EXPECT_EQ(c_->synonym_dictionary, -1);
  EXPECT_EQ(c_->group_representative, 0);
  EXPECT_EQ(c_->start_time, 0);
  EXPECT_EQ(ts2ftbl_rank_field(c_), 3);
}

TEST_F(Context, RelevantKeywordCountTables) {
  int32_t v[12] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  ASSERT_EQ(ts2ftbl_control_relevant_keyword_count(&h_, msg_, v, 2, 0), 0);
  // Two values are given for ten entries, so the last one, 3, fills the rest. A count of 0 puts
  // every entry back to 1.
  EXPECT_EQ(relevant(0), (std::vector<int>{2, 3, 3, 3, 3, 3, 3, 3, 3, 3}));
  EXPECT_EQ(st_.relevant_count[0], 2);
  ASSERT_EQ(ts2ftbl_control_relevant_keyword_count(&h_, msg_, v, 0, 0), 0);
  EXPECT_EQ(relevant(0), std::vector<int>(10, 1));
  ASSERT_EQ(ts2ftbl_control_relevant_keyword_count(&h_, msg_, v, 12, 1), 0);
  // Twelve values are cut to the table's ten: 12 and 13 are dropped, and the stored count is 10
  // rather than 12.
  EXPECT_EQ(relevant(1), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(st_.relevant_count[1], 10);
  ASSERT_EQ(ts2ftbl_control_relevant_keyword_count(&h_, msg_, v, 3, 2), 0);  // ignored
  EXPECT_EQ(relevant(1)[0], 2);
  EXPECT_EQ(ts2ftbl_control_relevant_keyword_count(&h_, msg_, nullptr, 3, 0), -1);
  EXPECT_STREQ(msg_, "no relevant keyword counts given.");
  // Word counts past the table read its last entry.
  EXPECT_EQ(ts2ftbl_relevant_entry(&h_, 1, 1), 2);
  EXPECT_EQ(ts2ftbl_relevant_entry(&h_, 1, 10), 11);
  EXPECT_EQ(ts2ftbl_relevant_entry(&h_, 1, 25), 11);
  EXPECT_EQ(ts2ftbl_relevant_entry(&h_, 1, 0), 2);
}

TEST_F(Context, FieldWeightsAndTheirDump) {
  int32_t w[3] = {5, 0, 12};
  ASSERT_EQ(ts2ftbl_set_field_weights(c_, msg_, w, 3), 0);
  w[0] = 99;  // the context keeps its own copy
  EXPECT_EQ(ts2ftbl_has_field_weights(c_), 1);
  EXPECT_EQ(ts2ftbl_field_weight(c_, 0), 5);
  EXPECT_EQ(ts2ftbl_field_weight(c_, 2), 12);
  // An index outside the list, above or below, gives weight 0 and is not an error, the same answer
  // as for a field whose weight is 0.
  EXPECT_EQ(ts2ftbl_field_weight(c_, 3), 0);
  EXPECT_EQ(ts2ftbl_field_weight(c_, -1), 0);
  char buf[128] = "";
  FILE* out = fmemopen(buf, sizeof buf, "w");
  ts2ftbl_print_field_weights(c_, out);
  // The stream is buffered, so buf holds the full text only once it is closed.
  fclose(out);
  EXPECT_STREQ(buf, "FIELD WEIGHT: (5, 0, 12)\n");
  // A null list removes the weights even though the count passed with it is 3.
  ASSERT_EQ(ts2ftbl_set_field_weights(c_, msg_, nullptr, 3), 0);
  EXPECT_EQ(ts2ftbl_has_field_weights(c_), 0);
  EXPECT_EQ(ts2ftbl_field_weight(c_, 0), 0);
}

TEST_F(Context, ClauseKeysAreFreedTogetherAndDumped) {
  c_->order_count = 2;
  // These arrays come from the search heap because ts2ftbl_clear_clause_keys releases them. Eight
  // bytes hold the two int32 entries that order_count announces.
  c_->order_codes = (int32_t*)srch_heap_alloc("test", __LINE__, 8);
  c_->order_desc = (int32_t*)srch_heap_alloc("test", __LINE__, 8);
  c_->order_codes[0] = 3;
  c_->order_codes[1] = -2;
  c_->order_desc[0] = 0;
  c_->order_desc[1] = 1;
  char buf[128] = "";
  FILE* out = fmemopen(buf, sizeof buf, "w");
  ts2ftbl_print_order_keys(c_, out);
  fclose(out);
  // Codes are printed as they are stored, so a negative one, which is no field number, also
  // appears after fieldno.
  EXPECT_STREQ(buf, "ORDER BY: [fieldno:3 DESC:0], [fieldno:-2 DESC:1]\n");
  // Only some of the keys are filled, and the rest stay null, so the clearing has to cope with a
  // partly set context.
  c_->group_count = 1;
  c_->group_fields = (int32_t*)srch_heap_alloc("test", __LINE__, 4);
  c_->category_text = (char*)srch_heap_alloc("test", __LINE__, 4);
  c_->category_count = 1;
  c_->result_flags = RESULT_ABSOLUTE;
  ts2ftbl_clear_clause_keys(c_);
  EXPECT_EQ(c_->order_count, 0);
  EXPECT_EQ(c_->order_codes, nullptr);
  EXPECT_EQ(c_->order_desc, nullptr);
  EXPECT_EQ(c_->group_fields, nullptr);
  EXPECT_EQ(c_->category_text, nullptr);
  EXPECT_EQ(c_->category_count, 0);
  EXPECT_EQ(ts2ftbl_result_flags(c_), 0);
}

// The limit is read from the configuration returned by ts_conf(), which is not part of the
// fixture. Each test changes it, so the old value is saved and put back for the tests that follow.
class TimeLimit : public Context {
 protected:
  void SetUp() override {
    Context::SetUp();
    saved_ = ts_conf()->retrieval_time_out;
  }
  void TearDown() override {
    ts_conf()->retrieval_time_out = saved_;
    Context::TearDown();
  }
  int32_t saved_ = 0;
};

TEST_F(TimeLimit, NoLimitAtZeroOrBelow) {
  for (int limit : {0, -3}) {
    ts_conf()->retrieval_time_out = limit;
    c_->start_time = 1000;
    // 999000 seconds have passed since the start here, so only the limit being 0 or negative can
    // keep the answer at 0.
    EXPECT_EQ(ts2ftbl_search_timed_out_at(c_, 1000000), 0);
    EXPECT_EQ(ts2ftbl_search_partial(c_), 0);
  }
}

// A context no search was started on counts from no start: it must not
// read as decades over the limit.
TEST_F(TimeLimit, AContextNoSearchStartedOnNeverTimesOut) {
  ts_conf()->retrieval_time_out = 5;
  // A start time of 0 means that no search has begun. Taken as a real time it would put the search
  // far past the 5 seconds.
  c_->start_time = 0;
  EXPECT_EQ(ts2ftbl_search_timed_out_at(c_, 1797420914), 0);
  EXPECT_EQ(ts2ftbl_search_partial(c_), 0);
}

// With 5 seconds a search times out in the sixth second, not at 5; it is
// then partial, with one WARNING line, until the next search starts.
TEST_F(TimeLimit, TimesOutPastTheLimitAndMarksTheSearchPartial) {
  LogCapture log("sctx");
  ts_conf()->retrieval_time_out = 5;
  c_->start_time = 1000;
  // The elapsed time has to exceed the limit: 1005 - 1000 is 5 and still passes, while 1006 - 1000
  // is 6 and times out.
  EXPECT_EQ(ts2ftbl_search_timed_out_at(c_, 1005), 0);
  EXPECT_EQ(ts2ftbl_search_partial(c_), 0);
  EXPECT_EQ(ts2ftbl_search_timed_out_at(c_, 1006), 1);
  // Asking again after the timeout still answers 1 but must not log again, which the second search
  // of the log text below checks.
  EXPECT_EQ(ts2ftbl_search_timed_out_at(c_, 1007), 1);
  EXPECT_EQ(ts2ftbl_search_partial(c_), 1);
  std::string text = log.text();
  const char line[] = "search cut short by RETRIEVAL_TIME_OUT (5 s)";
  size_t at = text.find(line);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "one line per search";
  ts2ftbl_start_search(c_);
  EXPECT_EQ(ts2ftbl_search_partial(c_), 0);
  // This call reads the real clock. It answers 0 only because ts2ftbl_start_search replaced the
  // start time of 1000, which would lie far beyond the limit.
  EXPECT_EQ(ts2ftbl_search_timed_out(c_), 0);
}

}  // namespace
