// Searches through the exports alone: select queries over a table whose
// keys are posted directly, a NOT LIKE query alone, the statement select of
// every record, document frequencies, and the failures of evaluators that
// are not built.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_open_table.h"

namespace {

class Searches : public OpenTable {
 protected:
  Searches() : OpenTable({{"id", "STRING PRIMARY"}, {"title", "STRING VERBATIM"}, {"body", "TEXT"}}, "BOOKS") {}
  void SetUp() override {
    OpenTable::SetUp();
    if (HasFatalFailure()) return;
    char* members[] = {(char*)"title", (char*)"body"};
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_title", members, 1), 0) << msg_;
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_body", members + 1, 1), 0) << msg_;
    const char* titles[] = {"apple", "banana", "apple", "cherry", "it's"};
    for (int i = 0; i < 5; i++) {
      std::string id = std::to_string(i + 1), title = titles[i], body = "b";
      char* values[] = {id.data(), title.data(), body.data()};
      int lengths[] = {(int)id.size(), (int)title.size(), (int)body.size()};
      ASSERT_EQ(ts_table_store_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
      ASSERT_EQ(ts_table_insert_internal_keyword(msg_, table_, (char*)"title", title.data(), i, nullptr, 0), 0)
          << msg_;
    }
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

TEST_F(Searches, StatementSelectOfEveryRecordAndUnbuiltEvaluators) {
  int ids[8], returned = -1, total = -1;
  char keywords[8] = "x";
  ASSERT_EQ(ts_table_select(msg_, table_, (char*)"", (char*)"", 0, 0, 1, ids, 8, &returned, &total, keywords, 8), 0)
      << msg_;
  EXPECT_EQ(total, 5);
  EXPECT_EQ(returned, 4);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ts_table_select(msg_, table_, (char*)"[title = 'a']", nullptr, 0, 0, 0, ids, 8, &returned, &total,
                            keywords, 8),
            -1);
  EXPECT_STREQ(msg_, "BOOKS statement evaluator not available.");
  ASSERT_EQ(ts2_table_add_search_query(msg_, table_, (char*)"body", (char*)"word", nullptr, 0, -1, 0, 0, 0, 0), 0)
      << msg_;
  int ranks[8], length = 0;
  EXPECT_EQ(ts2_table_search(msg_, table_, ids, ranks, 0, 8, &returned, &total, keywords, &length, 8), -1);
  EXPECT_STREQ(msg_, "BOOKS index evaluator not available.");
  EXPECT_EQ(ts2_table_add_select_query(msg_, table_, (char*)"title not like 'a' OR title = 'b'", nullptr), -1);
  EXPECT_STREQ(msg_, "BOOKS 'not like' can't be used with other select operation.");
  EXPECT_EQ(ts2_table_add_search_query_by_record_value(msg_, table_, (char*)"body", (char*)"body", (char*)"v", 1, 0,
                                                       0),
            -1);
  EXPECT_STREQ(msg_, "BOOKS similar-record query builder not available.");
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
}

}  // namespace
