// Damaged transaction logs: a volume killed in a transaction leaves an undo
// log that recovery writes back over the volume, and an undo in process
// leaves a redo log that a redo writes back. A changed bit of a log's
// header or of a record, or a log cut short of the records its header says
// were forced, must stop the undo or redo with a text naming the log file
// (and the record's offset) before any page is written, and leave the
// volume unfinished; never apply a changed record or report success with
// records missing. A torn record past the last forced one is the ordinary
// end of the log, and logs of the first version (no checks) are recovered
// as they were.
//
// Each trial changes the log file in place and puts it back, and the undo
// or redo reads the log before it writes anything, so that thousands of
// trials cost well under a second. Every bit of the headers and of the
// first record's page id, check and stamp is flipped; of its page image one
// bit of every seventh byte, each bit place in turn (the check's
// polynomial catches any single changed bit wherever it lies, so the other
// bytes find nothing new).
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "src-ts/ts-vtx-log.h"
#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-logset_test-util.h"
#include "tests/src-ts/ts-vtx_fixture.h"

namespace {

const int kPages = 6, kChanged = 4;

class DamagedLog : public VolumeTxStore {
 protected:
  void SetUp() override {
    VolumeTxStore::SetUp();
    commit_pages(kPages);
    undo_path_ = log_dir_ + "/ts00000.puf";
    redo_path_ = log_dir_ + "/ts00000.prf";
  }
  void flush() { ASSERT_EQ(bcache_sync_volume(&w_->bcache, session_, disk_.volume_id), 0) << msg_; }
  int on_disk(int page_id) { return raw_page(page_id)[100]; }
  int state() {
    int s = 0;
    EXPECT_EQ(voltx_state(&tx_, msg_, &s), 0) << msg_;
    return s;
  }
  // A transaction that changed the first pages to 7 and wrote them to disk.
  void write_pages() {
    begin();
    for (int i = 0; i < kChanged; i++) put(pages_[i], 7);
    flush();
  }
  // A process that died: its transaction state and cache are gone.
  void crash_and_reopen() {
    voltx_finalize(&tx_);
    bcache_invalidate(&w_->bcache, disk_.volume_id);
    disk_close(&disk_);
    disk_open_ = false;
    open_disk();
    ASSERT_EQ(voltx_init(msg_, &tx_, disk_.volume_id, &disk_, logs_, 1, 64, 1), 0) << msg_;
  }
  // The page ids the log's records name (version 2), and what the segment
  // file holds at each: an undo or redo that fails must leave them so.
  std::vector<int32_t> logged_pages(const std::string& log) {
    std::vector<int32_t> ids;
    uint32_t forced = sy_get_le32(log.data() + 32);
    for (uint32_t k = 0; k < forced; k++)
      ids.push_back((int32_t)sy_get_le32(log.data() + VTX2_HEADER_SIZE + k * VTX2_RECORD_SIZE + VTX_PAGE_SIZE));
    return ids;
  }
  std::vector<std::vector<uint8_t>> images(const std::vector<int32_t>& ids) {
    std::vector<std::vector<uint8_t>> out;
    for (int32_t p : ids) out.push_back(raw_page(p));
    return out;
  }
  void put_byte(const std::string& path, int64_t at, uint8_t b) {
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, &b, 1, at), 1);
    close(fd);
  }

  // Runs op (an undo or redo expected to fail) for each change of the
  // log's bytes that change() makes and undoes: every one must fail with a
  // text naming the log, and no page of the log may have changed.
  struct Trial {
    int64_t at;
    uint8_t mask;
  };
  void expect_every_flip_caught(const std::string& path, const std::vector<Trial>& trials,
                                const std::function<int()>& op, int want_state) {
    const std::string log = vtx_read_file(path);
    const std::vector<int32_t> ids = logged_pages(log);
    ASSERT_FALSE(ids.empty());
    const auto before = images(ids);
    const std::string name = path.substr(path.rfind('/') + 1);
    int n = 0;
    for (const Trial& t : trials) {
      SCOPED_TRACE("byte " + std::to_string(t.at) + " mask " + std::to_string(t.mask));
      const uint8_t old = (uint8_t)log[(size_t)t.at];
      put_byte(path, t.at, (uint8_t)(old ^ t.mask));
      msg_[0] = 0;
      int rc = op();
      put_byte(path, t.at, old);
      ASSERT_EQ(rc, -1) << "a damaged log was applied";
      ASSERT_NE(std::string(msg_).find(name), std::string::npos) << msg_;
      // Reading the pages back is the costly part: every few trials.
      if (++n % 97 == 0) {
        ASSERT_EQ(images(ids), before);
      }
    }
    EXPECT_EQ(images(ids), before);
    EXPECT_EQ(state(), want_state);
  }
  // Every bit of the header and of the first record's page id, check and
  // stamp; one bit of every seventh byte of its image.
  static std::vector<Trial> first_record_trials() {
    std::vector<Trial> t;
    for (int64_t at = 0; at < VTX2_HEADER_SIZE; at++)
      for (int b = 0; b < 8; b++) t.push_back({at, (uint8_t)(1 << b)});
    const int64_t r = VTX2_HEADER_SIZE;
    for (int64_t at = VTX_PAGE_SIZE; at < VTX2_RECORD_SIZE; at++)
      for (int b = 0; b < 8; b++) t.push_back({r + at, (uint8_t)(1 << b)});
    for (int64_t at = 0; at < VTX_PAGE_SIZE; at += 7) t.push_back({r + at, (uint8_t)(1 << (at % 8))});
    return t;
  }

  // Cuts the log at every record boundary short of its forced records, at
  // ten offsets inside them and inside the header: each must fail as a
  // flip does; the whole log still works afterwards.
  void expect_every_cut_caught(const std::string& path, const std::function<int()>& op, int want_state) {
    const std::string log = vtx_read_file(path);
    const std::vector<int32_t> ids = logged_pages(log);
    const auto before = images(ids);
    const int64_t forced = (int64_t)ids.size();
    std::vector<int64_t> cuts;
    for (int64_t k = 0; k < forced; k++) cuts.push_back(VTX2_HEADER_SIZE + k * VTX2_RECORD_SIZE);
    std::mt19937 rng(47);
    for (int i = 0; i < 10; i++) cuts.push_back(VTX2_HEADER_SIZE + 1 + (int64_t)(rng() % (forced * VTX2_RECORD_SIZE - 1)));
    cuts.push_back(0);
    cuts.push_back(VTX2_HEADER_SIZE - 1);
    const std::string name = path.substr(path.rfind('/') + 1);
    for (int64_t cut : cuts) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      ASSERT_EQ(truncate(path.c_str(), cut), 0);
      msg_[0] = 0;
      int rc = op();
      vtx_write_file(path, log);
      ASSERT_EQ(rc, -1) << "a log cut short was applied";
      EXPECT_NE(std::string(msg_).find(name), std::string::npos) << msg_;
      ASSERT_EQ(images(ids), before);
    }
    EXPECT_EQ(state(), want_state);
  }

  std::string undo_path_, redo_path_;
};

