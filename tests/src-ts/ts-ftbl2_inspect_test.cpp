// Inspection of a table as a whole: the live record count, rowid
// liveness, the lists of live and trashed records, the dump of the
// records' storage chains (two passes) and the record check, which must
// refuse every damaged stored record.
#include <random>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl2-int.h"
#include "src-ts/ts-tbox.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"
#include "tests/src-ts/ts-trec_fixture.h"

namespace {

class Inspect : public TableFiles {
 protected:
  void SetUp() override {
    TableFiles::SetUp();
    ASSERT_EQ(define("docs", {{"T", "TEXT"},
                              {"S", "STRING NULL"},
                              {"Z1", "TEXT COMPRESS NULL"},
                              {"B", "BLOB NULL"},
                              {"Z2", "TEXT COMPRESS NULL"},
                              {"Z3", "TEXT COMPRESS NULL"},
                              {"U", "TEXT NULL"}}),
              0)
        << msg_;
    ASSERT_EQ(open_table("docs"), 0) << msg_;
  }
  // Stores n small records, rowids 0 .. n - 1.
  void store(int n) {
    Image img(schema(), codec_.get());
    for (int i = 0; i < n; i++) {
      trec_test_encode(img.get(), msg_, {"body " + std::to_string(i), "", "", "", "", "", ""});
      int32_t rowid = -1;
      T_RECORD_ADDR addr;
      ASSERT_EQ(trec_store_new(img.get(), session_, table_, &rowid, &addr), 0) << msg_;
      ASSERT_EQ(rowid, i);
    }
  }
  void trash(int32_t rowid) { ASSERT_EQ(tbox_put(sfile_get_trash_box(table_), session_, rowid), 0) << msg_; }
  // Rowids 0..149 with 3 and 70 trashed and 100 wiped out: 147 live
  // records, more than two batches of a walk of 64.
  void store_with_gaps() {
    store(150);
    trash(3);
    trash(70);
    ASSERT_EQ(WipeOutACLOB(table_, session_, 100), 0) << msg_;
  }
  std::vector<int32_t> all(int skip, int capacity, int* total) {
    std::vector<int32_t> ids(capacity > 0 ? capacity : 1, -7);
    int n = -1;
    EXPECT_EQ(ftbl_select_all(session_, table_, skip, ids.data(), capacity, &n, total), 0) << msg_;
    ids.resize(n < 0 ? 0 : n);
    return ids;
  }
  std::vector<int32_t> trashed(int start, int capacity, int* total) {
    std::vector<int32_t> ids(capacity > 0 ? capacity : 1, -7);
    int n = -1;
    EXPECT_EQ(ftbl_select_trash_box(session_, table_, start, ids.data(), capacity, &n, total), 0) << msg_;
    ids.resize(n < 0 ? 0 : n);
    return ids;
  }
  // The dump in two passes; the length of the first is that of the text.
  std::string dump(int32_t first, int32_t limit) {
    int n = -1;
    EXPECT_EQ(ftbl_format_clob(session_, table_, first, limit, nullptr, 0, &n), 0) << msg_;
    std::vector<char> buf((size_t)n + 1, 'X');
    int m = -1;
    EXPECT_EQ(ftbl_format_clob(session_, table_, first, limit, buf.data(), buf.size(), &m), 0) << msg_;
    EXPECT_EQ(m, n);
    EXPECT_EQ(strlen(buf.data()), (size_t)n);
    return buf.data();
  }
  int check(int32_t* deleted) { return ftbl_check_clobs_with(session_, table_, codec_.get(), deleted); }
  ZipCodec codec_;
};

TEST_F(Inspect, AnEmptyTableHasNothing) {
  int32_t count = -1, deleted = -1;
  ASSERT_EQ(ftbl_get_record_count(session_, table_, &count), 0) << msg_;
  EXPECT_EQ(count, 0);
  int total = -1;
  EXPECT_TRUE(all(0, 10, &total).empty());
  EXPECT_EQ(total, 0);
  EXPECT_TRUE(trashed(0, 10, &total).empty());
  EXPECT_EQ(total, 0);
  EXPECT_EQ(dump(0, 100), "");
  EXPECT_EQ(check(&deleted), 0) << msg_;
  EXPECT_EQ(deleted, 0);
  int flag = -1;
  EXPECT_EQ(ftbl_record_exists(session_, table_, 0, &flag), 0) << msg_;
  EXPECT_EQ(flag, 0);
}

// Rowids 0..5: 1 and 3 trashed, 4 wiped out; live are 0, 2 and 5.
TEST_F(Inspect, CountsAndListsSeeOnlyLiveRecords) {
  store(6);
  trash(3);
  trash(1);
  ASSERT_EQ(WipeOutACLOB(table_, session_, 4), 0) << msg_;
  int32_t count = -1;
  ASSERT_EQ(ftbl_get_record_count(session_, table_, &count), 0) << msg_;
  EXPECT_EQ(count, 3);  // the records stored less those wiped out and trashed
  struct { int32_t rowid; int live; } exists[] = {{0, 1}, {1, 0}, {2, 1}, {4, 0}, {5, 1}, {6, 0}, {1000, 0}};
  for (auto& e : exists) {
    int flag = -1;
    ASSERT_EQ(ftbl_record_exists(session_, table_, e.rowid, &flag), 0) << msg_;
    EXPECT_EQ(flag, e.live) << e.rowid;
  }
  struct { int skip, capacity; std::vector<int32_t> ids; } lists[] = {
      {0, 10, {0, 2, 5}}, {1, 10, {2, 5}}, {2, 1, {5}}, {0, 2, {0, 2}}, {1, 1, {2}},
      {3, 10, {}},        {99, 10, {}},    {0, 0, {}},  {0, -1, {}},
  };
  for (auto& l : lists) {
    int total = -1;
    EXPECT_EQ(all(l.skip, l.capacity, &total), l.ids) << l.skip << " " << l.capacity;
    EXPECT_EQ(total, 3);
  }
  struct { int start, capacity; std::vector<int32_t> ids; } boxes[] = {
      {0, 10, {1, 3}}, {1, 10, {3}}, {0, 1, {1}}, {2, 10, {}}, {50, 10, {}}, {0, 0, {}},
  };
  for (auto& b : boxes) {
    int total = -1;
    EXPECT_EQ(trashed(b.start, b.capacity, &total), b.ids) << b.start << " " << b.capacity;
    EXPECT_EQ(total, 2);
  }
}

// Every live record: into the trash box beside the two there, or for good,
// leaving the trash box as it was.
// A page past the first listing batch (512 rowids): the records before it
// are passed over with the trashed and wiped ones on both sides of the
// batch's end not counted.
TEST_F(Inspect, PagesFarFromTheStartSkipOnlyLiveRecords) {
  store(1100);
  for (int32_t id : {3, 511, 512, 900}) trash(id);
  for (int32_t id : {510, 513, 1099}) ASSERT_EQ(WipeOutACLOB(table_, session_, id), 0) << msg_;
  std::vector<int32_t> live;
  for (int32_t id = 0; id < 1100; id++)
    if (id != 3 && id != 511 && id != 512 && id != 900 && id != 510 && id != 513 && id != 1099) live.push_back(id);
  ASSERT_EQ(live.size(), 1093u);
  for (int skip : {0, 505, 506, 507, 508, 509, 600, 1000, 1090, 1092, 1093}) {
    int total = -1;
    std::vector<int32_t> want(live.begin() + std::min<size_t>(skip, live.size()),
                              live.begin() + std::min<size_t>(skip + 4, live.size()));
    EXPECT_EQ(all(skip, 4, &total), want) << skip;
    EXPECT_EQ(total, 1093);
  }
}

TEST_F(Inspect, DeletingEveryRecordIntoTheTrashBox) {
  store_with_gaps();
  int deleted = -1;
  ASSERT_EQ(ftbl_delete_all_records(session_, table_, 1, &deleted), 0) << msg_;
  EXPECT_EQ(deleted, 147);
  int32_t count = -1;
  ASSERT_EQ(ftbl_get_record_count(session_, table_, &count), 0) << msg_;
  EXPECT_EQ(count, 0);
  int total = -1;
  trashed(0, 1, &total);
  EXPECT_EQ(total, 149);
  // Nothing is left to delete, and the lock was given back.
  ASSERT_EQ(ftbl_delete_all_records(session_, table_, 1, &deleted), 0) << msg_;
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(lockset_acquire(&schema()->clob_lock, session_ + 1, 1, 0), 0);
  lockset_release(&schema()->clob_lock, session_ + 1);
}

TEST_F(Inspect, DeletingEveryRecordForGood) {
  store_with_gaps();
  int deleted = -1;
  ASSERT_EQ(ftbl_delete_all_records(session_, table_, 0, &deleted), 0) << msg_;
  EXPECT_EQ(deleted, 147);
  int32_t count = -1;
  ASSERT_EQ(ftbl_get_record_count(session_, table_, &count), 0) << msg_;
  EXPECT_EQ(count, 0);
  int total = -1;
  EXPECT_EQ(trashed(0, 10, &total), (std::vector<int32_t>{3, 70}));
  EXPECT_EQ(total, 2);
  for (int32_t id : {0, 63, 64, 65, 128, 149}) {
    int flag = -1;
    ASSERT_EQ(ftbl_record_exists(session_, table_, id, &flag), 0) << msg_;
    EXPECT_EQ(flag, 0) << id;
  }
}

TEST_F(Inspect, TheCountNeverGoesBelowZero) {
  store(1);
  trash(0);
  trash(5);  // a trashed id that was never stored
  int32_t count = -1;
  ASSERT_EQ(ftbl_get_record_count(session_, table_, &count), 0) << msg_;
  EXPECT_EQ(count, 0);
}

TEST_F(Inspect, TheDumpWritesOneLinePerRowid) {
  store(3);
  trash(1);
  ASSERT_EQ(WipeOutACLOB(table_, session_, 2), 0) << msg_;
  std::string text = dump(0, 100);
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_EQ(lines[0].rfind("0/3: [", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("1/3: [", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("(trashed)"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[0].find("(trashed)"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[2], "2/3: deleted.");
  EXPECT_EQ(dump(1, 1), lines[1] + "\n");
  EXPECT_EQ(dump(3, 10), "");
  EXPECT_EQ(dump(0, 0), "");
  // A short buffer holds the start of the text and its NUL, never more.
  std::vector<char> small(8, 'X');
  small.push_back('Z');
  int n = -1;
  ASSERT_EQ(ftbl_format_clob(session_, table_, 0, 100, small.data(), 8, &n), 0) << msg_;
  EXPECT_EQ(n, (int)text.size());
  EXPECT_EQ(std::string(small.data()), text.substr(0, 7));
  EXPECT_EQ(small[8], 'Z');
}

TEST_F(Inspect, TheRecordCheckCountsDeletedRecordsAndGoesOn) {
  store(4);
  trash(0);
  ASSERT_EQ(WipeOutACLOB(table_, session_, 2), 0) << msg_;
  int32_t deleted = -1;
  ASSERT_EQ(check(&deleted), 0) << msg_;
  EXPECT_EQ(deleted, 1);
}

// Only a rowid's state says a record is gone: a record whose address leads
// to a page the volume does not have fails the check.
TEST_F(Inspect, TheRecordCheckFailsOnARecordThatCannotBeRead) {
  store(3);
  T_RECORD_ADDR far = {5 * 131072 + 7, 0};
  ASSERT_EQ(aclb_write_addr(table_, session_, 1, &far), 0) << msg_;
  int32_t deleted = -1;
  msg_[0] = 0;
  EXPECT_EQ(check(&deleted), -1);
  EXPECT_NE(msg_[0], 0);
}

// A record that is there but does not load fails the check, whatever the
// load's text says: texts that spoke of a deleted or out-of-range record
// once had such a record counted as deleted and the check pass.
std::string g_load_failure;
int failing_load(int session, int32_t rowid) {
  return rowid == 1 ? sy_msg(session_message_buffer(session), "%s", g_load_failure.c_str()) : 0;
}

TEST_F(Inspect, TheRecordCheckGoesByTheRowidsStateNotTheLoadsText) {
  store(3);
  ftbl_check_load_seam = failing_load;
  for (const char* failure :
       {"record 1 out-of-range (C8196).", "record 1 permanently deleted (C8195).", "record 1 deleted (C8293)."}) {
    SCOPED_TRACE(failure);
    g_load_failure = failure;
    int32_t deleted = -1;
    msg_[0] = 0;
    EXPECT_EQ(check(&deleted), -1);
    EXPECT_STREQ(msg_, failure);
  }
  ftbl_check_load_seam = nullptr;
  int32_t deleted = -1;
  EXPECT_EQ(check(&deleted), 0) << msg_;
  EXPECT_EQ(deleted, 0);
}

TEST_F(Inspect, TheRecordCheckNeedsTheClobLock) {
  store(1);
  int saved = ts_conf()->clob_wait_time;
  ts_conf()->clob_wait_time = 0;
  ASSERT_EQ(lockset_acquire(&schema()->clob_lock, session_ + 1, 1, 0), 0);
  int32_t deleted = -1;
  EXPECT_LT(check(&deleted), 0);
  EXPECT_STREQ(msg_, "clob busy.");
  int total = -1, n = -1;
  int32_t ids[4];
  EXPECT_LT(ftbl_select_all(session_, table_, 0, ids, 4, &n, &total), 0);
  EXPECT_STREQ(msg_, "clob busy.");
  lockset_release(&schema()->clob_lock, session_ + 1);
  ts_conf()->clob_wait_time = saved;
  EXPECT_EQ(check(&deleted), 0) << msg_;
}

// The stored record's structural bytes changed one at a time (the same
// positions as the decoder's corruption test): the record check refuses
// each damaged record with the decoder's or the expansion's message, and
// never reads outside the record.
TEST_F(Inspect, TheRecordCheckRefusesEveryDamagedRecord) {
  std::mt19937 rng(20261216);
  std::vector<std::vector<std::string>> records = corrupt_records();
  int flips = 0;
  for (int round = 0; flips < 200; round++) {
    const std::vector<std::string>& rec = records[round % records.size()];
    Image img(schema(), codec_.get());
    std::vector<uint8_t> good = trec_test_encode(img.get(), msg_, rec);
    std::vector<int> where = trec_test_structural_bytes(img.get(), rec, good);
    int32_t rowid = -1, stored = -1;
    ASSERT_EQ(aclb_insert(table_, session_, good.data(), (int)good.size(), nullptr, &rowid, &stored), 0) << msg_;
    int32_t deleted = -1;
    ASSERT_EQ(check(&deleted), 0) << msg_;  // the good record passes
    for (int k = 0; k < 10 && flips < 200; k++, flips++) {
      int pos = where[rng() % where.size()];
      uint8_t mask = (uint8_t)(1 + rng() % 255);
      SCOPED_TRACE("record " + std::to_string(round % 3) + " byte " + std::to_string(pos) + " ^ " +
                   std::to_string(mask));
      std::vector<uint8_t> bad(good);
      bad[pos] ^= mask;
      ASSERT_EQ(aclb_update(table_, session_, rowid, bad.data(), (int)bad.size(), nullptr), 0) << msg_;
      msg_[0] = 0;
      EXPECT_EQ(check(&deleted), -1);
      EXPECT_TRUE(strstr(msg_, "record format error") != nullptr || strstr(msg_, "unzip error") != nullptr) << msg_;
    }
    // Out of the way of the next round's record.
    ASSERT_EQ(WipeOutACLOB(table_, session_, rowid), 0) << msg_;
  }
}

}  // namespace
