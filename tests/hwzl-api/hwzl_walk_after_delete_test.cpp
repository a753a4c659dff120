// The walk in key order over a table with a primary key, after records
// were deleted (for good and into the trash box) or updated: every live
// record once, in key order, then the end. Uses the public header only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_books_table.h"

namespace {

class WalkAfterDelete : public BooksTable {
 protected:
  void SetUp() override {
    BooksTable::SetUp();
    if (HasFatalFailure()) return;
    char* id_index[] = {(char*)"id"};
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_id", id_index, 1), 0) << msg_;
    char* title_index[] = {(char*)"title"};
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_title", title_index, 1), 0) << msg_;
    store_books();
    for (int i = 0; i < 5; i++) {
      std::string key = std::to_string(i + 1);
      ASSERT_EQ(ts_table_insert_internal_keyword(msg_, table_, (char*)"id", key.data(), i, nullptr, 0), 0) << msg_;
    }
  }
  // The primary keys the walk gives, or the failure text.
  std::string walk() {
    char* values[4] = {};
    int lengths[4] = {}, count = 0;
    std::string seen;
    int r = ts2_table_get_first_record(msg_, table_, (char*)"id", values, lengths, &count);
    for (; r == 0; r = ts2_table_get_next_record(msg_, table_, values, lengths, &count))
      seen += std::string(values[0], lengths[0]) + " ";
    if (r != 1) return seen + "failed: " + msg_;
    return seen;
  }
};

TEST_F(WalkAfterDelete, EveryLiveRecordOnceInKeyOrder) {
  ASSERT_EQ(walk(), "1 2 3 4 5 ");
  char* key3[] = {(char*)"3"};
  ASSERT_EQ(ts_table_delete_record_by_key(msg_, table_, key3, 1, 0), 0) << msg_;
  EXPECT_EQ(walk(), "1 2 4 5 ");
  int id = 1, deleted = 0;
  ASSERT_EQ(ts_table_delete_record_by_id(msg_, table_, &id, 1, 1, &deleted), 0) << msg_;
  EXPECT_EQ(walk(), "1 4 5 ");
}

}  // namespace
