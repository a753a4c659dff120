/*
 * Tests the exported volume handle calls from open to close, with the transactions begun and ended
 * through them. A volume's tx state is shared by its handles: vlock holds the locks and running
 * counts transactions, and several tests check that both return to zero. Closing a handle, or the
 * disconnect hook, rolls back a transaction still open on it. Waits are bounded by
 * volume_wait_time, and the tests that wait speed up the clock. In ts_volume_bot the first number
 * after the handle is 1 for a writer, and a last number of 1 lets a reader accept dirty data.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "src-ts/ts-volexp-int.h"
#include "src-ts/hwzl.h"
#include "src-ts/ts-vtx-vol.h"
#include "sys/sy-clock.h"
#include "tests/src-ts/ts-volexp_fixture.h"

namespace {

// Saves the two settings that tests change and restores them before the base teardown, so that a
// changed value does not reach the next test.
class VolumeExports : public ExportedVolumes {
 protected:
  void SetUp() override {
    ExportedVolumes::SetUp();
    saved_dirty_ = ts_conf()->allow_dirty_read;
    saved_wait_ = ts_conf()->volume_wait_time;
  }
  void TearDown() override {
    ts_conf()->allow_dirty_read = saved_dirty_;
    ts_conf()->volume_wait_time = saved_wait_;
    ExportedVolumes::TearDown();
  }
  // A negative session means the fixture's own. A failed open is reported but does not stop the
  // test, and the caller then gets -1.
  int open(const char* name, int flags = 0, int session = -1) {
    int h = -1;
    EXPECT_EQ(ts_volume_open(err_, session < 0 ? session_ : session, (char*)name, flags, &h), 0) << err_;
    return h;
  }
  C_VOLUME_HANDLE* record(int h) { return hnd_get_volume_handle(h); }
  // The third of the six counters is the one for volume handles; the others are dropped.
  int volume_handles_in_use() {
    int a, b, c, d, e, f;
    ts_sys_get_handle_status(&a, &b, &c, &d, &e, &f);
    return c;
  }
  // Writes value into a new page of the volume inside the handle's write
  // transaction; the page id.
  int write_page(int h, int value) {
    // Needs a handle that is still bound: record(h)->volume is null once the disconnect hook has
    // run.
    C_VOLUME* v = record(h)->volume;
    int p = -1;
    EXPECT_EQ(disk_alloc_page(&v->disk, session_, 3, -1, &p), 0) << msg_;
    put(v, p, value);
    return p;
  }
  int consistent(int h) {
    int c = -1;
    EXPECT_EQ(ts_volume_check_consistency(err_, h, &c), 0) << err_;
    return c;
  }

  uint8_t saved_dirty_ = 0;
  int saved_wait_ = 0;
};

TEST_F(VolumeExports, CreateOpenWriteCloseReopenAndAge) {
  attach("A");
  EXPECT_EQ(ts_sys_create_volume(err_, (char*)"Z", 0), -1);
  EXPECT_STREQ(err_, "volume 'Z' not exists.");
  ASSERT_EQ(ts_sys_create_volume(err_, (char*)"A", 0), 0) << err_;
  int h = open("A");
  unsigned age = 0;
  ASSERT_EQ(ts_volume_get_age(err_, h, &age), 0) << err_;
  EXPECT_EQ(age, 1u);
  ASSERT_EQ(ts_volume_bot(err_, h, 1, 0, 1), 0) << err_;
  int p = write_page(h, 7);
  ASSERT_EQ(ts_volume_eot(err_, h), 0) << err_;
  ASSERT_EQ(ts_volume_get_age(err_, h, &age), 0) << err_;
  EXPECT_EQ(age, 2u);
  // A read transaction changes nothing.
  ASSERT_EQ(ts_volume_bot(err_, h, 0, 0, 1), 0) << err_;
  ASSERT_EQ(ts_volume_rbt(err_, h), 0) << err_;
  ASSERT_EQ(ts_volume_close(err_, h), 0) << err_;
  EXPECT_EQ(volume_handles_in_use(), 0);

  // Detaching and attaching again makes the age and the page come from the files, which shows that
  // the commit reached them.
  detach_all();
  attach("A");
  h = open("A");
  ASSERT_EQ(ts_volume_get_age(err_, h, &age), 0) << err_;
  EXPECT_EQ(age, 2u);
  EXPECT_EQ(on_disk(record(h)->volume, p), 7);
  int files = 0, segments = 0;
  ASSERT_EQ(ts_volume_get_used_volume_file_count(err_, h, &files), 0) << err_;
  ASSERT_EQ(ts_volume_get_segment_count(err_, h, &segments), 0) << err_;
  EXPECT_EQ(files, 2);
  EXPECT_EQ(segments, 2);
  char* path = nullptr;
  int bytes = 0;
  ASSERT_EQ(ts_volume_get_volume_file_path(err_, h, 0, &path, &bytes), 0) << err_;
  EXPECT_EQ(std::string(path), dir_ + "/Av/ts00000.vdf");
  EXPECT_EQ(bytes, 215 * 4096);
  char name[TS_VOLUME_NAME_SIZE];
  ASSERT_EQ(ts_volume_get_name(err_, h, name), 0);
  EXPECT_STREQ(name, "A");
  ASSERT_EQ(ts_volume_close(err_, h), 0) << err_;
}

TEST_F(VolumeExports, OpenFailuresLeaveNoHandle) {
  attach("A");
  int h = 12345;
  EXPECT_EQ(ts_volume_open(err_, session_, (char*)"X", 0, &h), -1);
  EXPECT_STREQ(err_, "volume 'X' not exists.");
  EXPECT_EQ(ts_volume_open(err_, session_, (char*)"A", 0, &h), -1);
  EXPECT_STREQ(err_, "volume 'A' not created.");
  // A failed open leaves the caller's handle variable as it was.
  EXPECT_EQ(h, 12345);
  EXPECT_EQ(volume_handles_in_use(), 0);
  // Adding 0x10000 keeps the low 16 bits and changes the rest, so the slot is that of a live
  // session but the handle does not match it.
  EXPECT_EQ(ts_volume_open(err_, session_ + 0x10000, (char*)"A", 0, &h), -1);
  EXPECT_NE(strstr(err_, "(C106)."), nullptr) << err_;
  EXPECT_EQ(volume_handles_in_use(), 0);
}

TEST_F(VolumeExports, HandleChecks) {
  created("A");
  int h = open("A");
  // The flag makes the age call answer -98, while close still works, so a caller told to reopen
  // can give the old handle back first.
  __atomic_store_n(&record(h)->reopen, 1, __ATOMIC_RELAXED);
  unsigned age;
  EXPECT_EQ(ts_volume_get_age(err_, h, &age), -98);
  EXPECT_STREQ(err_, "reopen handles.");
  EXPECT_EQ(ts_volume_get_age(nullptr, h, &age), -98);
  // With no message buffer the text goes to the workspace's default message.
  EXPECT_STREQ(w_->default_message, "reopen handles.");
  ASSERT_EQ(ts_volume_close(err_, h), 0) << err_;
  int slot = h & 0xFFFF;
  EXPECT_EQ(ts_volume_get_age(err_, h, &age), -1);
  EXPECT_NE(strstr(err_, "(C107)."), nullptr) << err_;
  EXPECT_EQ(ts_volume_close(err_, h), -1);
  // The fixed part is 22 characters, so 24 covers one digit of the slot and the comma; the
  // comparison holds for slots 0 to 9.
  EXPECT_EQ(std::string(err_).substr(0, 24), "invalid volume handle " + std::to_string(slot) + ",");
  EXPECT_NE(strstr(err_, "(C104)."), nullptr) << err_;
  // A stale handle whose slot was taken again leaves the new handle bound.
  int again = open("A");
  // Same slot, different handle value: the upper bits must tell the old handle from the new one.
  ASSERT_EQ(again & 0xFFFF, slot);
  EXPECT_EQ(ts_volume_close(err_, h), -1);
  EXPECT_NE(record(again)->volume, nullptr);
  EXPECT_EQ(ts_volume_get_age(err_, again, &age), 0) << err_;
  ASSERT_EQ(ts_volume_close(err_, again), 0);
}

TEST_F(VolumeExports, ClosingAHandleRollsBackItsOpenTransaction) {
  created("A");
  int h = open("A");
  ASSERT_EQ(ts_volume_bot(err_, h, 1, 0, 1), 0) << err_;
  int p = write_page(h, 1);
  ASSERT_EQ(ts_volume_eot(err_, h), 0) << err_;
  C_VOLUME* v = record(h)->volume;
  ASSERT_EQ(ts_volume_bot(err_, h, 1, 0, 1), 0) << err_;
  put(v, p, 2);
  // Forces the uncommitted 2 into the file, so that the rollback has to restore the page on disk
  // and not just drop a buffer.
  ASSERT_EQ(bcache_sync_volume(&w_->bcache, session_, v->id), 0) << msg_;
  ASSERT_EQ(on_disk(v, p), 2);
  ASSERT_EQ(ts_volume_close(err_, h), 0) << err_;
  EXPECT_EQ(vlock_held_count(&v->tx.vlock), 0);
  EXPECT_EQ(v->tx.running.load(), 0);
  EXPECT_EQ(on_disk(v, p), 1);
  h = open("A");
  EXPECT_EQ(consistent(h), 1);
  // The volume takes a writer again at once.
  ASSERT_EQ(ts_volume_bot(err_, h, 1, 0, 1), 0) << err_;
  ASSERT_EQ(ts_volume_eot(err_, h), 0) << err_;
  ASSERT_EQ(ts_volume_close(err_, h), 0) << err_;
}

TEST_F(VolumeExports, TheDisconnectHookRollsBackToo) {
  created("A");
  int s = -1;
  ASSERT_EQ(new_session_handle(msg_, &s), 0);
  int h = open("A", 0, s);
  C_VOLUME* v = record(h)->volume;
  ASSERT_EQ(ts_volume_bot(err_, h, 1, 0, 1), 0) << err_;
  // The hook unbinds the volume but leaves the handle record, so the test frees that itself, ahead
  // of its session.
  volexp_close_hook(record(h));
  EXPECT_EQ(record(h)->volume, nullptr);
  EXPECT_EQ(vlock_held_count(&v->tx.vlock), 0);
  EXPECT_EQ(v->tx.running.load(), 0);
  hnd_free_volume(msg_, h);
  hnd_free_session(msg_, s);
}

TEST_F(VolumeExports, ASecondBeginOnOneHandleIsRefused) {
  created("A");
  int h = open("A");
  int unlocked = open("A", VOL_OPEN_NO_TRANSACTION);
  // The handles take turns: one transaction ends before the next handle begins. The refused begin
  // must leave the first transaction number in place, since the end that follows still has to
  // finish that transaction.
  for (int handle : {h, unlocked}) {
    ASSERT_EQ(ts_volume_bot(err_, handle, 1, 0, 1), 0) << err_;
    int32_t first = record(handle)->transaction_no;
    EXPECT_EQ(ts_volume_bot(err_, handle, 0, 0, 1), -1);
    EXPECT_STREQ(err_, "transaction already begun on volume 'A'.");
    EXPECT_EQ(record(handle)->transaction_no, first);
    ASSERT_EQ(ts_volume_eot(err_, handle), 0) << err_;
  }
  C_VOLUME* v = record(h)->volume;
  EXPECT_EQ(vlock_held_count(&v->tx.vlock), 0);
  EXPECT_EQ(v->tx.running.load(), 0);
  ts_volume_close(err_, h);
  ts_volume_close(err_, unlocked);
}

TEST_F(VolumeExports, AnUnlockedHandleIsCountedButTakesNoLock) {
  created("A");
  int h = open("A", VOL_OPEN_NO_TRANSACTION);
  C_VOLUME* v = record(h)->volume;
  ASSERT_EQ(ts_volume_bot(err_, h, 1, 0, 1), 0) << err_;
  // No lock is held, yet the transaction counts as running, and that count is what waiting until
  // no transaction runs goes by.
  EXPECT_EQ(vlock_held_count(&v->tx.vlock), 0);
  EXPECT_EQ(v->tx.running.load(), 1);
  EXPECT_FALSE(v->tx.logging);
  ASSERT_EQ(ts_volume_rbt(err_, h), 0) << err_;
  EXPECT_EQ(v->tx.running.load(), 0);
  // An end without a begin does not count below zero.
  ASSERT_EQ(ts_volume_eot(err_, h), 0) << err_;
  EXPECT_EQ(v->tx.running.load(), 0);
  ts_volume_close(err_, h);
}

TEST_F(VolumeExports, WaitingUntilNoTransactionRunsIsBounded) {
  SyClockSpeedScope fast(1000);
  // The setting is in seconds: 5 means at least 5000 ms on sy_clock_ms, the clock compared below.
  ts_conf()->volume_wait_time = 5;
  created("A");
  int s2 = -1;
  ASSERT_EQ(new_session_handle(msg_, &s2), 0);
  int waiter = open("A");
  // The transaction will run on an unlocked handle of a second session, so the wait must see it
  // through the count and not through the lock.
  int other = open("A", VOL_OPEN_NO_TRANSACTION, s2);
  ASSERT_EQ(ts_volume_wait_until_no_transaction(err_, waiter), 0) << err_;
  ASSERT_EQ(ts_volume_bot(err_, other, 1, 0, 1), 0) << err_;
  int64_t start = sy_clock_ms();
  EXPECT_EQ(ts_volume_wait_until_no_transaction(err_, waiter), -1);
  EXPECT_STREQ(err_, "volume 'A' busy (1 transactions running).");
  EXPECT_GE(sy_clock_ms() - start, 5000);
  // A transaction that ends while the wait runs ends the wait.
  ts_conf()->volume_wait_time = 600;
  std::thread ender([&] {
    sy_sleep_ms(1000);
    // The thread has a buffer of its own, since the waiting call in the main thread may write err_
    // at the same time.
    char m[SY_MSG_SIZE];
    ts_volume_eot(m, other);
  });
  EXPECT_EQ(ts_volume_wait_until_no_transaction(err_, waiter), 0) << err_;
  // Joined before the handles are closed, as the thread still uses other, which it captured by
  // reference.
  ender.join();
  ts_volume_close(err_, waiter);
  ts_volume_close(err_, other);
  hnd_free_session(msg_, s2);
}

TEST_F(VolumeExports, RollbackOfADirtyWriteWaitsForItsReadersBoundedly) {
  SyClockSpeedScope fast(1000);
  ts_conf()->volume_wait_time = 5;
  ts_conf()->allow_dirty_read = 1;
  created("A");
  int s2 = -1;
  ASSERT_EQ(new_session_handle(msg_, &s2), 0);
  int writer = open("A");
  int reader = open("A", 0, s2);
  C_VOLUME* v = record(writer)->volume;
  ASSERT_EQ(ts_volume_bot(err_, writer, 1, 0, 1), 0) << err_;
  // The shift comes before the mask, so this reads bits 8 to 15: 0x0100 gives 1.
  ASSERT_EQ(record(writer)->transaction_no >> 8 & 255, 1);
  ASSERT_EQ(ts_volume_bot(err_, reader, 0, 0, 1), 0) << err_;
  ASSERT_EQ(vlock_held_count(&v->tx.vlock), 2);
  int64_t start = sy_clock_ms();
  // The reader holds the lock beside the writer, so the rollback gives up after 5 seconds and must
  // leave both transactions usable.
  EXPECT_EQ(ts_volume_rbt(err_, writer), -1);
  EXPECT_STREQ(err_, "volume 'A' busy (rollback waits for other holders).");
  EXPECT_GE(sy_clock_ms() - start, 5000);
  // Both transactions are as they were: the reader ends, the rollback goes.
  EXPECT_EQ(vlock_held_count(&v->tx.vlock), 2);
  ASSERT_EQ(ts_volume_eot(err_, reader), 0) << err_;
  ASSERT_EQ(ts_volume_rbt(err_, writer), 0) << err_;
  EXPECT_EQ(vlock_held_count(&v->tx.vlock), 0);
  EXPECT_EQ(v->tx.running.load(), 0);
  ts_volume_close(err_, writer);
  ts_volume_close(err_, reader);
  hnd_free_session(msg_, s2);
}

// A session that goes while a reader keeps its dirty write from being
// rolled back: after a second bounded wait the hook gives the lock slot and
// the count back, so nobody waits for a transaction nobody holds. While the
// reader stays only dirty readers begin; the next begin that finds the
// volume free rolls the transaction back first.
TEST_F(VolumeExports, ADisconnectWhoseRollbackCannotRunLeavesNoLockHeldByNobody) {
  SyClockSpeedScope fast(1000);
  ts_conf()->volume_wait_time = 5;
  ts_conf()->allow_dirty_read = 1;
  created("A");
  int s2 = -1;
  ASSERT_EQ(new_session_handle(msg_, &s2), 0);
  int writer = open("A", 0, s2);
  int reader = open("A");
  // A third handle, in the reader's session, tries to begin while the rollback is pending.
  int later = open("A");
  C_VOLUME* v = record(writer)->volume;
  ASSERT_EQ(ts_volume_bot(err_, writer, 1, 0, 1), 0) << err_;
  ASSERT_EQ(ts_volume_bot(err_, reader, 0, 0, 1), 0) << err_;
  int64_t start = sy_clock_ms();
  volexp_close_hook(record(writer));
  EXPECT_GE(sy_clock_ms() - start, 10000);  // two waits of VOLUME_WAIT_TIME
  EXPECT_EQ(vlock_held_count(&v->tx.vlock), 1);  // the reader's
  EXPECT_EQ(v->tx.running.load(), 1);
  EXPECT_EQ(ts_volume_bot(err_, later, 0, 0, 0), -1);
  EXPECT_STREQ(err_, "volume 'A' not consistent (rollback pending).");
  EXPECT_EQ(ts_volume_bot(err_, later, 0, 0, 1), 0) << err_;  // a dirty reader takes what it finds
  ASSERT_EQ(ts_volume_eot(err_, later), 0) << err_;
  ASSERT_EQ(ts_volume_eot(err_, reader), 0) << err_;
  // No transaction is counted any more, yet the volume is still inconsistent: waiting does not
  // roll anything back, the next begin does.
  EXPECT_EQ(ts_volume_wait_until_no_transaction(err_, reader), 0) << err_;
  EXPECT_EQ(consistent(reader), 0);
  // The volume is free: the next begin rolls the transaction back first.
  ASSERT_EQ(ts_volume_bot(err_, later, 0, 0, 0), 0) << err_;
  EXPECT_EQ(consistent(reader), 1);
  ASSERT_EQ(ts_volume_eot(err_, later), 0) << err_;
  ASSERT_EQ(ts_volume_bot(err_, reader, 1, 0, 0), 0) << err_;
  ASSERT_EQ(ts_volume_eot(err_, reader), 0) << err_;
  EXPECT_EQ(vlock_held_count(&v->tx.vlock), 0);
  EXPECT_EQ(v->tx.running.load(), 0);
  // The hook has already let go of the volume, so the handle is freed directly and not through
  // ts_volume_close.
  hnd_free_volume(msg_, writer);
  ts_volume_close(err_, reader);
  ts_volume_close(err_, later);
  hnd_free_session(msg_, s2);
}

}  // namespace
