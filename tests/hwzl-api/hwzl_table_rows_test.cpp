// A table's rows through the exports alone: records stored without
// indexing, read back as rows, fields, meta values and column
// descriptions, counted, listed, dumped and checked, updated, moved into
// the trash box and back, deleted for good; the refusal of a record change
// outside a write transaction; and the failures of the reads and changes
// as one table of cases.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <string>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_table_fixture.h"

namespace {

class Rows : public VolumeFolder {
 protected:
  void SetUp() override {
    VolumeFolder::SetUp();
    create_table("T", {{"id", "INT32 PRIMARY"}, {"title", "STRING"}, {"n", "INT32 META"}, {"body", "TEXT"}});
    for (int i = 0; i < 3; i++) ASSERT_EQ(store(i), 0) << msg_;
  }
  int store(int i) {
    std::string id = std::to_string(i + 1), title = "title " + id, n = std::to_string(100 * i), body = "body of " + id;
    char* values[] = {id.data(), title.data(), n.data(), body.data()};
    int lengths[] = {(int)id.size(), (int)title.size(), (int)n.size(), (int)body.size()};
    return ts_table_store_record(msg_, table_, values, lengths, 0, 0);
  }
};

TEST_F(Rows, StoredRecordsReadBackAsRowsFieldsAndMetaValues) {
  char* values[4] = {};
  int lengths[4] = {}, count = -1;
  ASSERT_EQ(ts_table_read_row(msg_, table_, 1, values, lengths, &count), 0) << msg_;
  ASSERT_EQ(count, 4);
  EXPECT_EQ(std::string(values[0], lengths[0]), "2");
  EXPECT_EQ(std::string(values[1], lengths[1]), "title 2");
  EXPECT_EQ(std::string(values[3], lengths[3]), "body of 2");

  // A narrower binding narrows the row and the column descriptions.
  char list[] = "body id";
  ASSERT_EQ(ts_table_bind_field(msg_, table_, list, &count), 0) << msg_;
  ASSERT_EQ(ts_table_read_row(msg_, table_, 2, values, lengths, &count), 0) << msg_;
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::string(values[0], lengths[0]), "body of 3");
  EXPECT_EQ(std::string(values[1], lengths[1]), "3");
  char *name = nullptr, *type = nullptr, *kind = nullptr;
  ASSERT_EQ(ts_table_get_column_schema(msg_, table_, 1, &name, &type, &kind), 0) << msg_;
  EXPECT_STREQ(name, "id");
  EXPECT_STREQ(type, "INT32 PRIMARY");
  EXPECT_STREQ(kind, "PLAIN");

  char field[] = "TITLE";
  char* data = nullptr;
  int length = -1;
  ASSERT_EQ(ts_table_read_field_data(msg_, table_, field, 0, &data, &length), 0) << msg_;
  EXPECT_EQ(std::string(data, length), "title 1");

  char meta[] = "n";
  int got[3] = {}, bytes = 0, width = 0;
  ASSERT_EQ(ts_table_read_meta_field_data(msg_, table_, meta, 0, 3, got, sizeof got, &bytes, &width), 0) << msg_;
  EXPECT_EQ(bytes, 12);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(got[2], 200);
  char text[TS_TABLE_META_TEXT_SIZE];
  ASSERT_EQ(ts_table_print_meta_value(msg_, table_, meta, &got[1], text), 0) << msg_;
  EXPECT_STREQ(text, "100");
}

TEST_F(Rows, CountListDumpAndCheck) {
  int count = -1;
  ASSERT_EQ(ts_table_get_record_count(msg_, table_, &count), 0) << msg_;
  EXPECT_EQ(count, 3);
  int ids[4] = {-1, -1, -1, -1}, returned = -1, total = -1;
  ASSERT_EQ(ts_table_select_all(msg_, table_, 1, ids, 4, &returned, &total), 0) << msg_;
  EXPECT_EQ(returned, 2);
  EXPECT_EQ(total, 3);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 2);

  // Two passes: the length, then the text of exactly that length.
  int length = -1;
  ASSERT_EQ(ts_table_format_clob(msg_, table_, 0, 10, nullptr, &length), 0) << msg_;
  ASSERT_GT(length, 0);
  std::string text((size_t)length + 1, '#');
  int second = length;
  ASSERT_EQ(ts_table_format_clob(msg_, table_, 0, 10, text.data(), &second), 0) << msg_;
  EXPECT_EQ(second, length);
  EXPECT_EQ(text[(size_t)length], 0);
  EXPECT_EQ(text.rfind("0/3: ", 0), 0u) << text;
  EXPECT_NE(text.find("\n2/3: "), std::string::npos) << text;

  ASSERT_EQ(ts_table_verify_clob(msg_, table_, 0), 0) << msg_;
  EXPECT_NE(log_text().find("Total 3 OK (0 deleted).\n"), std::string::npos);
}

