// Record I/O by rowid: rowids from a ROWID field and their limits, the
// trash box and live records a store may not take, the record limit of the
// locked store, merges, meta values written with every record and read
// back, the CLOB lock's wait, and the single-field and key-post reads.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftbl1.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-kcond.h"
#include "src-ts/ts-trec1.h"
#include "src-ts/ts-trio.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"
#include "tests/src-ts/ts-trec_fixture.h"

namespace {

// Tries the storage calls on small tables, one behaviour to a test. make() has to come first: it
// opens the table and builds the image that store() fills and writes, while field() reads through
// an image of its own so that it does not lean on what store() left behind. Rowids are then
// trashed, wiped or left unused, and the calls tried on them. Outcomes are told by return code and
// message: 0 for done, a negative code for refused with the reason in msg_, and 1 where a rowid
// lies beyond the records or the record limit is reached.
class RecordIo : public TableFiles {
 protected:
  void TearDown() override {
    image_.reset();
    TableFiles::TearDown();
  }
  void make(const char* name, const std::vector<FieldDef>& fields) {
    ASSERT_EQ(define(name, fields), 0) << msg_;
    ASSERT_EQ(open_table(name), 0) << msg_;
    image_.reset(new Image(schema(), codec_.get()));
  }
  C_RECORD_IMAGE* img() { return image_->get(); }
  // Sets every field's value (in field order) and stores the record.
  int store(const std::vector<std::string>& v, int32_t* rowid, int32_t max = 0) {
    std::vector<const char*> p;
    std::vector<int32_t> n;
    for (const std::string& s : v) p.push_back(s.data()), n.push_back((int32_t)s.size());
    // EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void. The
    // code of the store itself goes back to the test, which may want a refusal.
    EXPECT_EQ(trec_set_insert_values(img(), msg_, p.data(), n.data(), 1, 1), 0) << msg_;
    return trio_store_record_locked(session_, table_, img(), max, rowid);
  }
  std::string field(int32_t rowid, int f) {
    Image i(schema(), codec_.get());
    const char* v = nullptr;
    int32_t n = 0;
    EXPECT_EQ(trio_read_field_value(session_, table_, i.get(), f, rowid, &v, &n), 0) << msg_;
    return v ? std::string(v, (size_t)n) : "<none>";
  }
  void trash(int32_t rowid) { ASSERT_EQ(tbox_put(sfile_get_trash_box(table_), session_, rowid), 0) << msg_; }