TEST_F(DamagedLog, EveryChangedBitOfTheUndoLogStopsRecoveryBeforeItWrites) {
  write_pages();
  crash_and_reopen();
  ASSERT_EQ(state(), VTX_STATE_UNFINISHED);
  int n = 0;
  expect_every_flip_caught(
      undo_path_, first_record_trials(), [&] { return voltx_rollback(&tx_, session_, &n); }, VTX_STATE_UNFINISHED);
  // The text says which record.
  const std::string log = vtx_read_file(undo_path_);
  put_byte(undo_path_, VTX2_HEADER_SIZE + 17, (uint8_t)(log[VTX2_HEADER_SIZE + 17] ^ 1));
  EXPECT_EQ(voltx_rollback(&tx_, session_, &n), -1);
  EXPECT_EQ(std::string(msg_), "undo log record 0 at offset 40 of '" + undo_path_ + "' is damaged.");
  vtx_write_file(undo_path_, log);
  // Intact again, it rolls the transaction back.
  ASSERT_EQ(voltx_rollback(&tx_, session_, &n), 0) << msg_;
  EXPECT_GE(n, kChanged);
  for (int p : pages_) EXPECT_EQ(on_disk(p), 1) << p;
  EXPECT_EQ(state(), VTX_STATE_CONSISTENT);
}

TEST_F(DamagedLog, AnUndoLogCutShortOfItsForcedRecordsStopsRecovery) {
  write_pages();
  crash_and_reopen();
  int n = 0;
  expect_every_cut_caught(undo_path_, [&] { return voltx_rollback(&tx_, session_, &n); }, VTX_STATE_UNFINISHED);
  ASSERT_EQ(truncate(undo_path_.c_str(), VTX2_HEADER_SIZE + VTX2_RECORD_SIZE), 0);
  EXPECT_EQ(voltx_rollback(&tx_, session_, &n), -1);
  EXPECT_NE(std::string(msg_).find("at offset 4152 of '" + undo_path_ + "' is missing (the log is cut short)."),
            std::string::npos)
      << msg_;
}