TEST_F(Rows, ARecordChangeOutsideAWriteTransactionIsRefusedWhole) {
  ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
  EXPECT_EQ(store(3), -1);
  EXPECT_STREQ(msg_, "no write transaction begun on volume 'DOCS'.");
  // A read transaction does not let it through either.
  ASSERT_EQ(ts_volume_bot(msg_, volume_, 0, 0, 0), 0) << msg_;
  EXPECT_EQ(store(3), -1);
  EXPECT_STREQ(msg_, "no write transaction begun on volume 'DOCS'.");
  ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
  // Nor one on a volume handle that is gone; another one of the volume
  // serves once the table handle records it.
  int other = -1;
  ASSERT_EQ(ts_volume_open(msg_, session_, volume_name_, 0, &other), 0) << msg_;
  ASSERT_EQ(ts_volume_close(msg_, volume_), 0) << msg_;
  EXPECT_EQ(store(3), -1);
  EXPECT_EQ(std::string(msg_), "no volume handle for the table's changes (" + std::to_string(volume_) + ").");
  ASSERT_EQ(ts_volume_bot(msg_, other, 1, 0, 0), 0) << msg_;
  ASSERT_EQ(ts_table_set_volume_handle(msg_, table_, other), 0) << msg_;
  int recorded = -1;
  ASSERT_EQ(ts_table_get_volume_handle(msg_, table_, &recorded), 0) << msg_;
  EXPECT_EQ(recorded, other);
  int count = -1;
  ASSERT_EQ(ts_table_get_record_count(msg_, table_, &count), 0) << msg_;
  EXPECT_EQ(count, 3);
  ASSERT_EQ(store(3), 0) << msg_;
  ASSERT_EQ(ts_table_get_record_count(msg_, table_, &count), 0) << msg_;
  EXPECT_EQ(count, 4);
  ASSERT_EQ(ts_volume_eot(msg_, other), 0) << msg_;
  volume_ = other;
}

