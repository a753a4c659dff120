// Write ordering of volume transactions: before-images are appended at
// every write-back and forced once before page images reach a segment file,
// also when the cache writes pages back in the middle of a transaction; a
// commit pays one undo force (two syncs: the records, then their seal) for
// all its pages and one sync for the end stamp; every force counts by its
// cause.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sys/sy-file-seam.h"
#include "tests/src-ts/ts-vtx_fixture.h"

namespace {

// Checks, every time page images are about to reach a segment file, that
// the real hook left nothing of the undo log unforced, and notes the pages
// written, so that unsaved_pages() can tell whether every page of a write
// that existed at begin has its before-image in the log. The hook runs
// under the disk queue's lock, and the kernel takes the transaction's
// writer lock (over the touched set) before that lock, never after: so the
// touched set is looked at later, from the test, which the set allows, as
// it only grows until the next transaction begins.
struct OrderProbe {
  C_VOLUME_TX* tx = nullptr;
  T_DISK_BEFORE_FILE_WRITE real = nullptr;
  int calls = 0;
  int unforced = 0;
  std::vector<int> written;  // pages written while logging, not yet checked
};
OrderProbe g_probe;

int probe_hook(void* ctx, int session, const int32_t* pages, int count) {
  int r = g_probe.real(ctx, session, pages, count);
  if (r < 0) return r;
  C_VOLUME_TX* tx = g_probe.tx;
  g_probe.calls++;
  if (!tx->logging) return 0;
  if (tx->undo.dirty || tx->undo.header_pending) g_probe.unforced++;
  g_probe.written.insert(g_probe.written.end(), pages, pages + count);
  return 0;
}

// The pages written during the last transaction that existed at its begin
// and have no before-image. Call before the next transaction begins.
int unsaved_pages() {
  C_VOLUME_TX* tx = g_probe.tx;
  int unsaved = 0;
  pthread_mutex_lock(&tx->writer_lock);
  for (int p : g_probe.written)
    if (p <= tx->last_page_id && !logbuf_contains(&tx->ages.touched, p)) unsaved++;
  pthread_mutex_unlock(&tx->writer_lock);
  g_probe.written.clear();
  return unsaved;
}

class TxOrder : public VolumeTxStore {
 protected:
  TxOrder() {
    cache_kb_ = 128;  // 32 frames: a transaction's pages are written back before its commit
    partition_size_ = 8;
  }
  void SetUp() override {
    VolumeTxStore::SetUp();
    commit_pages(120);
    g_probe = OrderProbe();
    g_probe.tx = &tx_;
    g_probe.real = disk_.before_file_write;
    disk_.before_file_write = probe_hook;
  }
  void TearDown() override {
    if (tx_open_) disk_.before_file_write = g_probe.real;
    VolumeTxStore::TearDown();
  }
};

TEST_F(TxOrder, WriteBacksUnderCachePressureFindTheirBeforeImagesForced) {
  // A write queue of 4 pages that never grows: the scattered write-backs of
  // the transaction reach the file in many small writes long before the
  // commit.
  disk_.queue_pages = 4;
  disk_.queue_most = 4;
  begin();
  // 60 pages, not neighbours, through 32 frames.
  for (int round = 2; round < 5; round++)
    for (size_t i = 0; i < pages_.size(); i += 2) put(pages_[i], round);
  EXPECT_GT(g_probe.calls, 20);
  commit();
  EXPECT_GT(g_probe.calls, 1);
  EXPECT_EQ(g_probe.unforced, 0);
  EXPECT_EQ(unsaved_pages(), 0);
  EXPECT_EQ(tx_.logging, 0);
}

TEST_F(TxOrder, WriteBacksThatWouldForceWaitTogetherAndThoseThatWouldNotDoNot) {
  disk_.queue_pages = 4;
  disk_.queue_most = 24;
  begin();
  // 60 pages through 32 frames, each written back for the first time: the
  // queue holds 24 of them before it writes, so their before-images are
  // forced once per 24 write-backs, not once per 4.
  int64_t syncs = tx_.undo.syncs;
  for (size_t i = 0; i < pages_.size(); i += 2) put(pages_[i], 2);
  ASSERT_EQ(bcache_sync_volume(&w_->bcache, session_, disk_.volume_id), 0) << msg_;
  int forces = (int)(tx_.undo.syncs - syncs) / 2;
  EXPECT_GE(forces, 2);
  EXPECT_LE(forces, 60 / 24 + 1);
  EXPECT_EQ(g_probe.calls, forces);
  // Again, their before-images forced already: nothing to wait for, so the
  // queue is written every 4 pages, and no force is paid.
  syncs = tx_.undo.syncs;
  int calls = g_probe.calls;
  for (size_t i = 0; i < pages_.size(); i += 2) put(pages_[i], 3);
  EXPECT_EQ(tx_.undo.syncs, syncs);
  EXPECT_GE(g_probe.calls - calls, 5);
  commit();
  EXPECT_EQ(g_probe.unforced, 0);
  EXPECT_EQ(unsaved_pages(), 0);
}

// Every force counts once by what asked for it: those of the pages the
// cache evicts while the transaction runs as write-backs, those of its end
// as the commit's.
TEST_F(TxOrder, ForcesCountByWhatAskedForThem) {
  disk_.queue_pages = 4;
  disk_.queue_most = 4;
  auto now = [] {
    return std::vector<uint64_t>{sy_seam_force_count(), sy_seam_forces_by(SY_FORCE_COMMIT),
                                 sy_seam_forces_by(SY_FORCE_WRITEBACK), sy_seam_forces_by(SY_FORCE_OTHER)};
  };
  begin();
  std::vector<uint64_t> a = now();
  // 60 pages, not neighbours, through 32 frames.
  for (size_t i = 0; i < pages_.size(); i += 2) put(pages_[i], 2);
  std::vector<uint64_t> b = now();
  EXPECT_GE(b[2] - a[2], 2u);  // at least one force of records and their seal
  EXPECT_EQ(b[1], a[1]);
  EXPECT_EQ(b[3], a[3]);
  commit();
  std::vector<uint64_t> c = now();
  EXPECT_GE(c[1] - b[1], 3u);  // records, seal, segment file, end stamp
  EXPECT_EQ(c[3], b[3]);
  EXPECT_EQ(c[0] - a[0], (c[1] - a[1]) + (c[2] - a[2]) + (c[3] - a[3]));
}

TEST_F(TxOrder, AnUnfinishedTransactionIsOnDiskBeforeItsFirstPageWrite) {
  // A transaction that only writes pages new since begin saves no
  // before-image, yet its begin must be forced before those writes.
  begin();
  EXPECT_EQ(tx_.undo.header_pending, 1);
  int p = -1;
  ASSERT_EQ(disk_alloc_page(&disk_, session_, 3, -1, &p), 0) << msg_;
  put(p, 7);
  ASSERT_EQ(bcache_sync_volume(&w_->bcache, session_, disk_.volume_id), 0) << msg_;
  EXPECT_EQ(tx_.undo.header_pending, 0);
  EXPECT_EQ(g_probe.unforced, 0);
  int state = 0;
  ASSERT_EQ(voltx_state(&tx_, msg_, &state), 0) << msg_;
  EXPECT_EQ(state, VTX_STATE_UNFINISHED);
  commit();
}

class TxOrderLargeCache : public TxOrder {
 protected:
  TxOrderLargeCache() { cache_kb_ = 4096; }
};

TEST_F(TxOrderLargeCache, CommitOfManyPagesPaysOneUndoForceAndOneSyncForTheEnd) {
  int64_t before = tx_.undo.syncs;
  begin();
  EXPECT_EQ(tx_.undo.syncs, before);  // the begin header waits for the first page write
  for (int i = 0; i < 100; i++) put(pages_[i], 6);
  int32_t a0 = volume_age();
  commit();
  EXPECT_EQ(tx_.undo.syncs - before, 3);  // the records, their seal, the end
  EXPECT_EQ(tx_.undo_count, 101);  // the pages and the volume header
  EXPECT_EQ(volume_age(), a0 + 1);
  EXPECT_EQ(g_probe.unforced, 0);
  EXPECT_EQ(unsaved_pages(), 0);
  std::string log = log_text();
  EXPECT_NE(log.find("committed=(101,0.39MB)"), std::string::npos) << log;
}

TEST_F(TxOrderLargeCache, ChangingOnlyTheVolumeHeaderStillAdvancesTheAge) {
  int32_t a0 = volume_age();
  begin();
  C_BUFFER* f;
  ASSERT_EQ(bcache_fix_page(&w_->bcache, session_, &f, disk_.volume_id, 0, 0, 1), 0) << msg_;
  f->page[3000] ^= 1;  // a byte no field uses
  buf_set_dirty(f, 1);
  bcache_unfix_page(&w_->bcache, session_, f);
  commit();
  EXPECT_EQ(volume_age(), a0 + 1);
  // An empty one does not, and counts nothing committed.
  begin();
  commit();
  EXPECT_EQ(volume_age(), a0 + 1);
  std::string log = log_text();
  EXPECT_NE(log.find("age=" + std::to_string(a0 + 1) + " committed=(0,0.00MB)"), std::string::npos) << log;
}

TEST_F(TxOrderLargeCache, RollbackRestoresTheHeaderPageSavedAtCommitStart) {
  int32_t a0 = volume_age();
  begin();
  for (int i = 0; i < 5; i++) put(pages_[i], 8);
  // The commit that would follow saves the header page first; undo it
  // in its place, as a crash after that save would.
  int n = 0;
  ASSERT_EQ(voltx_save_undo(&tx_, session_, 0), 0) << msg_;
  ASSERT_EQ(bcache_sync_volume(&w_->bcache, session_, disk_.volume_id), 0) << msg_;
  int32_t aged = 0;
  ASSERT_EQ(disk_advance_age(&disk_, session_, 1, &aged), 0) << msg_;
  ASSERT_EQ(bcache_sync_volume(&w_->bcache, session_, disk_.volume_id), 0) << msg_;
  ASSERT_EQ(voltx_undo(&tx_, session_, &n), 0) << msg_;
  EXPECT_EQ(n, 6);
  EXPECT_EQ(volume_age(), a0);
  EXPECT_EQ(raw_page(pages_[0])[100], 1);
}

}  // namespace
