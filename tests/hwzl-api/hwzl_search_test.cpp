// Searches through the exports alone: select queries over a table whose
// keys are posted directly, a NOT LIKE query alone, the select of every
// record, statements with their paging and a delete by selection, document
// frequencies, and the failures of evaluators that are not built.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_books_table.h"

namespace {

class Searches : public BooksTable {
 protected:
  void SetUp() override {
    BooksTable::SetUp();
    if (HasFatalFailure()) return;
    char* members[] = {(char*)"title", (char*)"body"};
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_title", members, 1), 0) << msg_;
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_body", members + 1, 1), 0) << msg_;
    store_books();
  }
  std::vector<int> search(const char* select, const char* exclusion = nullptr) {
    EXPECT_EQ(ts2_table_add_select_query(msg_, table_, (char*)select, (char*)exclusion), 0) << msg_;
    int ids[8], ranks[8], returned = -1, total = -1, length = -1;
    char keywords[16] = "x";
    EXPECT_EQ(ts2_table_search(msg_, table_, ids, ranks, 0, 8, &returned, &total, keywords, &length, 16), 0) << msg_;
    EXPECT_STREQ(keywords, "");
    if (returned < 0) return {};
    std::vector<int> out(ids, ids + returned);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(Searches, SelectQueriesReturnTheirRecords) {
  EXPECT_EQ(search("title = 'apple'"), (std::vector<int>{0, 2}));
  EXPECT_EQ(search("title like '*a*' ANDNOT title = 'banana'"), (std::vector<int>{0, 2}));
  EXPECT_EQ(search("title not like 'apple'"), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(search("title like 'it\\'s'"), (std::vector<int>{4}));
  EXPECT_EQ(search("title like '*'", "title not like 'a*'"), (std::vector<int>{0, 2}));
  int posts = -1, occurrences = -1;
  ASSERT_EQ(ts_table_get_document_frequency(msg_, table_, (char*)"title", (char*)"apple", &posts, &occurrences), 0)
      << msg_;
  EXPECT_EQ(posts, 2);
}

TEST_F(Searches, SelectOfEveryRecordAndUnbuiltEvaluators) {
  int ids[8], returned = -1, total = -1;
  char keywords[8] = "x";
  ASSERT_EQ(ts_table_select(msg_, table_, (char*)"", (char*)"", 0, 0, 1, ids, 8, &returned, &total, keywords, 8), 0)
      << msg_;
  EXPECT_EQ(total, 5);
  EXPECT_EQ(returned, 4);
  EXPECT_EQ(ids[0], 1);
  ASSERT_EQ(ts2_table_add_search_query(msg_, table_, (char*)"body", (char*)"word", nullptr, 0, -1, 0, 0, 0, 0), 0)
      << msg_;
  int ranks[8], length = 0;
  EXPECT_EQ(ts2_table_search(msg_, table_, ids, ranks, 0, 8, &returned, &total, keywords, &length, 8), -1);
  // The index evaluator cuts the value through the language module, which
  // is not installed here.
  EXPECT_STREQ(msg_, "Korean language module not installed.");
  EXPECT_EQ(ts2_table_add_select_query(msg_, table_, (char*)"title not like 'a' OR title = 'b'", nullptr), -1);
  EXPECT_STREQ(msg_, "'not like' can't be used with other select operation.");
  EXPECT_EQ(ts2_table_add_search_query_by_record_value(msg_, table_, (char*)"body", (char*)"body", (char*)"v", 1, 0,
                                                       0),
            -1);
  // The similar-record builder cuts the value through the language module too.
  EXPECT_STREQ(msg_, "Korean language module not installed.");
}

std::vector<int> sorted(const int* ids, int n) {
  std::vector<int> v(ids, ids + (n > 0 ? n : 0));
  std::sort(v.begin(), v.end());
  return v;
}

// Statements through ts_table_select and ts_table_retrieve: the where part
// before the first ";" is evaluated, a blank one selects every live record,
// and a where part that cannot be evaluated fails with its message.
TEST_F(Searches, StatementsSelectAndRetrieveTheirRecords) {
  struct Case {
    const char* where;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"title = 'apple'", {0, 2}},
      {"title = 'apple' OR title = 'cherry'", {0, 2, 3}},
      {"title = 'apple'; title = 'banana'", {0, 2}},
      {"title like 'it\\'s'", {4}},
      {" \t", {0, 1, 2, 3, 4}},
      {"[title = 'apple'] OR [title = 'cherry']", {0, 2, 3}},
      {"[title like '*a*'] ANDNOT ([title = 'banana'] OR [title = 'cherry'])", {0, 2}},
      {"[title = 'apple'] AND [title like 'a*']", {0, 2}},
  };
  for (const Case& c : cases) {
    int ids[8] = {}, ranks[8] = {}, returned = -1, total = -1;
    char keywords[16] = "x";
    ASSERT_EQ(ts_table_select(msg_, table_, (char*)c.where, nullptr, 0, 0, 0, ids, 8, &returned, &total, keywords,
                              16),
              0)
        << c.where << ": " << msg_;
    EXPECT_EQ(total, (int)c.want.size()) << c.where;
    EXPECT_EQ(sorted(ids, returned), c.want) << c.where;
    EXPECT_STREQ(keywords, "") << c.where;
    returned = total = -1;
    ASSERT_EQ(ts_table_retrieve(msg_, table_, (char*)c.where, nullptr, 0, 0, 0, ids, ranks, 8, &returned, &total,
                                keywords, 16),
              0)
        << c.where << ": " << msg_;
    EXPECT_EQ(sorted(ids, returned), c.want) << c.where;
  }
  // Paging: from the second match on.
  int ids[8] = {}, returned = -1, total = -1;
  ASSERT_EQ(ts_table_select(msg_, table_, (char*)"title = 'apple' OR title = 'cherry'", nullptr, 0, 0, 1, ids, 8,
                            &returned, &total, nullptr, 0),
            0)
      << msg_;
  EXPECT_EQ(total, 3);
  EXPECT_EQ(returned, 2);
  EXPECT_EQ(ts_table_select(msg_, table_, (char*)"[title = 'apple'", nullptr, 0, 0, 0, ids, 8, &returned, &total,
                            nullptr, 0),
            -1);
  EXPECT_STREQ(msg_, "BOOKS invalid search expression (C84156)");
  EXPECT_EQ(ts_table_select(msg_, table_, (char*)"nosuch = 'x'", nullptr, 0, 0, 0, ids, 8, &returned, &total, nullptr, 0),
            -1);
  EXPECT_STREQ(msg_, "BOOKS cannot get index field type for 'nosuch' (C4791)");
  EXPECT_EQ(returned, 0);
}

// Changes by selection find their records through the same statements.
TEST_F(Searches, ADeleteBySelectionTakesTheStatementsRecords) {
  int deleted = -1;
  ASSERT_EQ(ts_table_delete_record_selection(msg_, table_, (char*)"title = 'apple' OR title = 'it\\'s'", 0, 0, 1,
                                             &deleted),
            0)
      << msg_;
  EXPECT_EQ(deleted, 3);
  int ids[8] = {}, returned = -1, total = -1;
  ASSERT_EQ(ts_table_select(msg_, table_, (char*)" ", nullptr, 0, 0, 0, ids, 8, &returned, &total, nullptr, 0), 0)
      << msg_;
  EXPECT_EQ(sorted(ids, returned), (std::vector<int>{1, 3}));
  EXPECT_EQ(ts_table_delete_record_selection(msg_, table_, (char*)"nosuch = 'x'", 0, 0, 1, &deleted), -1);
  EXPECT_STREQ(msg_, "BOOKS cannot get index field type for 'nosuch' (C4791)");
}

// The primary key's index in key order, each key read back as its record.
TEST_F(Searches, WalkInKeyOrder) {
  char* id_index[] = {(char*)"id"};
  ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_id", id_index, 1), 0) << msg_;
  const char* titles[] = {"apple", "banana", "apple", "cherry", "it's"};
  for (int i = 0; i < 5; i++) {
    std::string key = std::to_string(i + 1);
    ASSERT_EQ(ts_table_insert_internal_keyword(msg_, table_, (char*)"id", key.data(), i, nullptr, 0), 0) << msg_;
  }
  char* values[4] = {};
  int lengths[4] = {}, count = 0;
  EXPECT_EQ(ts2_table_get_next_record(msg_, table_, values, lengths, &count), -1);
  ASSERT_EQ(ts2_table_get_first_record(msg_, table_, (char*)"id", values, lengths, &count), 0) << "[" << msg_ << "]";
  std::vector<std::string> seen;
  int r = 0;
  do {
    ASSERT_EQ(count, 3);
    seen.push_back(std::string(values[1], lengths[1]));
  } while ((r = ts2_table_get_next_record(msg_, table_, values, lengths, &count)) == 0);
  EXPECT_EQ(r, 1) << msg_;
  EXPECT_EQ(seen, std::vector<std::string>(titles, titles + 5));

  // A search, a statement select and a key read on the same handle between
  // two steps set the handle's selection of their own: the walk goes on
  // from its own place.
  ASSERT_EQ(ts2_table_get_first_record(msg_, table_, (char*)"id", values, lengths, &count), 0) << msg_;
  seen.assign(1, std::string(values[1], lengths[1]));
  for (int step = 0; step < 8; step++) {
    int ids[8] = {}, returned = -1, total = -1;
    if (step % 3 == 0) {
      ASSERT_EQ(ts2_table_add_select_query(msg_, table_, (char*)"id = '4'", nullptr), 0) << msg_;
      ASSERT_EQ(ts2_table_search(msg_, table_, ids, (int*)nullptr, 0, 8, &returned, &total, nullptr, nullptr, 0), 0)
          << msg_;
    } else if (step % 3 == 1) {
      ASSERT_EQ(ts_table_select(msg_, table_, (char*)"id = '5'", nullptr, 0, 0, 0, ids, 8, &returned, &total,
                                nullptr, 0),
                0)
          << msg_;
    } else {
      // An exact selection of the first key on the walk's field.
      ASSERT_EQ(ts_table_set_select_condition_by_name(msg_, table_, (char*)"id", 1, nullptr, 0, (char*)"1", nullptr,
                                                      -1, -1, 0, nullptr),
                0)
          << msg_;
    }
    if ((r = ts2_table_get_next_record(msg_, table_, values, lengths, &count)) != 0) break;
    seen.push_back(std::string(values[1], lengths[1]));
  }
  EXPECT_EQ(r, 1) << msg_;
  EXPECT_EQ(seen, std::vector<std::string>(titles, titles + 5));
}

}  // namespace