TEST_F(Rows, UpdateTrashUndeleteAndEmptyStoredRecords) {
  char list[] = "title";
  int count = 0;
  ASSERT_EQ(ts_table_bind_field(msg_, table_, list, &count), 0) << msg_;
  std::string title = "new title";
  char* values[] = {title.data()};
  int lengths[] = {(int)title.size()};
  ASSERT_EQ(ts_table_update_record(msg_, table_, 1, values, lengths, 0, 0), 0) << msg_;
  char field[] = "title";
  char* data = nullptr;
  int length = 0;
  ASSERT_EQ(ts_table_read_field_data(msg_, table_, field, 1, &data, &length), 0) << msg_;
  EXPECT_EQ(std::string(data, length), title);

  int ids[] = {0, 2}, done = -1;
  ASSERT_EQ(ts_table_delete_record_by_id(msg_, table_, ids, 2, 1, &done), 0) << msg_;
  EXPECT_EQ(done, 2);
  ASSERT_EQ(ts_table_get_record_count(msg_, table_, &count), 0) << msg_;
  EXPECT_EQ(count, 1);
  // A record in the trash box is no row, and the live one beside it is.
  char* trashed_row[4];
  int trashed_lengths[4];
  EXPECT_EQ(ts_table_read_row(msg_, table_, 0, trashed_row, trashed_lengths, &count), -1);
  EXPECT_STREQ(msg_, "T record 0 out of range or deleted.");
  ASSERT_EQ(ts_table_read_row(msg_, table_, 1, trashed_row, trashed_lengths, &count), 0) << msg_;
  ASSERT_EQ(ts_table_undelete_record_by_id(msg_, table_, ids, 1, &done), 0) << msg_;
  EXPECT_EQ(done, 1);
  ASSERT_EQ(ts_table_empty_trash_box(msg_, table_, 0, &done), 0) << msg_;
  EXPECT_EQ(done, 1);
  ASSERT_EQ(ts_table_get_record_count(msg_, table_, &count), 0) << msg_;
  EXPECT_EQ(count, 2);
  char* row[4];
  int row_lengths[4];
  EXPECT_EQ(ts_table_read_row(msg_, table_, 2, row, row_lengths, &count), -1);
  EXPECT_STREQ(msg_, "T record 2 out of range or deleted.");

  // An empty selection deletes every live record.
  char empty[] = "";
  ASSERT_EQ(ts_table_delete_record_selection(msg_, table_, empty, 0, 0, 0, &done), 0) << msg_;
  EXPECT_EQ(done, 2);
  ASSERT_EQ(ts_table_get_record_count(msg_, table_, &count), 0) << msg_;
  EXPECT_EQ(count, 0);

  std::string log = log_text();
  for (const char* line : {" started [disk=(", "op=UPDATE_ROWID(1)].\n", " rowid 1 updated.\n", "op=DELETE(2)].\n",
                           " 2 records deleted.\n", "op=UNDELETE(1)].\n", " 1 record undeleted.\n",
                           "op=EMPTY_TRASH_BOX(0)].\n", " 1 record deleted permanently.\n", "op=DELETE()].\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_NE(log.find("DOCS TR"), std::string::npos);
}

// The texts of an unindexed STRING field as the load exports hand them out:
// they follow deletes and changed texts (cleared, so that their pool can
// give them back), and a record deleted for good is a gap, not a failure.
TEST_F(Rows, StringTextsFollowDeletesAndLoadAgainAfterADeleteForGood) {
  char title[] = "title";
  char* array = nullptr;
  ASSERT_EQ(ts_table_load_meta_field_data(msg_, table_, title, &array), 0) << msg_;
  const char* const* texts = (const char* const*)array;
  ASSERT_NE(texts, nullptr);
  EXPECT_STREQ(texts[0], "title 1");
  EXPECT_STREQ(texts[1], "title 2");

  // A change of another field keeps the text; a new text clears it.
  char list[] = "title n";
  int count = 0;
  ASSERT_EQ(ts_table_bind_field(msg_, table_, list, &count), 0) << msg_;
  std::string same = "title 2", other = "changed", n = "7";
  char* values[] = {same.data(), n.data()};
  int lengths[] = {(int)same.size(), (int)n.size()};
  ASSERT_EQ(ts_table_update_record_by_id(msg_, table_, 1, values, lengths, 0, 0), 0) << msg_;
  EXPECT_STREQ(texts[1], "title 2");
  values[0] = other.data();
  lengths[0] = (int)other.size();
  ASSERT_EQ(ts_table_update_record_by_id(msg_, table_, 0, values, lengths, 0, 0), 0) << msg_;
  EXPECT_STREQ(texts[0], "");
  int ids[] = {1}, done = -1;
  ASSERT_EQ(ts_table_delete_record_by_id(msg_, table_, ids, 1, 1, &done), 0) << msg_;
  EXPECT_STREQ(texts[1], "");

  // After a delete for good the texts load again, the wiped record's empty.
  ids[0] = 2;
  ASSERT_EQ(ts_table_delete_record_by_id(msg_, table_, ids, 1, 0, &done), 0) << msg_;
  ASSERT_EQ(done, 1);
  eot();
  bot();
  ASSERT_EQ(ts_table_reload_meta_field_data(msg_, table_, title, &array), 0) << msg_;
  texts = (const char* const*)array;
  ASSERT_NE(texts, nullptr);
  EXPECT_STREQ(texts[0], "changed");
  EXPECT_STREQ(texts[1], "title 2");  // in the trash box, read from its record
  EXPECT_STREQ(texts[2], "");
}

// A program the kernel starts (filters, daemons) must not inherit its files:
// the volume's segments and the undo and redo logs, open for writing in
// this transaction, and the kernel log are all closed on exec.
TEST_F(Rows, EveryFileTheKernelHoldsIsClosedOnExec) {
  eot();
  bot();
  // More pages than the write queue holds, so that the transaction writes
  // pages, and with them its undo records, before it ends.
  for (int i = 0; i < 3; i++) {
    std::string id = std::to_string(10 + i), title = "big", n = "9", body(1 << 20, (char)('a' + i));
    char* values[] = {id.data(), title.data(), n.data(), body.data()};
    int lengths[] = {(int)id.size(), (int)title.size(), (int)n.size(), (int)body.size()};
    ASSERT_EQ(ts_table_store_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
  }
  int kernel_files = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    std::filesystem::path target = std::filesystem::read_symlink(entry.path(), ec);
    if (ec || target.string().rfind(dir_ + "/", 0) != 0) continue;
    int fd = std::stoi(entry.path().filename().string());
    int flags = fcntl(fd, F_GETFD);
    EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC) != 0) << target;
    kernel_files++;
  }
  EXPECT_GE(kernel_files, 3);
}

