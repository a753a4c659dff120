// Clause texts made into a table handle's search context: order keys with
// their codes, DESC flags, match-field list and category fields, group and
// distinct field numbers, ABSOLUTE, and every unknown name refused with its
// message, leaving no half-made keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src-ts/ts-ftbl2.h"
#include "src-ts2/ts2-ftbl-clause.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-pars-clause.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"

namespace {

using Ints = std::vector<int32_t>;

// Fields are numbered in the order of definition: title 0, body 1, cat1 2, cat2 3. The expected
// lists use these numbers, and the ORDER_ constants stand in the same code list for the $ keys.
class ClauseKeys : public TableFiles {
 protected:
  void SetUp() override {
    TableFiles::SetUp();
    ASSERT_EQ(define("T", {{"title", "STRING"}, {"body", "TEXT"}, {"cat1", "STRING"}, {"cat2", "STRING"}}), 0)
        << msg_;
    ASSERT_EQ(open_table("T"), 0) << msg_;
    h_ = C_TABLE_HANDLE{};
    // The owner session is set before the attach, on a handle just reset to empty values.
    h_.owner_session = session_;
    ASSERT_EQ(ftbl_attach_handle(&h_, table_), 0) << msg_;
  }
  void TearDown() override {
    // The handle is detached while the table is still open, before the base class takes its files
    // down.
    ftbl_detach_handle(&h_);
    TableFiles::TearDown();
  }
  C_SEARCH_CONTEXT* c() { return ts2ftbl_context(&h_); }
  int prepare(const char* text) {
    msg_[0] = '\0';
    return ts2ftbl_prepare_ordering(&h_, msg_, text);
  }
  // A key list that was never made may be a null pointer, which reads as an empty list instead of
  // being dereferenced.
  Ints ints(const int32_t* p, int n) { return p != nullptr ? Ints(p, p + n) : Ints(); }
  C_TABLE_HANDLE h_;
};

// One handle serves all the texts in turn, so each prepare must also drop what the one before it
// left.
TEST_F(ClauseKeys, OrderGroupDistinctAndAbsolute) {
  ASSERT_EQ(prepare("ORDER BY title DESC, $RELEVANCE"), 0) << msg_;
  EXPECT_EQ(ints(c()->order_codes, c()->order_count), (Ints{0, ORDER_RELEVANCE}));
  // The DESC flags run parallel to the codes: title has 1 and $RELEVANCE, written without DESC,
  // has 0.
  EXPECT_EQ(ints(c()->order_desc, c()->order_count), (Ints{1, 0}));
  ASSERT_EQ(prepare("ORDER BY $MATCHFIELD(title, body) DESC, $rowid, $RANKVALUE, $Random"), 0) << msg_;
  EXPECT_EQ(ints(c()->order_codes, c()->order_count), (Ints{ORDER_MATCHFIELD, ORDER_ROWID, ORDER_RANKVALUE, ORDER_RANDOM}));
  EXPECT_EQ(ints(c()->match_fields, c()->match_field_count), (Ints{0, 1}));
  // Each category gives one entry in two parallel arrays: cat1(1) gives field 2 with level 1,
  // cat2(2) gives field 3 with level 2.
  ASSERT_EQ(prepare("ABSOLUTE ORDER BY $CATEGORYFIELD(cat1(1) cat2(2), 'news')"), 0) << msg_;
  EXPECT_EQ(ints(c()->order_codes, c()->order_count), (Ints{ORDER_CATEGORYFIELD}));
  ASSERT_EQ(c()->category_count, 2);
  EXPECT_EQ(ints(c()->category_fields, 2), (Ints{2, 3}));
  EXPECT_EQ(ints(c()->category_levels, 2), (Ints{1, 2}));
  EXPECT_STREQ(c()->category_text, "news");
  EXPECT_EQ(c()->result_flags, RESULT_ABSOLUTE);
  ASSERT_EQ(prepare("GROUP BY body DESC, title DISTINCT BY cat2"), 0) << msg_;
  EXPECT_EQ(ints(c()->group_fields, c()->group_count), (Ints{1, 0}));
  // group_desc is a single value for the whole list, and it stays 0 here although body is written
  // with DESC.
  EXPECT_EQ(c()->group_desc, 0);
  EXPECT_EQ(ints(c()->distinct_fields, c()->distinct_count), (Ints{3}));
  // The ORDER BY keys and the ABSOLUTE flag of the previous text are gone, as this text names
  // neither.
  EXPECT_EQ(c()->order_count, 0);
  EXPECT_EQ(c()->result_flags, 0);
  // An empty text clears every key.
  ASSERT_EQ(prepare(""), 0);
  EXPECT_EQ(c()->group_count + c()->distinct_count + c()->order_count, 0);
}

TEST_F(ClauseKeys, UnknownNamesFailWithTheirMessage) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"ORDER BY nope", "unknown field name 'nope'(C9850)"},
      {"ORDER BY $MATCHFIELD(title, nope)", "unknown field name 'nope'(C9849)"},
      {"ORDER BY $MATCHFIELD(nope, title)", "unknown field name 'nope'(C9848)"},
      {"ORDER BY $CATEGORYFIELD(nope(1), x)", "unknown field name 'nope'(C98510)"},
      // GROUP BY and DISTINCT BY take exact names.
      {"GROUP BY Title", "unknown field name 'Title' in GROUP BY"},
      {"ORDER BY title DISTINCT BY nope", "unknown field name 'nope' in DISTINCT BY"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(prepare(k.text), -1);
    // Only the start is compared, as the message may go on after the expected part.
    EXPECT_EQ(std::string(msg_).substr(0, strlen(k.message)), k.message);
    // In the second case title is valid and comes before the unknown name, yet no match field may
    // remain from it.
    EXPECT_EQ(c()->order_count + c()->group_count + c()->distinct_count + c()->match_field_count, 0);
  }
  // Passes the key directly, without a clause text, and reaches a message code of its own, C9847.
  const char* keys[] = {"$MATCHFIELD(nope title)"};
  EXPECT_EQ(ts2ftbl_sort_record_by_field(&h_, msg_, 1, keys, nullptr, 0, nullptr, nullptr, nullptr), -1);
  EXPECT_STREQ(msg_, "unknown field name 'nope'(C9847)");
  EXPECT_EQ(prepare("ORDER BY"), -1);
  EXPECT_NE(strstr(msg_, "syntax error at 'order by' (C84162)(pars:"), nullptr) << msg_;
  // Every name is valid, so only the count, one above PARS_MAX_LIST, can be the reason for the
  // refusal.
  std::vector<const char*> many(PARS_MAX_LIST + 1, "title");
  EXPECT_EQ(ts2ftbl_sort_record_by_field(&h_, msg_, (int)many.size(), many.data(), nullptr, 0, nullptr, nullptr,
                                         nullptr),
            -1);
}

}  // namespace
