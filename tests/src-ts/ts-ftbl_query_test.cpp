// Schema queries and field statistics of an open table: the length bounds
// with their stale bits on the field page, explicit indexes and exact-name
// lookups, the rowid of a primary key, the list of live rowids, and the
// exports over a table handle.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "src-ts/ts-aclb.h"
#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-tidx.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"

namespace {

struct Stats {
  int32_t max;
  uint32_t max_stale;
  int32_t min;
  uint32_t min_stale;
  double average;
};

class SchemaQueries : public TableFiles {
 protected:
  void SetUp() override {
    TableFiles::SetUp();
    ASSERT_EQ(define("docs", {{"id", "STRING PRIMARY"}, {"title", "STRING"}, {"body", "TEXT"}, {"n", "INT32"}}), 0)
        << msg_;
    ASSERT_EQ(open_table("docs"), 0) << msg_;
  }
  // A raw record, so that the table has live rowids.
  int32_t add_record() {
    int32_t rowid = -1, stored = 0;
    EXPECT_EQ(aclb_insert(table_, session_, "rec", 3, nullptr, &rowid, &stored), 0) << msg_;
    return rowid;
  }
  void trash(int32_t rowid) { ASSERT_EQ(tbox_put(sfile_get_trash_box(table_), session_, rowid), 0) << msg_; }
  Stats stats(int field) {
    Stats s{-1, 1, -1, 1, -1};
    EXPECT_EQ(fstat_get(session_, table_, field, &s.max, &s.max_stale, &s.min, &s.min_stale, &s.average), 0)
        << msg_;
    return s;
  }
  // Adds a record of the given value lengths (one per field).
  void add_lengths(std::vector<int32_t> l) {
    add_record();
    ASSERT_EQ(fstat_add_lengths(session_, table_, l.data()), 0) << msg_;
  }
  void create_index(const char* name, std::vector<const char*> members) {
    ASSERT_EQ(tidx_create_index(table_, session_, name, members.data(), (int)members.size()), 0) << msg_;
  }
};

TEST_F(SchemaQueries, BoundsFollowAddedRemovedAndReplacedValuesWithStaleBits) {
  Stats s = stats(1);
  EXPECT_EQ(s.max, 0);
  EXPECT_EQ(s.min, 0);
  EXPECT_EQ(s.average, 0.0);  // no live record: every output 0

  add_lengths({4, 10, 100, 1});
  add_lengths({4, 30, 50, 1});
  add_lengths({4, 20, 0, 1});
  s = stats(1);
  EXPECT_EQ(s.max, 30);
  EXPECT_EQ(s.min, 10);
  EXPECT_EQ(s.max_stale, 0u);
  EXPECT_DOUBLE_EQ(s.average, 20.0);
  EXPECT_EQ(stats(2).min, 0);

  // The longest value leaves: the bound stays, marked stale, until a value
  // at least as long comes back.
  trash(1);
  ASSERT_EQ(fstat_remove_value(session_, table_, 1, 30, 30, 30), 0) << msg_;
  s = stats(1);
  EXPECT_EQ(s.max, 30);
  EXPECT_EQ(s.max_stale, FSTAT_STALE);
  EXPECT_EQ(s.min_stale, 0u);
  EXPECT_DOUBLE_EQ(s.average, 15.0);
  ASSERT_EQ(fstat_add_value(session_, table_, 1, 29, 29, 0), 0) << msg_;
  EXPECT_EQ(stats(1).max_stale, FSTAT_STALE);
  ASSERT_EQ(fstat_add_value(session_, table_, 1, 30, 30, 0), 0) << msg_;
  EXPECT_EQ(stats(1).max_stale, 0u);

  // Replacing the shortest value by a longer one makes the minimum stale;
  // a new value below the minimum takes its place.
  std::vector<int32_t> was{4, 10, 100, 1}, now{4, 25, 100, 1};
  ASSERT_EQ(fstat_update_record(session_, table_, was.data(), now.data()), 0) << msg_;
  s = stats(1);
  EXPECT_EQ(s.min, 10);
  EXPECT_EQ(s.min_stale, FSTAT_STALE);
  EXPECT_DOUBLE_EQ(s.average, 22.5);  // (10 + 20 - 10 + 25) / 2
  was = now;
  now = {4, 5, 100, 1};
  ASSERT_EQ(fstat_update_record(session_, table_, was.data(), now.data()), 0) << msg_;
  s = stats(1);
  EXPECT_EQ(s.min, 5);
  EXPECT_EQ(s.min_stale, 0u);

  // The last live record leaves while the others are only trashed: any of
  // them can come back, so the bounds are kept (they start again only once
  // no record is stored, as the delete tests show).
  trash(0);
  trash(2);
  ASSERT_EQ(fstat_remove_lengths(session_, table_, now.data()), 0) << msg_;
  ASSERT_EQ(tbox_remove(sfile_get_trash_box(table_), session_, 1), 0) << msg_;
  s = stats(1);
  EXPECT_EQ(s.max, 30);
  EXPECT_EQ(s.max_stale, 0u);
  EXPECT_EQ(s.min, 5);
  EXPECT_EQ(s.min_stale, FSTAT_STALE);
}

TEST_F(SchemaQueries, TotalsNeverGoBelowZeroAndAnUnchangedPageStaysClean) {
  add_lengths({4, 10, 10, 1});
  add_record();
  ASSERT_EQ(fstat_remove_value(session_, table_, 1, 10, 10, 1000), 0) << msg_;
  EXPECT_EQ(stats(1).average, 0.0);
  sync();
  int32_t field_page = schema()->field_page;
  ASSERT_FALSE(page_dirty(file_no_, field_page));
  // Inside the bounds and no amount: no word changes.
  ASSERT_EQ(fstat_add_value(session_, table_, 3, 1, 1, 0), 0) << msg_;
  EXPECT_FALSE(page_dirty(file_no_, field_page));
  ASSERT_EQ(fstat_add_value(session_, table_, 3, 2, 2, 0), 0) << msg_;
  EXPECT_TRUE(page_dirty(file_no_, field_page));
  // The statistics are on disk: they outlive the schema.
  close_table();
  ASSERT_EQ(open_table("docs"), 0) << msg_;
  EXPECT_EQ(stats(3).max, 2);
  EXPECT_EQ(fstat_add_value(session_, table_, 9, 1, 1, 1), -1);
}

TEST_F(SchemaQueries, FieldSchemaAndIndexQueries) {
  add_lengths({4, 12, 0, 1});
  const char *name = nullptr, *type = nullptr;
  Stats s{};
  ASSERT_EQ(ftbl_get_field_schema(session_, table_, 0, &name, &type, &s.max, &s.max_stale, &s.min, &s.min_stale,
                                  &s.average),
            0)
      << msg_;
  EXPECT_STREQ(name, "id");
  EXPECT_STREQ(type, "STRING PRIMARY");
  int no = -1;
  ASSERT_EQ(ftbl_get_field_schema_by_name(session_, table_, "TITLE", &no, &type, &s.max, &s.max_stale, &s.min,
                                          &s.min_stale, &s.average),
            0)
      << msg_;
  EXPECT_EQ(no, 1);
  EXPECT_EQ(s.max, 12);
  EXPECT_EQ(ftbl_get_field_schema_by_name(session_, table_, "nope", &no, &type, &s.max, &s.max_stale, &s.min,
                                          &s.min_stale, &s.average),
            -1);
  EXPECT_STREQ(msg_, "unknown field name 'nope'.");
  schema()->fields[3].type.flags = 0x12345;  // a type without a name
  EXPECT_EQ(ftbl_get_field_schema(session_, table_, 3, &name, &type, &s.max, &s.max_stale, &s.min, &s.min_stale,
                                  &s.average),
            -1);
  EXPECT_STREQ(msg_, "unknown field type 00012345.");
  schema()->fields[3].type.flags = FT_INT32;

  // Exact names: the search's lookups do not fold case.
  int f = -1;
  T_FIELD_TYPE t{};
  EXPECT_EQ(ftbl_find_field(schema(), "title", &f, &t), 0);
  EXPECT_EQ(f, 1);
  EXPECT_EQ(t.flags, FT_STRING);
  EXPECT_EQ(ftbl_find_field(schema(), "Title", &f, &t), -1);
  EXPECT_EQ(schema_find_field(msg_, schema(), "Title"), 1);

  int base = 0;
  ASSERT_EQ(ftbl_get_index_count(schema(), &base), 0);
  create_index("by_n", {"N"});  // with the implicit index "N"
  int count = -1;
  ASSERT_EQ(ftbl_get_index_count(schema(), &count), 0);
  EXPECT_EQ(count, base + 1);
  const T_INDEX_DESC* d = nullptr;
  int members = 0;
  ASSERT_EQ(ftbl_get_index_schema(schema(), base, &d, &members), 0);
  EXPECT_STREQ(d->name, "by_n");
  EXPECT_EQ(members, 1);
  EXPECT_EQ(ftbl_get_index_schema(schema(), base + 1, &d, &members), -1);

  int32_t fields[MAX_N_INDEX_FIELD];
  ASSERT_EQ(ftbl_get_index_field_schema(schema(), "by_n", fields, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(fields[0], 3);
  EXPECT_EQ(ftbl_get_index_field_schema(schema(), "BY_N", fields, &count), 1);
  // An implicit index under the name as it was spelled.
  ASSERT_EQ(ftbl_get_index_field_schema(schema(), "N", fields, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(fields[0], 3);
  // An indexed field without an index of its name stands for itself.
  ASSERT_EQ(ftbl_get_index_field_schema(schema(), "n", fields, &count), 0);
  EXPECT_EQ(fields[0], 3);
  ASSERT_EQ(schema()->fields[2].indexed, 0);
  EXPECT_EQ(ftbl_get_index_field_schema(schema(), "body", fields, &count), 1);
  schema()->fields[2].indexed = 1;
  ASSERT_EQ(ftbl_get_index_field_schema(schema(), "body", fields, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(fields[0], 2);
  EXPECT_EQ(ftbl_get_index_type(schema(), "by_n", &t), 0);
  EXPECT_EQ(t.flags, FT_INT32);
  EXPECT_EQ(ftbl_get_index_type(schema(), "n", &t), 0);
  EXPECT_EQ(t.flags, FT_INT32);
  schema()->fields[2].indexed = 0;
  EXPECT_EQ(ftbl_get_index_type(schema(), "body", &t), 1);
}

TEST_F(SchemaQueries, PrimaryKeyLookupLeavesOutTrashedRecords) {
  for (int i = 0; i < 3; i++) add_record();
  const char* keys[] = {"alpha", "beta", "gamma"};
  for (int i = 0; i < 3; i++)
    ASSERT_EQ(ftbl_insert_internal_keyword(session_, table_, "ID", keys[i], i, nullptr, 0), 0) << msg_;
  int32_t rowid = -1;
  ASSERT_EQ(ftbl_get_record_no_by_key(session_, table_, "beta", 4, nullptr, 0, &rowid), 0) << msg_;
  EXPECT_EQ(rowid, 1);
  trash(1);
  EXPECT_EQ(ftbl_get_record_no_by_key(session_, table_, "beta", 4, keys + 1, 1, &rowid), -1);
  EXPECT_STREQ(msg_, "key 'beta' not exists.");
  EXPECT_EQ(ftbl_get_record_no_by_key(session_, table_, "delta", 5, nullptr, 0, &rowid), -1);
  EXPECT_STREQ(msg_, "key 'delta' not exists.");
  ASSERT_EQ(ftbl_get_record_no_by_key(session_, table_, "gamma", 5, nullptr, 0, &rowid), 0) << msg_;
  EXPECT_EQ(rowid, 2);
  // A keyword removed again is gone.
  int32_t two = 2;
  ASSERT_EQ(ftbl_delete_internal_keyword(session_, table_, "id", "gamma", &two, 1), 0) << msg_;
  EXPECT_EQ(ftbl_get_record_no_by_key(session_, table_, "gamma", 5, nullptr, 0, &rowid), -1);

  close_table();
  ASSERT_EQ(define("plain", {{"a", "STRING"}}), 0) << msg_;
  ASSERT_EQ(open_table("plain"), 0) << msg_;
  EXPECT_EQ(ftbl_get_record_no_by_key(session_, table_, "x", 1, nullptr, 0, &rowid), -1);
  EXPECT_STREQ(msg_, "primary key not defined.");
}

TEST_F(SchemaQueries, LiveRecordListSkipsTrashedWipedAndUnwrittenRowids) {
  for (int i = 0; i < 6; i++) add_record();
  ASSERT_EQ(aclb_insert_at(table_, session_, "far", 3, nullptr, 9), 0) << msg_;  // 6..8 never written
  trash(2);
  ASSERT_EQ(WipeOutACLOB(table_, session_, 4), 0) << msg_;
  int32_t ids[16];
  int count = 0;
  int32_t position = 0, live = 0;
  ASSERT_EQ(ftbl_list_live_records(session_, table_, ids, 16, &count, &position, &live), 0) << msg_;
  EXPECT_EQ(std::vector<int32_t>(ids, ids + count), (std::vector<int32_t>{0, 1, 3, 5, 9}));
  EXPECT_EQ(position, 10);
  EXPECT_EQ(live, 5);  // the records stored less those wiped out and trashed
  position = 0;
  ASSERT_EQ(ftbl_list_live_records(session_, table_, ids, 3, &count, &position, &live), 0) << msg_;
  EXPECT_EQ(std::vector<int32_t>(ids, ids + count), (std::vector<int32_t>{0, 1, 3}));
  EXPECT_EQ(position, 3);
}

TEST_F(SchemaQueries, ExportsAnswerThroughATableHandle) {
  add_lengths({4, 8, 0, 1});
  int vh = -1, th = -1;
  ASSERT_EQ(new_volume_handle(msg_, session_, &vh), 0) << msg_;
  ASSERT_EQ(new_table_handle(msg_, session_, vh, &th), 0) << msg_;
  find_table_handle(msg_, th)->table = table_;

  char *name = nullptr, *type = nullptr;
  int mx = -1, mxs = -1, mn = -1, mns = -1, no = -1, count = -1;
  double avg = -1;
  ASSERT_EQ(ts_table_get_field_schema(msg_, th, 1, &name, &type, &mx, &mxs, &mn, &mns, &avg), 0) << msg_;
  EXPECT_STREQ(name, "title");
  EXPECT_STREQ(type, "STRING");
  EXPECT_EQ(mx, 8);
  EXPECT_DOUBLE_EQ(avg, 8.0);
  ASSERT_EQ(ts_table_get_field_schema(msg_, th, (char*)"Body", &no, &type, &mx, &mxs, &mn, &mns, &avg), 0) << msg_;
  EXPECT_EQ(no, 2);
  EXPECT_STREQ(type, "TEXT");
  ASSERT_EQ(ts_table_get_field_count(msg_, th, &count), 0) << msg_;
  EXPECT_EQ(count, 4);
  EXPECT_EQ(ts_table_get_internal_field_no(msg_, th, (char*)"N"), 3);
  int fields[MAX_N_INDEX_FIELD];
  // The worker's "not found" comes back as -1 with an empty text.
  EXPECT_EQ(ts_table_get_index_field_schema(msg_, th, (char*)"none", fields, &count), -1);
  EXPECT_STREQ(msg_, "");
  find_table_handle(msg_, th)->table = nullptr;
  EXPECT_EQ(ts_table_get_index_count(msg_, th, &count), -1);
  EXPECT_STREQ(msg_, "table closed or not opened.");
  ASSERT_EQ(hnd_free_table(msg_, th), 0) << msg_;
  ASSERT_EQ(hnd_free_volume(msg_, vh), 0) << msg_;
}

}  // namespace
