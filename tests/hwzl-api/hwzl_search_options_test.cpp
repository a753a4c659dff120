// A table handle's search options through the exports alone: option codes,
// the rank-value field that options 2 and 3 need, the relevant-keyword
// counts and the partial flag of the last search, and their failures.
#include <gtest/gtest.h>

#include <string>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_open_table.h"

namespace {

class SearchOptions : public OpenTable {
 protected:
  SearchOptions()
      : OpenTable({{"id", "INT32 PRIMARY"}, {"title", "STRING"}, {"rank", "INT32 META"}, {"small", "INT8 META"}},
                  "MYTBL") {}
};

TEST_F(SearchOptions, RankValueOptionsWaitForARankValueField) {
  EXPECT_EQ(ts2_table_set_search_condition(msg_, table_, -1, 2), -1);
  EXPECT_STREQ(msg_, "rankvalue not loaded (C8531)");
  EXPECT_EQ(ts2_table_set_search_condition(msg_, table_, -1, 3), -1);
  EXPECT_STREQ(msg_, "rankvalue not loaded (C8532)");
  char title[] = "title", small[] = "small", rank[] = "RANK", none[] = "none";
  EXPECT_EQ(ts2_table_load_page_rank_field(msg_, table_, title), -1);
  EXPECT_STREQ(msg_, "rankvalue field should be INT16 or INT32");
  EXPECT_EQ(ts2_table_load_page_rank_field(msg_, table_, small), -1);
  EXPECT_STREQ(msg_, "rankvalue field should be INT16 or INT32");
  // The field is found by its exact name; the result alone tells a name
  // of no field.
  EXPECT_EQ(ts2_table_load_page_rank_field(msg_, table_, none), -1);
  EXPECT_STREQ(msg_, "");
  EXPECT_EQ(ts2_table_load_page_rank_field(msg_, table_, rank), -1);
  EXPECT_STREQ(msg_, "");
  char exact[] = "rank";
  ASSERT_EQ(ts2_table_load_page_rank_field(msg_, table_, exact), 0) << msg_;
  EXPECT_EQ(ts2_table_set_search_condition(msg_, table_, -1, 2), 0) << msg_;
  EXPECT_EQ(ts2_table_set_search_condition(msg_, table_, -1, 3), 0) << msg_;
  // A reset keeps the field: the option still applies after it.
  EXPECT_EQ(ts2_table_set_search_condition(msg_, table_, 0, 0), 0) << msg_;
  EXPECT_EQ(ts2_table_set_search_condition(msg_, table_, -1, 2), 0) << msg_;
}

TEST_F(SearchOptions, RelevantCountsAndThePartialFlag) {
  // Twelve counts: the table keeps the first ten.
  int values[] = {2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8};
  EXPECT_EQ(ts_table_control_relevant_keyword_count(msg_, table_, values, 2, 0), 0) << msg_;
  EXPECT_EQ(ts_table_control_relevant_keyword_count(msg_, table_, values, 12, 1), 0) << msg_;
  EXPECT_EQ(ts_table_control_relevant_keyword_count(msg_, table_, nullptr, 1, 1), -1);
  EXPECT_STREQ(msg_, "no relevant keyword counts given.");
  int partial = -1;
  ASSERT_EQ(ts2_table_get_search_partial(msg_, table_, &partial), 0) << msg_;
  EXPECT_EQ(partial, 0);
  EXPECT_EQ(ts2_table_get_search_partial(msg_, table_, nullptr), -1);
}

TEST_F(SearchOptions, AStaleHandleIsRefused) {
  int stale = table_;
  ASSERT_EQ(ts_table_close(msg_, table_), 0) << msg_;
  table_ = -1;
  char rank[] = "rank";
  int partial = 0;
  EXPECT_LT(ts2_table_set_search_condition(msg_, stale, -1, 4), 0);
  EXPECT_LT(ts2_table_load_page_rank_field(msg_, stale, rank), 0);
  EXPECT_LT(ts_table_control_relevant_keyword_count(msg_, stale, nullptr, 0, 0), 0);
  EXPECT_LT(ts2_table_get_search_partial(msg_, stale, &partial), 0);
}

}  // namespace