// What lies past the last forced record (a record torn by the crash, a
// stale one) ends the log: the forced records are applied and nothing else.
TEST_F(DamagedLog, ATornRecordPastTheLastForcedOneIsTheEndOfTheLog) {
  write_pages();
  crash_and_reopen();
  std::string log = vtx_read_file(undo_path_);
  const size_t forced = logged_pages(log).size();
  ASSERT_GE(log.size(), VTX2_HEADER_SIZE + forced * VTX2_RECORD_SIZE);
  log.resize(VTX2_HEADER_SIZE + forced * VTX2_RECORD_SIZE);
  // A whole record of this transaction whose seal never went out true (of
  // a page the transaction never wrote, holding 9s), and the first bytes of
  // one more.
  std::string extra(VTX2_RECORD_SIZE, '\0');
  std::vector<uint8_t> nines(VTX_PAGE_SIZE, 9);
  vtx_encode_record_as((uint8_t*)extra.data(), 2, nines.data(), pages_[5],
                       vtx_record_stamp((const uint8_t*)log.data() + VTX2_HEADER_SIZE, 2));
  for (int i = VTX2_RECORD_SIZE - 8; i < VTX2_RECORD_SIZE; i++) extra[(size_t)i] = (char)~extra[(size_t)i];
  vtx_write_file(undo_path_, log + extra + std::string(1000, 'x'));
  int n = 0;
  ASSERT_EQ(voltx_rollback(&tx_, session_, &n), 0) << msg_;
  for (int p : pages_) EXPECT_EQ(on_disk(p), 1) << p;
}

TEST_F(DamagedLog, EveryChangedBitOrCutOfTheRedoLogStopsTheRedo) {
  write_pages();
  int n = 0;
  ASSERT_EQ(voltx_undo(&tx_, session_, &n), 0) << msg_;  // in process: the redo copy is made
  ASSERT_EQ(state(), VTX_STATE_UNDONE);
  for (int i = 0; i < kChanged; i++) ASSERT_EQ(on_disk(pages_[i]), 1);
  auto redo = [&] { return voltx_redo(&tx_, session_); };
  expect_every_flip_caught(redo_path_, first_record_trials(), redo, VTX_STATE_UNDONE);
  expect_every_cut_caught(redo_path_, redo, VTX_STATE_UNDONE);
  ASSERT_EQ(voltx_redo(&tx_, session_), 0) << msg_;
  for (int i = 0; i < kChanged; i++) EXPECT_EQ(on_disk(pages_[i]), 7);
  EXPECT_EQ(state(), VTX_STATE_UNFINISHED);
}

// The first version's logs: 28 header bytes, records without a check.
std::string as_first_version(const std::string& log) {
  T_LOG_FILE_HEADER h;
  EXPECT_EQ(vtx_read_header_bytes((const uint8_t*)log.data(), (int)log.size(), &h), 0);
  EXPECT_EQ(h.version, 2);
  h.version = 1;
  std::string out(VTX_HEADER_SIZE, '\0');
  vtx_encode_header((uint8_t*)out.data(), &h);
  for (int k = 0; k < h.forced; k++) {
    const uint8_t* r = (const uint8_t*)log.data() + VTX2_HEADER_SIZE + (size_t)k * VTX2_RECORD_SIZE;
    std::string rec(VTX_RECORD_SIZE, '\0');
    vtx_encode_record((uint8_t*)rec.data(), r, vtx_record_page(r), vtx_record_stamp(r, 2));
    out += rec;
  }
  return out;
}

TEST_F(DamagedLog, LogsOfTheFirstVersionAreRecoveredAsBefore) {
  write_pages();
  crash_and_reopen();
  const std::string old = as_first_version(vtx_read_file(undo_path_));
  vtx_write_file(undo_path_, old);
  EXPECT_EQ(state(), VTX_STATE_UNFINISHED);
  // Its listing reads the old layout.
  std::vector<char> text(1 << 16);
  ASSERT_GT(voltx_format_log_file(&tx_, msg_, 0, 0, text.data(), (int)text.size()), 0) << msg_;
  char rec[64];
  snprintf(rec, sizeof rec, "] %06d ", pages_[0]);
  EXPECT_NE(std::string(text.data()).find(rec), std::string::npos) << text.data();
  // A status byte that no version writes is a damaged header, not a
  // finished transaction (the first version's logs gained that check).
  put_byte(undo_path_, 3, 0x40);
  int n = 0;
  EXPECT_EQ(voltx_rollback(&tx_, session_, &n), -1);
  EXPECT_EQ(std::string(msg_), "undo log '" + undo_path_ + "' has a damaged header.");
  for (int i = 0; i < kChanged; i++) EXPECT_EQ(on_disk(pages_[i]), 7);
  vtx_write_file(undo_path_, old);
  ASSERT_EQ(voltx_rollback(&tx_, session_, &n), 0) << msg_;
  for (int p : pages_) EXPECT_EQ(on_disk(p), 1) << p;
  // The next transaction writes the current version.
  begin();
  put(pages_[0], 5);
  flush();
  T_LOG_FILE_HEADER h;
  const std::string now = vtx_read_file(undo_path_);
  ASSERT_EQ(vtx_read_header_bytes((const uint8_t*)now.data(), (int)now.size(), &h), 0);
  EXPECT_EQ(h.version, 2);
  EXPECT_GE(h.forced, 1);
  commit();
}

}  // namespace
