// The insert entries under the exports: the process-wide insert and update
// counters a bulk call raises, and the configured language and charset
// that a record inserted with codes of 0 is stored with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "src-ts/ts-api-table.h"
#include "src-ts/ts-log-stats.h"
#include "src-ts/ts-trio.h"
#include "tests/hwzl-api/hwzl_table_fixture.h"

namespace {

class InsertEntries : public VolumeFolder {
 protected:
  void SetUp() override {
    KernelFolder::SetUp();
    // Defaults unlike the built-in ones (KOREAN, EUCKR), so that a stored
    // 1 cannot pass for the configured code.
    std::ofstream(conf_, std::ios::app) << "LANGUAGE = ENGLISH\nCHARSET = UTF8\n";
    ASSERT_TRUE(start_docs(msg_, &session_, &volume_)) << msg_;
    create_table("T", {{"id", "INT32 PRIMARY"}, {"tag", "STRING"}});
    reset_update_statistics();
  }
  // The language and charset stored with the record.
  void codes(int rowid, int* language, int* charset) {
    TsFrame f;
    ASSERT_EQ(f.enter_table(msg_, table_, 0), 0) << msg_;
    const char* value = nullptr;
    int32_t length = 0;
    ASSERT_EQ(trio_read_stored_field(f.session(), api_table(f), api_image(f), rowid, 0, &value, &length, language,
                                     charset),
              0)
        << msg_;
  }
};

TEST_F(InsertEntries, CodesOfZeroStandForTheConfiguredOnes) {
  Values a({"1", "a"}), b({"2", "b"});
  ASSERT_EQ(ts_table_insert_record(msg_, table_, a.values.data(), a.lengths.data(), 0, 0), 0) << msg_;
  ASSERT_EQ(ts_table_insert_record(msg_, table_, b.values.data(), b.lengths.data(), 1, 1), 0) << msg_;
  int language = -1, charset = -1;
  codes(0, &language, &charset);
  EXPECT_EQ(language, 4);  // ENGLISH
  EXPECT_EQ(charset, 4);   // UTF8
  codes(1, &language, &charset);
  EXPECT_EQ(language, 1);
  EXPECT_EQ(charset, 1);
}

TEST_F(InsertEntries, BulkCallsCountEachRecordAndABulkInsertItselfOnceMore) {
  Values three({"1", "a", "2", "b", "3", "c"});
  ASSERT_EQ(ts_table_insert_record_bulk(msg_, table_, three.values.data(), three.lengths.data(), 2, 3, 0, 0), 0)
      << msg_;
  EXPECT_EQ(update_stats()->inserted.load(), 4);
  Values again({"1", "x", "2", "y", "3", "z"});
  ASSERT_EQ(ts_table_update_record_bulk(msg_, table_, again.values.data(), again.lengths.data(), 2, 3, 0, 0), 0)
      << msg_;
  EXPECT_EQ(update_stats()->updated.load(), 3);
  // A bulk insert that fails counts the records that went in, not itself.
  Values taken({"4", "d", "1", "dup"});
  EXPECT_EQ(ts_table_insert_record_bulk(msg_, table_, taken.values.data(), taken.lengths.data(), 2, 2, 0, 0), -1);
  EXPECT_EQ(update_stats()->inserted.load(), 5);
}

}  // namespace
