// Transactions of volume handles under the volume lock, the volume
// operations on a volume that is not open, and rollback giving back the
// space a transaction added.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "src-ts/ts-vtx-vol.h"
#include "sys/sy-clock.h"
#include "tests/src-ts/ts-logset_test-util.h"
#include "tests/src-ts/ts-volmgr_fixture.h"

namespace {

// Each test drives vol_bot, vol_eot and vol_rbt through handles made by handle(), then compares
// three views of the result: the volume's own state in v->tx, the registry's count from
// volmgr_transaction_count, and the page contents in the cache or on disk. volume_with_pages
// commits its pages holding 1 before the transaction under test begins, so 1 is the value a
// rollback has to bring back. The setup logs on the volume directly, without a handle, and the
// counts the tests read therefore start at zero.
class HandleTx : public OneVolumeRegistry {
 protected:
  void SetUp() override {
    // The setting lives outside the fixture, so it is kept here and put back in TearDown. Tests
    // that need a refusal at once set it to 0 themselves.
    saved_wait_ = ts_conf()->volume_wait_time;
    ts_conf()->volume_wait_time = 5;
    OneVolumeRegistry::SetUp();
  }
  void TearDown() override {
    if (up_) volmgr_finalize(msg_, &m_);
    // Cleared so that a later check of up_ does not finalize m_ a second time.
    up_ = false;
    ts_conf()->volume_wait_time = saved_wait_;
    OneVolumeRegistry::TearDown();
  }
  // An attached, created volume with n committed pages holding 1.
  C_VOLUME* volume_with_pages(int n) {
    C_VOLUME* v = attach();
    // EXPECT and not ASSERT in this helper, because a fatal gtest assertion returns without a
    // value and this function returns a pointer.
    EXPECT_EQ(vol_create(v, session_, 0), 0) << msg_;
    EXPECT_EQ(vol_start_logging(v, session_), 0) << msg_;
    for (int i = 0; i < n; i++) {
      int p = -1;
      EXPECT_EQ(disk_alloc_page(&v->disk, session_, 3, -1, &p), 0) << msg_;
      pages_.push_back(p);
      put(v, p, 1);
    }
    EXPECT_EQ(vol_end_logging(v, session_), 0) << msg_;
    return v;
  }
  C_VOLUME_HANDLE handle(C_VOLUME* v, int mode = 0) {
    // Zeroing the handle leaves transaction_no at 0, the value the tests read as no transaction
    // begun.
    C_VOLUME_HANDLE h{};
    h.volume = v;
    h.volume_id = v->id;
    h.owner_session = session_;
    h.open_mode = mode;
    return h;
  }
  // A failed ASSERT here leaves only flush; the calling test runs on, marked as failed.
  void flush(C_VOLUME* v) { ASSERT_EQ(bcache_sync_volume(&w_->bcache, session_, v->id), 0) << msg_; }

