#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sys/sy-lost-writes.h"
#include "tests/src-ts/ts-logset_test-util.h"
#include "tests/src-ts/ts-vtx_fixture.h"

namespace {

class VolumeTx : public VolumeTxStore {
 protected:
  void SetUp() override {
    VolumeTxStore::SetUp();
    commit_pages(40);
  }
  void flush() { ASSERT_EQ(bcache_sync_volume(&w_->bcache, session_, disk_.volume_id), 0) << msg_; }
  int on_disk(int page_id) { return raw_page(page_id)[100]; }
  int state() {
    int s = 0;
    EXPECT_EQ(voltx_state(&tx_, msg_, &s), 0) << msg_;
    return s;
  }
  int age_of(int page_id) {
    T_SEGMENT_MAP* m = agefiles_alloc_map();
    int32_t a = -1;
    EXPECT_EQ(agefiles_read_age(msg_, &tx_.ages, m, page_id, &a), 0) << msg_;
    agefiles_free_map(m);
    return a;
  }
  // Whether the undo log holds a record of the page.
  bool logged(int page_id) {
    std::vector<char> text(1 << 20);
    EXPECT_GT(voltx_format_log_file(&tx_, msg_, 0, 0, text.data(), (int)text.size()), 0) << msg_;
    char rec[64];
    snprintf(rec, sizeof rec, "] %06d ", page_id);
    return std::string(text.data()).find(rec) != std::string::npos;
  }
  // The page's allocation bit as the segment file holds it.
  bool free_on_disk(int page_id) {
    std::vector<uint8_t> b = raw_page(disk_bitmap_page_of(page_id));
    return disk_bitmap_says_free(b.data(), page_id);
  }
  int take_page() {
    int p = -1;
    EXPECT_EQ(disk_alloc_page(&disk_, session_, 3, -1, &p), 0) << msg_;
    return p;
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
};

TEST_F(VolumeTx, UnfinishedTransactionIsRolledBackToTheBeforeImages) {
  begin();
  EXPECT_EQ(state(), VTX_STATE_UNFINISHED);
  for (int i = 0; i < 10; i++) put(pages_[i], 7);
  flush();
  for (int i = 0; i < 10; i++) ASSERT_EQ(on_disk(pages_[i]), 7);
  crash_and_reopen();
  EXPECT_EQ(state(), VTX_STATE_UNFINISHED);
  EXPECT_EQ(voltx_start_logging(&tx_, session_, disk_last_page_id(&disk_), 0), -1);
  EXPECT_STREQ(msg_, "cannot make a change to an inconsistent volume.");
  EXPECT_EQ(tx_.logging, 0);
  int n = -1;
  ASSERT_EQ(voltx_rollback(&tx_, session_, &n), 0) << msg_;
  EXPECT_EQ(n, 10);
  for (int i = 0; i < 40; i++) EXPECT_EQ(on_disk(pages_[i]), 1) << i;
  EXPECT_EQ(state(), VTX_STATE_CONSISTENT);
  begin();  // writable again
  commit();
}

TEST_F(VolumeTx, PageWrittenManyTimesKeepsItsFirstBeforeImage) {
  begin();
  for (int round = 2; round < 5; round++) {
    for (int p : pages_) put(p, round);
    flush();
  }
  EXPECT_EQ(tx_.undo_count, 40);
  int n = 0;
  ASSERT_EQ(voltx_undo(&tx_, session_, &n), 0) << msg_;
  EXPECT_EQ(n, 40);
  for (int p : pages_) EXPECT_EQ(on_disk(p), 1);
}

// A page that was free at begin holds nothing that a rollback must bring
// back: it takes no before-image, the rollback restores the bitmap that
// counts it free, and a commit still gives it the new age.
TEST_F(VolumeTx, PageFreeAtBeginTakesNoBeforeImage) {
  begin();
  int p = take_page();
  ASSERT_TRUE(p > pages_.back() && p <= disk_last_page_id(&disk_)) << p;  // inside the volume as it began
  put(p, 9);
  put(pages_[0], 7);
  flush();
  EXPECT_FALSE(logged(p));
  EXPECT_TRUE(logged(pages_[0]));
  EXPECT_TRUE(logged(disk_bitmap_page_of(p)));
  EXPECT_FALSE(free_on_disk(p));
  crash_and_reopen();
  int n = 0;
  ASSERT_EQ(voltx_rollback(&tx_, session_, &n), 0) << msg_;
  EXPECT_TRUE(free_on_disk(p));
  for (int q : pages_) EXPECT_EQ(on_disk(q), 1) << q;

  int32_t a0 = volume_age();
  begin();
  int again = take_page();
  EXPECT_EQ(again, p);
  put(again, 4);
  commit();
  EXPECT_EQ(age_of(again), a0 + 1);
  EXPECT_FALSE(free_on_disk(again));
}

// A page that held a record at begin keeps its before-image however the
// transaction came to write it: freed and taken again, it is the same page.
TEST_F(VolumeTx, PageFreedAndTakenAgainInOneTransactionKeepsItsBeforeImage) {
  begin();
  ASSERT_EQ(disk_free_page(&disk_, session_, 3, pages_[5]), 0) << msg_;
  int p = take_page();
  ASSERT_EQ(p, pages_[5]);
  put(p, 9);
  flush();
  EXPECT_TRUE(logged(p));
  crash_and_reopen();
  int n = 0;
  ASSERT_EQ(voltx_rollback(&tx_, session_, &n), 0) << msg_;
  EXPECT_EQ(on_disk(pages_[5]), 1);
  EXPECT_FALSE(free_on_disk(pages_[5]));
}

TEST_F(VolumeTx, StaleRecordsOfALongerEarlierTransactionAreNotApplied) {
  begin();
  for (int p : pages_) put(p, 5);
  commit();  // 40 records stay in the reused undo file
  begin();
  put(pages_[0], 6);
  flush();
  EXPECT_GE(vtx_size(log_dir_ + "/ts00000.puf"), 28 + 40 * 4108);
  crash_and_reopen();
  int n = 0;
  ASSERT_EQ(voltx_rollback(&tx_, session_, &n), 0) << msg_;
  EXPECT_EQ(n, 1);
  for (int p : pages_) EXPECT_EQ(on_disk(p), 5);
}

TEST_F(VolumeTx, ABeforeImageTornByAPowerCutBeforeItsForceIsNotApplied) {
  begin();
  for (int p : pages_) put(p, 5);
  commit();  // the reused undo file holds older records, images of 1
  begin();
  put(pages_[0], 6);
  flush();  // record 0 forced, then page 0 written
  std::string undo = log_dir_ + "/ts00000.puf";
  std::string forced = vtx_read_file(undo);
  // Record 1 appended as a write-back of page 1 would; the process dies
  // before the force, so page 1 itself never reaches its file.
  ASSERT_EQ(voltx_save_undo(&tx_, session_, pages_[1]), 0) << msg_;
  std::string written = vtx_read_file(undo);
  crash_and_reopen();
  // The power cut: of record 1 (bytes 4136 .. 8243), the system had written
  // back the block holding its stamp (8192 ..) but not the block before it,
  // which holds most of its image and still reads as at the force.
  ASSERT_EQ(written.size(), forced.size());
  std::string cut = written;
  cut.replace(4096, 4096, forced, 4096, 4096);
  vtx_write_file(undo, cut);
  int n = 0;
  ASSERT_EQ(voltx_rollback(&tx_, session_, &n), 0) << msg_;
  EXPECT_EQ(n, 1);
  for (int p : pages_) EXPECT_EQ(on_disk(p), 5) << p;
  std::vector<uint8_t> page1 = raw_page(pages_[1]);
  EXPECT_EQ(std::count(page1.begin(), page1.begin() + 4092, 5), 4092);  // every byte as committed
}

TEST_F(VolumeTx, SpaceAnUndoneTransactionAddedIsFreeEvenAfterAPowerCut) {
  int extents_before = disk_segment_extents(&disk_, 1);
  begin();
  for (int i = 0; i < 300; i++) {
    int p = -1;
    ASSERT_EQ(disk_alloc_page(&disk_, session_, 3, -1, &p), 0) << msg_;
    put(p, 4);
  }
  flush();
  int extents = disk_segment_extents(&disk_, 1);
  ASSERT_GT(extents, extents_before);
  crash_and_reopen();
  std::string journal = dir_ + "/writes.journal";
  ASSERT_EQ(sy_lost_writes_start(msg_, journal.c_str()), 0) << msg_;
  int n = 0;
  int r = voltx_rollback(&tx_, session_, &n);
  sy_lost_writes_stop();
  ASSERT_EQ(r, 0) << msg_;
  // The power cut right after the recovery: what it did not force is gone.
  T_LOST_WRITES_RESULT lw;
  ASSERT_EQ(sy_lost_writes_drop(msg_, journal.c_str(), SY_LOST_ALL, 0, &lw), 0) << msg_;
  crash_and_reopen();
  int stored = -1, first = -1, counted = -2;
  ASSERT_EQ(disk_segment_free_entry(&disk_, session_, 1, &stored, &first), 0) << msg_;
  ASSERT_EQ(disk_count_free_extents(&disk_, session_, 1, &counted), 0) << msg_;
  EXPECT_EQ(stored, counted);
  EXPECT_GE(counted, extents - extents_before);
  EXPECT_EQ(lw.blocks_dropped, 0);
}

TEST_F(VolumeTx, CommitAgesExactlyTheTouchedPagesAndEmptyCommitKeepsTheAge) {
  int32_t a0 = volume_age();
  begin();
  commit();
  EXPECT_EQ(volume_age(), a0);
  EXPECT_NE(log_text().find("TR" + std::to_string(a0) + " ended"), std::string::npos);
  EXPECT_NE(log_text().find("age=" + std::to_string(a0) + " committed=(0,0.00MB)"), std::string::npos);

  begin();
  put(pages_[3], 9);
  put(pages_[7], 9);
  commit();
  EXPECT_EQ(volume_age(), a0 + 1);
  EXPECT_EQ(age_of(pages_[3]), a0 + 1);
  EXPECT_EQ(age_of(pages_[7]), a0 + 1);
  EXPECT_EQ(age_of(0), a0 + 1);  // the header holds the age
  EXPECT_LT(age_of(pages_[4]), a0 + 1);
  EXPECT_EQ(state(), VTX_STATE_CONSISTENT);
}

TEST_F(VolumeTx, UndoThenRedoThenUndoAgain) {
  begin();
  put(pages_[1], 8);
  flush();
  int n = 0;
  ASSERT_EQ(voltx_undo(&tx_, session_, &n), 0) << msg_;
  EXPECT_EQ(on_disk(pages_[1]), 1);
  EXPECT_EQ(state(), VTX_STATE_UNDONE);
  EXPECT_EQ(voltx_undo(&tx_, session_, &n), 1);  // nothing to undo
  ASSERT_EQ(voltx_redo(&tx_, session_), 0) << msg_;
  EXPECT_EQ(on_disk(pages_[1]), 8);
  EXPECT_EQ(state(), VTX_STATE_UNFINISHED);
  ASSERT_EQ(voltx_undo(&tx_, session_, &n), 0) << msg_;
  EXPECT_EQ(on_disk(pages_[1]), 1);
  EXPECT_EQ(voltx_redo(&tx_, session_), 0);  // the kept redo log still holds page 1's image
  EXPECT_EQ(on_disk(pages_[1]), 8);
}

TEST_F(VolumeTx, FailedBeginLeavesTheVolumeNotLogging) {
  std::string redo = log_dir_ + "/ts00000.prf";
  ASSERT_EQ(unlink(redo.c_str()), 0);
  ASSERT_EQ(mkdir(redo.c_str(), 0700), 0);  // cannot be opened for writing
  EXPECT_EQ(voltx_start_logging(&tx_, session_, disk_last_page_id(&disk_), 0), -1);
  EXPECT_EQ(tx_.logging, 0);
  // Writes outside a transaction take no undo record.
  int before = tx_.undo_count;
  put(pages_[0], 3);
  flush();
  EXPECT_EQ(tx_.undo_count, before);
}

TEST_F(VolumeTx, RollbackAfterAFailedCommitEndsLogging) {
  begin();
  put(pages_[2], 4);
  flush();
  int n = 0;
  ASSERT_EQ(voltx_rollback(&tx_, session_, &n), 0) << msg_;
  EXPECT_EQ(tx_.logging, 0);
  EXPECT_EQ(on_disk(pages_[2]), 1);
  int count = tx_.undo_count;
  put(pages_[2], 5);
  flush();
  EXPECT_EQ(tx_.undo_count, count);  // no record with the old transaction's stamp
}

TEST_F(VolumeTx, LogFileListingShowsHeaderAndEveryRecord) {
  begin();
  put(pages_[5], 6);
  flush();
  char text[65536];
  int n = voltx_format_log_file(&tx_, msg_, 0, 0, text, sizeof text);
  ASSERT_GT(n, 0) << msg_;
  std::string t = text;
  EXPECT_EQ(t.find("Log File = [" + log_dir_ + "/ts00000.puf]\nPrev Seg Count = 2\n"), 0u) << t;
  char rec[64];
  snprintf(rec, sizeof rec, "[1,%05d] %06d ", pages_[5] & 0x1FFFF, pages_[5]);
  EXPECT_NE(t.find(rec), std::string::npos) << t;
  EXPECT_NE(t.find(" 0.\n"), std::string::npos);
  EXPECT_EQ(voltx_format_log_file(&tx_, msg_, 0, 0, nullptr, 0), n);  // counting only
  EXPECT_EQ(voltx_format_log_file(&tx_, msg_, 1, 3, nullptr, 0), -1);
  EXPECT_STREQ(msg_, "redo file 3 not exists.");
}

}  // namespace
