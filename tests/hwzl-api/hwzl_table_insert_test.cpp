// Records inserted through the exports alone: one by one and in bulk, with
// their index terms posted at once, the start and closing log lines, and
// the insert failures as one table of cases that differ only in data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_table_fixture.h"

namespace {

class Insert : public VolumeFolder {
 protected:
  void SetUp() override {
    VolumeFolder::SetUp();
    create_table("BOOK", {{"id", "INT32 PRIMARY"}, {"title", "STRING"}, {"tag", "STRING"}});
    create_index("tags", {"tag"});
  }
  int insert(std::vector<std::string> texts) {
    Values v(std::move(texts));
    return ts_table_insert_record(msg_, table_, v.values.data(), v.lengths.data(), 0, 0);
  }
  int count() {
    int n = -1;
    EXPECT_EQ(ts_table_get_record_count(msg_, table_, &n), 0) << msg_;
    return n;
  }
};

TEST_F(Insert, RecordsGoInUnderTheNextIdsWithTheirTermsAndLogLines) {
  ASSERT_EQ(insert({"1", "first", "apple"}), 0) << msg_;
  ASSERT_EQ(insert({"2", "second", "apple"}), 0) << msg_;
  // The bulk form reads each record from its own stride of the arrays: a
  // spare column after the bound fields is passed over.
  Values bulk({"3", "third", "pear", "spare", "4", "fourth", "ripe", "spare"});
  ASSERT_EQ(ts_table_insert_record_bulk(msg_, table_, bulk.values.data(), bulk.lengths.data(), 4, 2, 0, 0), 0)
      << msg_;
  EXPECT_EQ(count(), 4);

  PostedKeys want = {{"apple", {0, 1}}, {"pear", {2}}, {"ripe", {3}}};
  EXPECT_EQ(posted("tag", 8), want);
  PostedKeys ids = {{"0000000001", {0}}, {"0000000002", {1}}, {"0000000003", {2}}, {"0000000004", {3}}};
  EXPECT_EQ(posted("id", 8), ids);

  char* values[3];
  int lengths[3], fields = 0, rowid = -1;
  std::string key = "4";
  char* keys[] = {key.data()};
  ASSERT_EQ(ts_table_read_row(msg_, table_, keys, 1, values, lengths, &rowid, &fields), 0) << msg_;
  EXPECT_EQ(rowid, 3);
  EXPECT_EQ(std::string(values[1], lengths[1]), "fourth");
  EXPECT_EQ(std::string(values[2], lengths[2]), "ripe");
  eot();

  std::string log = log_text();
  size_t at = log.find("DOCS TR");
  ASSERT_NE(at, std::string::npos) << log;
  for (const char* line : {" started [disk=(", "op=INSERT].\n", " rowid 0 inserted.\n", " rowid 3 inserted.\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  // One start line per record, bulk or not.
  size_t starts = 0;
  for (size_t p = log.find("op=INSERT]"); p != std::string::npos; p = log.find("op=INSERT]", p + 1)) starts++;
  EXPECT_EQ(starts, 4u);
}

// The failures, differing only in their data: how the export is called,
// with which values, and what the caller gets; after each the table holds
// the records it says.
enum Call { kOne, kBulk, kNoValues, kOutsideTransaction };
struct InsertCase {
  const char* what;
  Call call;
  std::vector<std::string> values;  // one record, or two of three fields each
  int per;                           // the bulk call's fields per record
  int result;
  const char* message;
  int records;  // records in the table afterwards (one stored before)
};

class InsertFailures : public Insert, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(InsertFailures, GiveTheExportsTextAndKeepTheRecordsBefore) {
  const InsertCase& c = GetParam();
  ASSERT_EQ(insert({"1", "first", "apple"}), 0) << msg_;
  Values v(c.values);
  int r = 0;
  switch (c.call) {
    case kOne:
      r = ts_table_insert_record(msg_, table_, v.values.data(), v.lengths.data(), 0, 0);
      break;
    case kBulk:
      r = ts_table_insert_record_bulk(msg_, table_, v.values.data(), v.lengths.data(), c.per,
                                      (int)(c.values.size() / 3), 0, 0);
      break;
    case kNoValues:
      r = ts_table_insert_record(msg_, table_, nullptr, v.lengths.data(), 0, 0);
      break;
    case kOutsideTransaction:
      eot();
      r = ts_table_insert_record(msg_, table_, v.values.data(), v.lengths.data(), 0, 0);
      break;
  }
  EXPECT_EQ(r, c.result) << c.what;
  EXPECT_STREQ(msg_, c.message) << c.what;
  if (c.call == kOutsideTransaction) bot();
  EXPECT_EQ(count(), c.records) << c.what;
  // Nothing of a refused record reached the index.
  PostedKeys tags = posted("tag", 8);
  EXPECT_EQ(tags.count("lost"), 0u) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InsertFailures,
    ::testing::Values(
        InsertCase{"a taken primary key", kOne, {"1", "again", "lost"}, 0, -1, "BOOK duplicated primary key '1'.", 1},
        InsertCase{"a key value of the wrong type", kOne, {"one", "x", "lost"}, 0, -1,
                   "BOOK value 'one' not valid at field 'id'.", 1},
        InsertCase{"no values", kNoValues, {"2", "x", "lost"}, 0, -1, "BOOK no values given.", 1},
        InsertCase{"outside a write transaction", kOutsideTransaction, {"2", "x", "lost"}, 0, -1,
                   "BOOK no write transaction begun on volume 'DOCS'.", 1},
        InsertCase{"bulk stops at its first failure, the record before it stays", kBulk,
                   {"2", "second", "kept", "1", "again", "lost"}, 3, -1, "BOOK duplicated primary key '1'.", 2},
        InsertCase{"bulk with fewer fields per record than bound", kBulk, {"2", "x", "lost", "3", "y", "lost"}, 2,
                   -1, "BOOK invalid record layout (2 fields of 3 bound, 2 records).", 1}),
    [](const ::testing::TestParamInfo<InsertCase>& i) { return "case" + std::to_string(i.index); });

}  // namespace