TEST_F(Rows, MetaArrayLoadsRefuseAMissingOutputPointer) {
  char n[] = "n";
  EXPECT_EQ(ts_table_load_meta_field_data(msg_, table_, n, nullptr), -1);
  EXPECT_STREQ(msg_, "T no array pointer given.");
  EXPECT_EQ(ts_table_reload_meta_field_data(msg_, table_, n, nullptr), -1);
  EXPECT_STREQ(msg_, "T no array pointer given.");
}

// The read failures, differing only in their data: which read, its
// argument, and the result and text the caller gets.
enum ReadKind { kRowById, kRowByKey, kRecordByKey, kField, kMeta, kColumn, kDeleteByKey, kUndelete };
struct ReadCase {
  const char* what;
  ReadKind kind;
  int number;         // record id or position
  const char* text;   // key value or field name
  int result;
  const char* message;
};

class RowFailures : public Rows, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(RowFailures, GiveTheExportsText) {
  const ReadCase& c = GetParam();
  char* values[4] = {};
  int lengths[4] = {}, count = 0, id = -1, length = 0;
  std::string text = c.text;
  char* keys[] = {text.data()};
  char* data = nullptr;
  int r = 0;
  switch (c.kind) {
    case kRowById:
      r = ts_table_read_row(msg_, table_, c.number, values, lengths, &count);
      break;
    case kRowByKey:
      r = ts_table_read_row(msg_, table_, keys, 1, values, lengths, &id, &count);
      break;
    case kRecordByKey:
      r = ts2_table_read_record_by_primary_key(msg_, table_, keys, 1, values, lengths, &id, &count);
      break;
    case kField:
      r = ts_table_read_field_data(msg_, table_, text.data(), c.number, &data, &length);
      break;
    case kMeta: {
      int got[2];
      r = ts_table_read_meta_field_data(msg_, table_, text.data(), c.number, 1, got, sizeof got, &length, &count);
      break;
    }
    case kColumn: {
      char *name, *type, *kind;
      r = ts_table_get_column_schema(msg_, table_, c.number, &name, &type, &kind);
      break;
    }
    case kDeleteByKey:
      r = ts_table_delete_record_by_key(msg_, table_, keys, 1, c.number);
      break;
    case kUndelete: {
      int ids[] = {0}, done = -1;
      r = ts_table_undelete_record_by_id(msg_, table_, ids, c.number, &done);
      EXPECT_EQ(done, 0) << c.what;
      break;
    }
  }
  EXPECT_EQ(r, c.result) << c.what;
  EXPECT_STREQ(msg_, c.message) << c.what;
}

// The stored records carry no index terms yet, so no key finds them.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowFailures,
    ::testing::Values(ReadCase{"row beyond the records", kRowById, 3, "", -1, "T record 3 out of range or deleted."},
                      ReadCase{"row of a negative id", kRowById, -1, "", -1, "T record -1 out of range or deleted."},
                      ReadCase{"row of a missing key", kRowByKey, 0, "7", -1, "T primary key '7' not found."},
                      ReadCase{"a text naming the table stays as it is", kRowByKey, 0, "T", -1,
                               "value 'T' not valid at field 'id'."},
                      ReadCase{"record of a missing key, not prefixed", kRecordByKey, 0, "1", -1,
                               "primary key '1' not found."},
                      ReadCase{"field of an unknown name, not prefixed", kField, 0, "nothing", -1,
                               "unknown field name 'nothing'."},
                      ReadCase{"meta values of a text field", kMeta, 0, "body", -1, "T field 'body' not meta-typed."},
                      ReadCase{"column past the binding", kColumn, 4, "", -1,
                               "field position 4 out of range (0..3)."},
                      ReadCase{"delete of a missing key", kDeleteByKey, 1, "9", -1, "T primary key '9' not found."},
                      ReadCase{"undelete of no record restores none", kUndelete, 0, "", 0, ""},
                      ReadCase{"undelete of a live record restores none", kUndelete, 1, "", 0, ""}),
    [](const ::testing::TestParamInfo<ReadCase>& i) { return "case" + std::to_string(i.index); });

}  // namespace