  ZipCodec codec_;
  std::unique_ptr<Image> image_;
};

TEST_F(RecordIo, RowidFieldNamesTheRowidWithinItsLimits) {
  make("r", {{"id", "INT32 UNIQUE ROWID"}, {"name", "STRING"}});
  int32_t rowid = -1;
  ASSERT_EQ(store({"7", "seven"}, &rowid), 0) << msg_;
  EXPECT_EQ(rowid, 7);
  EXPECT_EQ(field(7, 1), "seven");
  // The first id is 2^30, one above the highest rowid; the second belongs to a live record and is
  // refused as a duplicate key.
  struct {
    const char* id;
    const char* message;
  } refused[] = {
      {"1073741824", "rowid 1073741824 too big (max 1073741823)."},
      {"7", "unique key '7' duplicated."},
  };
  for (auto& c : refused) {
    EXPECT_EQ(store({c.id, "x"}, &rowid), -1) << c.id;
    EXPECT_STREQ(msg_, c.message);
  }
  // The limit is inclusive, and rowids need not be consecutive: the record stored before this one
  // is 7.
  ASSERT_EQ(store({"1073741823", "last"}, &rowid), 0) << msg_;
  EXPECT_EQ(rowid, 1073741823);
  // A trashed rowid stays the trash box's until it is emptied: a record
  // stored there would be wiped with it.
  trash(7);
  // The same id gave the duplicate message while its record was live; now the trash box is the
  // reason given, and the refused store leaves the old text readable.
  EXPECT_EQ(store({"7", "again"}, &rowid), -1);
  EXPECT_STREQ(msg_, "rowid 7 in the trash box (cannot store).");
  EXPECT_EQ(field(7, 1), "seven");
  // Emptying takes two steps: the record's content is wiped, then its rowid is taken out of the
  // trash box. After both, 7 can be stored again.
  ASSERT_EQ(WipeOutACLOB(table_, session_, 7), 0) << msg_;
  ASSERT_EQ(tbox_remove(sfile_get_trash_box(table_), session_, 7), 0) << msg_;
  ASSERT_EQ(store({"7", "again"}, &rowid), 0) << msg_;
  EXPECT_EQ(field(7, 1), "again");
}

TEST_F(RecordIo, LockedStoreKeepsTheRecordLimitAndMergesKeepUnboundFields) {
  make("t", {{"name", "STRING"}, {"n", "INT32 META NULL"}, {"body", "TEXT"}});
  int32_t rowid = -1;
  for (int i = 0; i < 10; i++) ASSERT_EQ(store({"r" + std::to_string(i), "", "text"}, &rowid, 10), 0) << msg_;
  // The tenth store found nine records and passed; this one finds ten, gets 1 rather than an
  // error, and uses up no rowid, as the count below shows.
  EXPECT_EQ(store({"eleven", "1", "x"}, &rowid, 10), 1);
  int32_t rows = 0;
  ASSERT_EQ(sfile_rowid_count(table_, session_, &rows), 0) << msg_;
  EXPECT_EQ(rows, 10);

  // A null META value stores the type's default.
  uint8_t got[4] = {9, 9, 9, 9};
  int32_t bytes = 0, width = 0;
  // Field 1, record 3: this call takes the field before the rowid, as trio_read_field_value does,
  // while trio_read_stored_field and trio_read_stored_length take the rowid first.
  ASSERT_EQ(trio_read_meta_values(session_, table_, 1, 3, got, 4, &bytes, &width), 0) << msg_;
  EXPECT_EQ(width, 4);
  // The buffer began with nines, so the zeros here were written by the read.
  EXPECT_EQ(got[0] | got[1] | got[2] | got[3], 0);

  Image fresh(schema(), codec_.get());
  const char* names[] = {"n"};
  ASSERT_EQ(trec_bind_fields(fresh.get(), msg_, names, 1), 0) << msg_;
  const char* v[] = {"42"};
  int32_t n[] = {2};
  ASSERT_EQ(trec_set_update_values(fresh.get(), msg_, v, n, 1, 1), 0) << msg_;
  Image old(schema(), codec_.get());
  ASSERT_EQ(trio_update_record(session_, table_, old.get(), fresh.get(), 3), 0) << msg_;
  EXPECT_EQ(field(3, 0), "r3");
  EXPECT_EQ(field(3, 1), "42");
  EXPECT_EQ(field(3, 2), "text");
  char text[FVAL_TEXT_SIZE];
  // The field is declared as n, so N shows that names are looked up without regard to case.
  ASSERT_EQ(trio_read_meta_field_data(session_, table_, "N", 3, 1, got, 4, &bytes, &width), 0) << msg_;
  ASSERT_EQ(trio_print_meta_value(session_, table_, "n", got, text), 0) << msg_;
  EXPECT_STREQ(text, "42");
  EXPECT_EQ(trio_update_record(session_, table_, old.get(), fresh.get(), -1), -1);
  EXPECT_STREQ(msg_, "invalid rowid value -1.");
  trash(4);
  EXPECT_EQ(trio_update_record(session_, table_, old.get(), fresh.get(), 4), -1);

  EXPECT_EQ(trio_read_meta_field_data(session_, table_, "body", 0, 1, got, 4, &bytes, &width), -1);
  EXPECT_STREQ(msg_, "field 'body' not meta-typed.");
}

TEST_F(RecordIo, StoresFollowTheLoadedMetaArrayAndItsStatistics) {
  make("m", {{"n", "INT16 META"}, {"s", "STRING"}});
  int32_t rowid = -1;
  // Stored before the array is loaded, so the array starts with one value and the 39 stores that
  // follow have to be added to it.
  ASSERT_EQ(store({"5", "abc"}, &rowid), 0) << msg_;
  void* values = nullptr;
  ASSERT_EQ(ftbl_get_meta_field_array(session_, table_, 0, &values), 0) << msg_;
  ASSERT_NE(values, nullptr);
  for (int i = 1; i < 40; i++) ASSERT_EQ(store({std::to_string(i * 100), "abcdef"}, &rowid), 0) << msg_;
  C_META_ARRAY* a = schema()->meta_arrays[0];
  // Held while g is read and dropped afterwards; g must not be used past the drop.
  const T_META_VALUES* g = meta_array_hold(a);
  ASSERT_EQ(g->count.load(), 40);
  uint16_t v = 0;
  // INT16 values lie two bytes apart, so record 39 starts at byte 78; its value is 39 * 100.
  memcpy(&v, g->values + 2 * 39, 2);
  EXPECT_EQ(v, 3900);
  meta_array_drop(a);
  // The first array handed out still holds what it held.
  memcpy(&v, values, 2);
  EXPECT_EQ(v, 5);
  int32_t mx = 0, mn = 0;
  uint32_t xs = 1, ns = 1;
  double avg = 0;
  ASSERT_EQ(fstat_get(session_, table_, 1, &mx, &xs, &mn, &ns, &avg), 0) << msg_;
  EXPECT_EQ(mx, 6);
  EXPECT_EQ(mn, 3);
}

// A replace that does not know the old lengths still widens the bounds: a
// value grown past the largest length would otherwise outrun it.
TEST_F(RecordIo, AReplaceWithoutOldLengthsWidensTheStatistics) {
  make("g", {{"s", "STRING"}, {"t", "TEXT"}});
  int32_t rowid = -1;
  ASSERT_EQ(store({"a", "abc"}, &rowid), 0) << msg_;
  const std::vector<std::string> longer = {"a", std::string(5000, 'x')};
  std::vector<const char*> p;
  std::vector<int32_t> n;
  for (const std::string& v : longer) p.push_back(v.data()), n.push_back((int32_t)v.size());
  ASSERT_EQ(trec_set_insert_values(img(), msg_, p.data(), n.data(), 1, 1), 0) << msg_;
  // nullptr stands for unknown old lengths. Field 1 grows from 3 bytes to 5000, well past the
  // largest length recorded so far.
  ASSERT_EQ(trio_replace_record_locked(session_, table_, rowid, img(), nullptr), 0) << msg_;
  int32_t stored = 0;
  ASSERT_EQ(trio_read_stored_length(session_, table_, img(), rowid, 1, &stored), 0) << msg_;
  int32_t mx = 0, mn = 0;
  uint32_t xs = 1, ns = 1;
  double avg = 0;
  ASSERT_EQ(fstat_get(session_, table_, 1, &mx, &xs, &mn, &ns, &avg), 0) << msg_;
  // At least, not equal: the bound may lie above the longest value but must not fall below it.
  EXPECT_GE(mx, stored);
  EXPECT_EQ(xs, 0u);
}

// A value read with no room for the value is refused: only the length read
// asks for the length alone.
TEST_F(RecordIo, AFieldReadWithoutRoomForTheValueIsRefused) {
  make("n", {{"s", "STRING"}, {"t", "TEXT"}});
  int32_t rowid = -1;
  ASSERT_EQ(store({"a", "some text"}, &rowid), 0) << msg_;
  Image i(schema(), codec_.get());
  int32_t n = -1;
  int lang = 0, cs = 0;
  using Read = int (*)(int, C_STORAGE_FILE*, C_RECORD_IMAGE*, int32_t, int, const char**, int32_t*, int*, int*);
  const struct {
    const char* what;
    Read read;
  } readers[] = {{"stored", trio_read_stored_field}, {"kept", trio_read_kept_field}};
  for (const auto& r : readers) {
    msg_[0] = 0;
    EXPECT_EQ(r.read(session_, table_, i.get(), rowid, 1, nullptr, &n, &lang, &cs), -1) << r.what;
    EXPECT_EQ(std::string(msg_), "no room for the value of field 1 of record " + std::to_string(rowid) + ".") << r.what;
    EXPECT_EQ(n, -1) << r.what;
  }
  ASSERT_EQ(trio_read_stored_length(session_, table_, i.get(), rowid, 1, &n), 0) << msg_;
  EXPECT_EQ(n, 9);
}

TEST_F(RecordIo, ReadersWaitForWritersAtMostTheClobWait) {
  make("c", {{"s", "STRING"}});
  int32_t rowid = -1;
  ASSERT_EQ(store({"x"}, &rowid), 0) << msg_;
  int saved = ts_conf()->clob_wait_time;
  // A short wait lets the blocked load give up soon; the setting is not this test's own, so it is
  // put back below.
  ts_conf()->clob_wait_time = 1;
  // A writer of another session holds the lock.
  const int32_t other = 999;
  ASSERT_EQ(lockset_acquire(&schema()->clob_lock, other, 1, LOCKSET_NO_LIMIT), 0);
  Image i(schema(), codec_.get());
  EXPECT_LT(trio_load_record(session_, table_, i.get(), 0), 0);
  EXPECT_STREQ(msg_, "clob busy.");
  // The single-field read takes no lock.
  const char* v = nullptr;
  int32_t n = 0;
  int lang = 0, cs = 0;
  ASSERT_EQ(trio_read_stored_field(session_, table_, i.get(), 0, 0, &v, &n, &lang, &cs), 0) << msg_;
  EXPECT_EQ(std::string(v, (size_t)n), "x");
  lockset_release(&schema()->clob_lock, other);
  ts_conf()->clob_wait_time = saved;
  // The same load passes once the lock is released, so the lock alone had stopped it.
  EXPECT_EQ(trio_load_record(session_, table_, i.get(), 0), 0) << msg_;
  // The lock was given back on every path above.
  for (int k = 0; k < LOCKSET_SLOTS; k++) EXPECT_EQ(schema()->clob_lock.m_modes[k], 0) << k;
}

TEST_F(RecordIo, SingleFieldReadsAndKeyPostsByRowidState) {
  make("k", {{"body", "TEXT"}, {"tag", "STRING"}});
  int32_t rowid = -1;
  for (int i = 0; i < 3; i++) ASSERT_EQ(store({"b" + std::to_string(i), "t"}, &rowid), 0) << msg_;
  Image i(schema(), codec_.get());
  const char* v = nullptr;
  int32_t n = 0;
  int lang = 0, cs = 0;
  // The records are 0 to 2, so rowid 3 was never stored: the answer is 1, not an error.
  EXPECT_EQ(trio_read_stored_field(session_, table_, i.get(), 3, 0, &v, &n, &lang, &cs), 1);
  trash(1);
  ASSERT_EQ(trio_read_stored_field(session_, table_, i.get(), 1, 0, &v, &n, &lang, &cs), 0) << msg_;
  EXPECT_EQ(std::string(v, (size_t)n), "b1");
  // Wiped without going through the trash box, which matters for the key posts below.
  ASSERT_EQ(WipeOutACLOB(table_, session_, 2), 0) << msg_;
  EXPECT_EQ(trio_read_stored_field(session_, table_, i.get(), 2, 0, &v, &n, &lang, &cs), -1);
  EXPECT_STREQ(msg_, "record 2 deleted (C8293).");

  // Index entries are posted by hand under one key, for the trashed record 1 and the wiped record
  // 2 as well.
  for (int32_t id = 0; id < 3; id++)
    ASSERT_EQ(ftix_insert_keyword(session_, schema()->index_files[1], FT_STRING, "t", id, nullptr, 0), 0) << msg_;
  C_KEY_CONDITION c;
  kcond_zero(&c);
  ASSERT_EQ(kcond_set_all(&c, msg_), 0) << msg_;
  C_BIT_ARRAY set;
  barr_zero(&set);
  // Field 0 is body, a TEXT field, for which key posts are refused; tag, a STRING, is accepted
  // next.
  EXPECT_EQ(trio_read_key_posts(session_, table_, 0, &c, 0, 100, &set), -1);
  EXPECT_STREQ(msg_, "operation not permitted. field_no=0 (C83153)");
  ASSERT_EQ(trio_read_key_posts(session_, table_, 1, &c, 0, 100, &set), 0) << msg_;
  EXPECT_EQ(barr_test(&set, 0), 1);
  EXPECT_EQ(barr_test(&set, 1), 0);  // trashed
  // Still there although its record is wiped: posts are filtered by the trash box, not by whether
  // the record can be read.
  EXPECT_EQ(barr_test(&set, 2), 1);
  barr_destroy(&set);
  kcond_free(&c);
}

// The stored length of a field from the record's head: plain values of
// every length width (one, two and four bytes, the last spanning pages),
// a null field, a compressed value's stored bytes, and the rowid states of
// the single-field read.
TEST_F(RecordIo, StoredLengthsComeFromTheRecordsHead) {
  make("l", {{"body", "TEXT"}, {"note", "STRING NULL"}, {"doc", "TEXT COMPRESS NULL"}});
  // A run of one letter compresses well, so the stored length must come out below 10000.
  const std::string plain(10000, 'z');
  // One length for each width: 1 fits one byte, 300 needs two, and 70000 is past 65535 and needs
  // four.
  const size_t lengths[] = {1, 300, 70000};
  int32_t rowid = -1;
  for (size_t n : lengths) ASSERT_EQ(store({std::string(n, 'b'), "", plain}, &rowid), 0) << msg_;
  Image i(schema(), codec_.get());
  for (int32_t id = 0; id < 3; id++) {
    int32_t n = -1;
    ASSERT_EQ(trio_read_stored_length(session_, table_, i.get(), id, 0, &n), 0) << msg_;
    EXPECT_EQ(n, (int32_t)lengths[id]) << id;
    ASSERT_EQ(trio_read_stored_length(session_, table_, i.get(), id, 1, &n), 0) << msg_;
    EXPECT_EQ(n, 0) << id;
    ASSERT_EQ(trio_read_stored_length(session_, table_, i.get(), id, 2, &n), 0) << msg_;
    EXPECT_GT(n, 0) << id;
    EXPECT_LT(n, (int32_t)plain.size()) << id;
  }
  int32_t n = -1;
  EXPECT_EQ(trio_read_stored_length(session_, table_, i.get(), 3, 0, &n), 1);
  trash(1);
  ASSERT_EQ(trio_read_stored_length(session_, table_, i.get(), 1, 0, &n), 0) << msg_;
  EXPECT_EQ(n, 300);
  ASSERT_EQ(WipeOutACLOB(table_, session_, 2), 0) << msg_;
  EXPECT_EQ(trio_read_stored_length(session_, table_, i.get(), 2, 0, &n), -1);
  EXPECT_STREQ(msg_, "record 2 deleted (C8293).");
  EXPECT_LT(trio_read_stored_length(session_, table_, i.get(), 0, 9, &n), 0);
  // The value read after a length still reads whole.
  const char* v = nullptr;
  int32_t len = 0;
  int lang = 0, cs = 0;
  // Uses the image that served the length reads, and gets the full 10000 bytes back, not the
  // compressed ones.
  ASSERT_EQ(trio_read_stored_field(session_, table_, i.get(), 0, 2, &v, &len, &lang, &cs), 0) << msg_;
  EXPECT_EQ(std::string(v, (size_t)len), plain);
}

}  // namespace
