// The query list: its limit of 50 entries, exact growth and 4-byte
// alignment of the packed entries, the bounds on every text, reading back,
// clearing and release.
#include "src-ts2/ts2-query-list.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "sys/sy-msg.h"

namespace {

class QueryList : public ::testing::Test {
 protected:
  void SetUp() override {
    qlist_construct(&q_, msg_);
    ASSERT_EQ(qlist_init(&q_), 0) << msg_;
  }
  void TearDown() override { qlist_release(&q_); }
  int add(const std::string& index, const std::string& value, int method = 0) {
    return qlist_add(&q_, index.c_str(), "=", value.c_str(), method, -1, 0, 0, 1, 2);
  }
  char msg_[SY_MSG_SIZE] = "";
  C_QUERY_LIST q_;
};

TEST_F(QueryList, FiftyEntriesFitAndTheFiftyFirstIsRefused) {
  for (int i = 0; i < QLIST_MAX_ENTRIES; i++) ASSERT_EQ(add("idx" + std::to_string(i), std::string(i, 'v')), 0) << msg_;
  EXPECT_EQ(add("one", "more"), -1);
  EXPECT_STREQ(msg_, "cannot add more than 50 queries (C8517)");
  EXPECT_EQ(q_.count, QLIST_MAX_ENTRIES);
  for (int i = 0; i < QLIST_MAX_ENTRIES; i++) {
    T_QUERY_ENTRY e;
    ASSERT_EQ(qlist_get(&q_, i, &e), 0) << msg_;
    EXPECT_EQ(e.index_name, "idx" + std::to_string(i));
    EXPECT_EQ(e.value, std::string(i, 'v'));
  }
}

// Every text length keeps the next entry on a multiple of 4, and the
// integers and texts read back as written.
TEST_F(QueryList, EntriesStayAlignedAndReadBackWhateverTheirLengths) {
  const char* ops[] = {"", "=", "<=", "like"};
  for (int i = 0; i < 24; i++) {
    std::string index(i % 5, 'a' + i % 26), value(i * 3 % 11, 'x');
    ASSERT_EQ(qlist_add(&q_, index.c_str(), ops[i % 4], value.c_str(), i, i - 1, i % 2, i % 3, 100 + i, 200 + i), 0)
        << msg_;
  }
  for (int i = 0; i < 24; i++) {
    EXPECT_EQ(q_.offsets[i] % 4, 0) << i;
    T_QUERY_ENTRY e;
    ASSERT_EQ(qlist_get(&q_, i, &e), 0) << msg_;
    EXPECT_EQ(e.method, i);
    EXPECT_EQ(e.rank_option, i - 1);
    EXPECT_EQ(e.exclude, i % 2);
    EXPECT_EQ(e.verbatim, i % 3);
    EXPECT_EQ(e.language, 100 + i);
    EXPECT_EQ(e.charset, 200 + i);
    EXPECT_EQ(std::string(e.index_name), std::string(i % 5, 'a' + i % 26));
    EXPECT_STREQ(e.op, ops[i % 4]);
    EXPECT_EQ(std::string(e.value), std::string(i * 3 % 11, 'x'));
  }
  EXPECT_EQ(q_.used % 4, 0);
}

// A value past the room left grows the buffer to exactly what the entry
// needs (24 bytes of integers and the three texts with their NULs), and a
// later entry still finds the earlier ones intact.
TEST_F(QueryList, GrowsToExactlyTheNeededSize) {
  ASSERT_EQ(add("ab", "c"), 0);  // 24 + 3 + 2 + 2 = 31, rounded to 32
  EXPECT_EQ(q_.used, 32);
  std::string big(3000, 'z');
  ASSERT_EQ(add("idx", big), 0) << msg_;
  EXPECT_EQ(q_.capacity, 32 + 24 + 4 + 2 + 3001);
  // The padding of the last entry passes the capacity; the next entry
  // grows the buffer again and copies only what was written.
  ASSERT_EQ(add("k", "v"), 0) << msg_;
  T_QUERY_ENTRY e;
  ASSERT_EQ(qlist_get(&q_, 0, &e), 0);
  EXPECT_STREQ(e.value, "c");
  ASSERT_EQ(qlist_get(&q_, 1, &e), 0);
  EXPECT_EQ(std::string(e.value), big);
  ASSERT_EQ(qlist_get(&q_, 2, &e), 0);
  EXPECT_STREQ(e.index_name, "k");
}

TEST_F(QueryList, OverLongTextsAreRefusedAndLeaveTheListAsItWas) {
  ASSERT_EQ(add("keep", "me"), 0);
  int used = q_.used;
  std::string name_ok(QLIST_NAME_SIZE - 1, 'n'), name_long(QLIST_NAME_SIZE, 'n');
  std::string op_long(QLIST_OPERATOR_SIZE, '=');
  std::string value_long(QLIST_VALUE_MAX + 1, 'v');
  struct Case {
    const std::string* index;
    const char* op;
    const std::string* value;
    const char* message;
  } cases[] = {
      {&name_long, "=", &name_ok, "index name too long (at most 255 bytes) (C8518)"},
      {&name_ok, op_long.c_str(), &name_ok, "operator too long (at most 15 bytes) (C8519)"},
      {&name_ok, "=", &value_long, "query value too long (at most 1048576 bytes) (C8520)"},
  };
  for (const Case& c : cases) {
    msg_[0] = 0;
    EXPECT_EQ(qlist_add(&q_, c.index->c_str(), c.op, c.value->c_str(), 0, -1, 0, 0, 0, 0), -1);
    EXPECT_STREQ(msg_, c.message);
    EXPECT_EQ(q_.count, 1);
    EXPECT_EQ(q_.used, used);
  }
  EXPECT_EQ(qlist_add(&q_, name_ok.c_str(), "=", std::string(QLIST_VALUE_MAX, 'v').c_str(), 0, -1, 0, 0, 0, 0), 0)
      << msg_;
}

TEST_F(QueryList, ClauseTextIsBoundedByItsBuffer) {
  ASSERT_EQ(qlist_set_clause_text(&q_, "ORDER BY title"), 0);
  std::string fits(QLIST_CLAUSE_SIZE - 1, 'c'), too_long(QLIST_CLAUSE_SIZE, 'c');
  EXPECT_EQ(qlist_set_clause_text(&q_, too_long.c_str()), -1);
  EXPECT_STREQ(msg_, "clause text too long (2048 bytes, at most 2047) (C1565)");
  EXPECT_STREQ(qlist_clause_text(&q_), "ORDER BY title");
  ASSERT_EQ(qlist_set_clause_text(&q_, fits.c_str()), 0);
  EXPECT_EQ(std::string(qlist_clause_text(&q_)), fits);
  ASSERT_EQ(qlist_set_clause_text(&q_, nullptr), 0);
  EXPECT_STREQ(qlist_clause_text(&q_), "");
}

TEST_F(QueryList, ReadsOutsideTheEntriesFail) {
  ASSERT_EQ(add("a", "b"), 0);
  T_QUERY_ENTRY e;
  struct Case {
    int n;
    const char* message;
  } cases[] = {{-1, "out of range -1 [0,49]"}, {50, "out of range 50 [0,49]"}, {1, "no query 1 in the list (1 entries)"}};
  for (const Case& c : cases) {
    EXPECT_EQ(qlist_get(&q_, c.n, &e), -1);
    EXPECT_STREQ(msg_, c.message);
  }
}

TEST_F(QueryList, ClearKeepsTheBuffersAndReleaseAllowsANewStart) {
  ASSERT_EQ(add("idx", std::string(5000, 'q')), 0);
  ASSERT_EQ(qlist_set_clause_text(&q_, "ABSOLUTE"), 0);
  int capacity = q_.capacity;
  qlist_clear(&q_);
  EXPECT_EQ(q_.count, 0);
  EXPECT_EQ(q_.used, 0);
  EXPECT_EQ(q_.capacity, capacity);
  EXPECT_STREQ(qlist_clause_text(&q_), "");
  qlist_release(&q_);
  EXPECT_EQ(q_.initialised, 0);
  EXPECT_EQ(q_.entries, nullptr);
  EXPECT_EQ(q_.msg, msg_);
  ASSERT_EQ(qlist_init(&q_), 0);
  EXPECT_EQ(q_.capacity, QLIST_FIRST_CAPACITY);
  EXPECT_EQ(qlist_init(&q_), 0);  // a second call keeps what exists
  ASSERT_EQ(add("a", "b"), 0);
}

}  // namespace