  int saved_wait_ = 5;
};

TEST_F(HandleTx, WriteTransactionHoldsTheLockAndCountsUntilItEnds) {
  C_VOLUME* v = volume_with_pages(4);
  C_VOLUME_HANDLE h = handle(v);
  // The second argument chooses the kind: 1 begins a writer, which starts logging, and 0 a reader,
  // which does not.
  ASSERT_EQ(vol_bot(&h, 1, 0, 0), 0) << msg_;
  EXPECT_EQ(v->tx.logging, 1);
  EXPECT_EQ(v->tx.running.load(), 1);
  EXPECT_EQ(volmgr_transaction_count(&m_), 1);
  EXPECT_NE(h.transaction_no, 0);
  // The test does not flush these pages, so finding 3 on disk afterwards relies on vol_eot having
  // written them out.
  for (int p : pages_) put(v, p, 3);
  ASSERT_EQ(vol_eot(&h), 0) << msg_;
  EXPECT_EQ(v->tx.logging, 0);
  EXPECT_EQ(v->tx.running.load(), 0);
  EXPECT_EQ(volmgr_transaction_count(&m_), 0);
  EXPECT_EQ(h.transaction_no, 0);
  for (int p : pages_) EXPECT_EQ(on_disk(v, p), 3);
}

TEST_F(HandleTx, ReadTransactionStartsNoLogging) {
  C_VOLUME* v = volume_with_pages(1);
  C_VOLUME_HANDLE r1 = handle(v), r2 = handle(v);
  ASSERT_EQ(vol_bot(&r1, 0, 0, 0), 0) << msg_;
  ASSERT_EQ(vol_bot(&r2, 0, 0, 1), 0) << msg_;
  EXPECT_EQ(v->tx.logging, 0);
  EXPECT_EQ(v->tx.running.load(), 2);
  EXPECT_EQ(volmgr_transaction_count(&m_), 2);
  // One reader ends by commit and the other by rollback; both ways have to take the count down,
  // from 2 to 0.
  ASSERT_EQ(vol_eot(&r1), 0) << msg_;
  ASSERT_EQ(vol_rbt(&r2), 0) << msg_;
  EXPECT_EQ(volmgr_transaction_count(&m_), 0);
}

TEST_F(HandleTx, SecondWriterWaitsForTheFirstToEnd) {
  SyClockSpeedScope fast(1000);
  C_VOLUME* v = volume_with_pages(2);
  C_VOLUME_HANDLE a = handle(v), b = handle(v);
  ASSERT_EQ(vol_bot(&a, 1, 0, 0), 0) << msg_;
  std::atomic<int> began{0};
  char tmsg[SY_MSG_SIZE] = "";
  std::thread t([&] {
    int s = -1;
    char m[SY_MSG_SIZE] = "";
    // The thread uses no fatal assertions: on failure it just returns, began stays 0, and the
    // check after the join reports it with tmsg.
    if (new_session_handle(m, &s) < 0) return;
    // The second writer gets a session and a message buffer of its own, so its errors do not mix
    // with those in msg_.
    session_set_message_buffer(s, tmsg);
    b.owner_session = s;
    if (vol_bot(&b, 1, 0, 0) != 0) return;
    began = 1;
    put(v, pages_[1], 9);
    vol_eot(&b);
    // tmsg belongs to the test's stack, so the session lets go of it before it is freed.
    session_set_message_buffer(s, nullptr);
    hnd_free_session(m, s);
  });
  sy_sleep_ms(3000);  // compressed: long enough for the thread to wait
  // A 0 here could also mean that the thread failed early. Only together with the 1 after the join
  // does it show that the second writer waited.
  EXPECT_EQ(began.load(), 0);
  put(v, pages_[0], 8);
  ASSERT_EQ(vol_eot(&a), 0) << msg_;
  t.join();
  EXPECT_EQ(began.load(), 1) << tmsg;
  EXPECT_EQ(on_disk(v, pages_[0]), 8);
  EXPECT_EQ(on_disk(v, pages_[1]), 9);
}

TEST_F(HandleTx, ReaderBesideAWriterIsRefusedWithoutWaitTime) {
  // With no wait time a conflicting begin fails at once instead of waiting for the writer.
  ts_conf()->volume_wait_time = 0;
  C_VOLUME* v = volume_with_pages(1);
  C_VOLUME_HANDLE w = handle(v), r = handle(v);
  ASSERT_EQ(vol_bot(&w, 1, 0, 0), 0) << msg_;
  EXPECT_EQ(vol_bot(&r, 0, 0, 0), -1);
  EXPECT_STREQ(msg_, "volume busy (resources not available 0,0).");
  // Still 1: the refused reader left no count behind.
  EXPECT_EQ(v->tx.running.load(), 1);
  ASSERT_EQ(vol_eot(&w), 0) << msg_;
}

TEST_F(HandleTx, RollbackRestoresWrittenPagesAndDropsUnwrittenOnes) {
  C_VOLUME* v = volume_with_pages(6);
  C_VOLUME_HANDLE h = handle(v);
  ASSERT_EQ(vol_bot(&h, 1, 0, 1), 0) << msg_;
  for (int i = 0; i < 3; i++) put(v, pages_[i], 5);
  flush(v);  // these reach the disk inside the transaction
  for (int i = 3; i < 6; i++) put(v, pages_[i], 6);  // these stay in the cache
  ASSERT_EQ(vol_rbt(&h), 0) << msg_;
  EXPECT_EQ(v->tx.logging, 0);
  EXPECT_EQ(v->tx.running.load(), 0);
  EXPECT_EQ(volmgr_transaction_count(&m_), 0);
  // Read through the cache, not from disk: the first three pages need their before-images back,
  // and the last three must not show the 6 from a stale frame.
  for (int p : pages_) {
    C_BUFFER* f;
    ASSERT_EQ(bcache_fix_page(&w_->bcache, session_, &f, v->id, 3, p, 0), 0) << msg_;
    EXPECT_EQ(f->page[10], 1) << p;
    bcache_unfix_page(&w_->bcache, session_, f);
  }
  // Starts at 0, so the 1 has to come from the check itself.
  int ok = 0;
  ASSERT_EQ(vol_check_consistency(v, session_, &ok), 0) << msg_;
  EXPECT_EQ(ok, 1);
}

TEST_F(HandleTx, FailedCommitKeepsTheLockSoThatTheCallerCanRollBack) {
  C_VOLUME* v = volume_with_pages(3);
  C_VOLUME_HANDLE h = handle(v);
  ASSERT_EQ(vol_bot(&h, 1, 0, 0), 0) << msg_;
  for (int p : pages_) put(v, p, 4);
  // The flush comes before the log file is copied: writing the pages forces their before-images
  // first, so the copy holds what the rollback needs later.
  flush(v);
  // The undo log's first file goes away, so the end stamp cannot be written.
  std::string puf = dir_ + "/l/ts00000.puf";
  std::string saved = vtx_read_file(puf);
  ASSERT_FALSE(saved.empty());
  ASSERT_EQ(unlink(puf.c_str()), 0);
  EXPECT_LT(vol_eot(&h), 0);
  EXPECT_EQ(v->tx.running.load(), 1);
  EXPECT_EQ(volmgr_transaction_count(&m_), 1);
  // The number must survive the failed commit, as the lock slot is found from its low byte,
  // counted from one: a low byte of 3 means m_slots[2].
  EXPECT_NE(h.transaction_no, 0);
  // Readers came in beside the commit's forces; the hold that the rollback
  // needs is exclusive again.
  EXPECT_EQ(v->tx.vlock.m_slots[(h.transaction_no & 255) - 1], VLOCK_WRITE);
  vtx_write_file(puf, saved);
  // Emptied so that a failure below shows the rollback's own text and not that of the failed
  // commit.
  msg_[0] = 0;
  ASSERT_EQ(vol_rbt(&h), 0) << msg_;
  EXPECT_EQ(v->tx.running.load(), 0);
  EXPECT_EQ(volmgr_transaction_count(&m_), 0);
  for (int p : pages_) EXPECT_EQ(on_disk(v, p), 1);
}

TEST_F(HandleTx, FailedBeginGivesTheLockBack) {
  C_VOLUME* v = volume_with_pages(2);
  C_VOLUME_HANDLE h = handle(v), r = handle(v);
  // An unfinished transaction left on disk by a writer that died.
  ASSERT_EQ(vol_start_logging(v, session_), 0) << msg_;
  // Only the flag in memory is cleared. Nothing ends the transaction in the log, so the next begin
  // of a writer finds it unfinished.
  v->tx.logging = 0;
  EXPECT_EQ(vol_bot(&h, 1, 0, 0), -1);
  EXPECT_STREQ(msg_, "cannot make a change to an inconsistent volume.");
  EXPECT_EQ(v->tx.logging, 0);
  EXPECT_EQ(v->tx.running.load(), 0);
  EXPECT_EQ(volmgr_transaction_count(&m_), 0);
  EXPECT_EQ(h.transaction_no, 0);
  // Without wait time a hold left over from the failed begin would refuse this reader at once. The
  // reader is let in although the volume is still inconsistent; the writer was not.
  ts_conf()->volume_wait_time = 0;
  ASSERT_EQ(vol_bot(&r, 0, 0, 0), 0) << msg_;  // nothing is left holding the lock
  ASSERT_EQ(vol_eot(&r), 0) << msg_;
}

TEST_F(HandleTx, HandleWithoutTransactionsTakesNoLock) {
  C_VOLUME* v = volume_with_pages(1);
  C_VOLUME_HANDLE h = handle(v, VOL_OPEN_NO_TRANSACTION);
  ASSERT_EQ(vol_bot(&h, 1, 0, 0), 0) << msg_;
  EXPECT_EQ(v->tx.logging, 0);
  EXPECT_EQ(volmgr_transaction_count(&m_), 0);
  // Both ends answer 0 and do nothing to the count, whereas a handle with transactions gets -1
  // when it ends without a begin.
  EXPECT_EQ(vol_eot(&h), 0);
  EXPECT_EQ(vol_rbt(&h), 0);
}

TEST_F(HandleTx, EndWithoutBeginIsRefused) {
  C_VOLUME* v = volume_with_pages(1);
  C_VOLUME_HANDLE h = handle(v);
  EXPECT_EQ(vol_eot(&h), -1);
  EXPECT_STREQ(msg_, "no transaction begun on volume 'A'.");
  EXPECT_EQ(vol_rbt(&h), -1);
  // A refused end must not count down either, or the count would fall below zero.
  EXPECT_EQ(v->tx.running.load(), 0);
}

TEST_F(HandleTx, WaitUntilNoTransactionReturnsWhenTheLastOneEnds) {
  SyClockSpeedScope fast(1000);
  C_VOLUME* v = volume_with_pages(1);
  // w never begins a transaction; it only names the volume to wait on, while the reader h keeps
  // the wait from returning.
  C_VOLUME_HANDLE h = handle(v), w = handle(v);
  ASSERT_EQ(vol_bot(&h, 0, 0, 0), 0) << msg_;
  std::atomic<int> done{0};
  std::thread t([&] {
    vol_wait_until_no_transaction(&w);
    done = 1;
  });
  sy_sleep_ms(2000);
  EXPECT_EQ(done.load(), 0);
  ASSERT_EQ(vol_eot(&h), 0) << msg_;
  t.join();
  EXPECT_EQ(done.load(), 1);
}

TEST_F(HandleTx, OperationsOnAVolumeThatIsNotOpenAnswerMinus13WithoutText) {
  C_VOLUME* v = volume_with_pages(1);
  // Only the flag changes and the volume's state stays in place, so setting it back to 1 at the
  // end is enough for the teardown.
  v->open = 0;
  int n = 0;
  const std::vector<std::pair<const char*, std::function<int()>>> calls = {
      {"start", [&] { return vol_start_logging(v, session_); }},
      {"start batch", [&] { return vol_start_batch_logging(v, session_); }},
      {"end", [&] { return vol_end_logging(v, session_); }},
      {"commit", [&] { return vol_commit(v, session_); }},
      {"rollback", [&] { return vol_rollback(v, session_, &n); }},
      {"undo", [&] { return vol_undo(v, session_); }},
      {"redo", [&] { return vol_redo(v, session_); }},
  };
  for (const auto& c : calls) {
    // Emptied before each call, so text left by an earlier one cannot hide or fake a message.
    msg_[0] = 0;
    EXPECT_EQ(c.second(), -13) << c.first;
    EXPECT_STREQ(msg_, "") << c.first;
  }
  C_VOLUME_HANDLE h = handle(v);
  EXPECT_EQ(vol_bot(&h, 1, 0, 0), -13);
  EXPECT_EQ(volmgr_transaction_count(&m_), 0);
  v->open = 1;
}

TEST_F(HandleTx, UndoOnConsistentVolumeAndRedoWithoutUndoAnswerOne) {
  C_VOLUME* v = volume_with_pages(1);
  // 1 is the answer for nothing to do, distinct from 0 for done and from negative values for
  // failure.
  EXPECT_EQ(vol_undo(v, session_), 1);
  EXPECT_EQ(vol_redo(v, session_), 1);
  int len = -1;
  // len starts at -1, so a positive value shows that the call reports a length even with a null
  // buffer of size 0.
  ASSERT_EQ(vol_format_log_file(v, session_, 0, 0, nullptr, 0, &len), 0) << msg_;
  EXPECT_GT(len, 0);
  // Here 1 selects the redo log and 7 the file number, as the message confirms.
  EXPECT_EQ(vol_format_log_file(v, session_, 1, 7, nullptr, 0, &len), -1);
  EXPECT_STREQ(msg_, "redo file 7 not exists.");
}

TEST_F(HandleTx, BatchBeginOnAVolumeNotCreatedIsRefused) {
  C_VOLUME* v = attach();
  EXPECT_EQ(vol_start_batch_logging(v, session_), -1);
  EXPECT_STREQ(msg_, "volume not created.");
  EXPECT_EQ(v->tx.logging, 0);
}

// The space a rolled-back transaction grew is free again, so the volume
// does not keep growing when the same work is tried again.
TEST_F(HandleTx, RollbackGivesBackTheSpaceTheTransactionAdded) {
  C_VOLUME* v = volume_with_pages(1);
  int segments = disk_segment_count(&v->disk);
  // The last segment is watched by itself because growth can lengthen it in place as well as add
  // segments after it.
  int last_seg = segments - 1;
  int free_before = 0, free_pages_before = 0;
  ASSERT_EQ(disk_segment_free_stats(&v->disk, session_, last_seg, &free_before, &free_pages_before), 0) << msg_;
  int extents_before = disk_segment_extents(&v->disk, last_seg);
  int last_used_before = -1;
  ASSERT_EQ(disk_last_used_page(&v->disk, session_, &last_used_before), 0) << msg_;

  C_VOLUME_HANDLE h = handle(v);
  ASSERT_EQ(vol_bot(&h, 1, 0, 0), 0) << msg_;
  // Enough whole extents to make the volume grow.
  int want = (extents_before + 8) * DISK_EXTENT_PAGES;
  for (int i = 0; i < want; i++) {
    int p = -1;
    ASSERT_EQ(disk_alloc_page(&v->disk, session_, 3, -1, &p), 0) << msg_;
    // Writing every 64th page (0, 64, 128 and so on) puts data into the new space without filling
    // all of it.
    if (i % 64 == 0) put(v, p, 2);
  }
  flush(v);
  int grown_segments = disk_segment_count(&v->disk);
  int grown_extents = disk_segment_extents(&v->disk, last_seg);
  // Without growth of either kind the checks below would prove nothing, so the test stops here.
  ASSERT_TRUE(grown_segments > segments || grown_extents > extents_before);
  ASSERT_EQ(vol_rbt(&h), 0) << msg_;

  int last_used_after = -1;
  ASSERT_EQ(disk_last_used_page(&v->disk, session_, &last_used_after), 0) << msg_;
  EXPECT_EQ(last_used_after, last_used_before);
  int free_after = 0, free_pages_after = 0;
  ASSERT_EQ(disk_segment_free_stats(&v->disk, session_, last_seg, &free_after, &free_pages_after), 0) << msg_;
  // The segment keeps its new length and the added extents count as free: with 10 extents and 3
  // free before, growth to 16 must leave 3 + 6 = 9 free.
  EXPECT_EQ(free_after, free_before + (disk_segment_extents(&v->disk, last_seg) - extents_before));
  // These are the segments the transaction added; the loop runs zero times if only the last
  // segment grew.
  for (int s = segments; s < disk_segment_count(&v->disk); s++) {
    int fe = 0, fp = 0;
    ASSERT_EQ(disk_segment_free_stats(&v->disk, session_, s, &fe, &fp), 0) << msg_;
    EXPECT_EQ(fe, disk_segment_extents(&v->disk, s) - 1) << s;  // all but the system extent
  }
  // The same work again fits in what is there.
  ASSERT_EQ(vol_bot(&h, 1, 0, 0), 0) << msg_;
  for (int i = 0; i < want; i++) {
    int p = -1;
    ASSERT_EQ(disk_alloc_page(&v->disk, session_, 3, -1, &p), 0) << msg_;
  }
  ASSERT_EQ(vol_eot(&h), 0) << msg_;
  // Compared with the sizes at the peak of the rolled-back run: equal means the second run added
  // nothing and reused the space given back.
  EXPECT_EQ(disk_segment_count(&v->disk), grown_segments);
  EXPECT_EQ(disk_segment_extents(&v->disk, last_seg), grown_extents);
}

}  // namespace
