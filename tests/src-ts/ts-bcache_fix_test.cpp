#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "pagestore_fixture.h"
#include "sys/sy-bytes.h"
#include "sys/sy-clock.h"

namespace {

struct Monitor {
  int parts, frames0, page_size;
  double new_pages, shared_fixes, excl_fixes, shared_hits, cached_hits, unfixes, reads, writes;
  int shared_fixed, shared_refs, excl_fixed, excl_refs, free_frames, cached, fixed;
};

Monitor monitor(C_BUFFER_CACHE* c) {
  Monitor m;
  bcache_monitor(c, &m.parts, &m.frames0, &m.page_size, &m.new_pages, &m.shared_fixes, &m.excl_fixes,
                 &m.shared_hits, &m.cached_hits, &m.unfixes, &m.reads, &m.writes, &m.shared_fixed, &m.shared_refs,
                 &m.excl_fixed, &m.excl_refs, &m.free_frames, &m.cached, &m.fixed);
  return m;
}

class Cache : public PageStore {
 protected:
  C_BUFFER_CACHE* c() { return &w_->bcache; }
  // Pages of file 9 in a fresh volume of size 0 (the segment grows as
  // needed).
  std::vector<int> alloc_pages(int n) {
    std::vector<int> ids;
    for (int i = 0; i < n; i++) {
      int p;
      EXPECT_EQ(disk_alloc_page(&disk_, session_, 9, -1, &p), 0) << msg_;
      ids.push_back(p);
    }
    return ids;
  }
  C_BUFFER* fix(int page, int mode) {
    C_BUFFER* f = nullptr;
    EXPECT_EQ(bcache_fix_page(c(), session_, &f, 1, 9, page, mode), 0) << msg_;
    return f;
  }
  void unfix(C_BUFFER* f) { bcache_unfix_page(c(), session_, f); }
  // Makes every page new in the cache, dirty and filled with its id.
  void write_new_pages(const std::vector<int>& ids) {
    for (int id : ids) {
      C_BUFFER* f;
      ASSERT_EQ(bcache_new_page(c(), session_, &f, 1, 9, id), 0) << msg_;
      fill_page_id(f->page, id);
      buf_set_dirty(f, 1);
      unfix(f);
    }
  }
  // One page of its own (in a cache of one partition), written and synced,
  // so that the cases that follow start from a clean cached image.
  void one_synced_page(int* id) {
    create(1);
    std::vector<int> ids = alloc_pages(1);
    ASSERT_NO_FATAL_FAILURE(write_new_pages(ids));
    int n = 0;
    ASSERT_EQ(bcache_sync(c(), session_, -1, &n), 0) << msg_;
    *id = ids[0];
  }
  // Allocates n pages, leaves the cache empty and gives back the pages that
  // fall in the partition of the first: more of them than it has frames.
  void pages_of_one_partition(int n, C_BUFFER_PARTITION** p, std::vector<int>* same) {
    std::vector<int> ids = alloc_pages(n);
    int written;
    ASSERT_EQ(bcache_sync(c(), session_, -1, &written), 0);
    bcache_invalidate(c(), -1);
    *p = bcache_partition_of(c(), ids[0]);
    same->clear();
    for (int id : ids)
      if (bcache_partition_of(c(), id) == *p) same->push_back(id);
    ASSERT_GT((int)same->size(), (*p)->frame_count);
  }
  // Fills every frame of p with a dirty page of same, oldest first, each
  // image holding its page id: the next page of p needs a victim written.
  void dirty_every_frame(C_BUFFER_PARTITION* p, const std::vector<int>& same) {
    for (int i = 0; i < p->frame_count; i++) {
      C_BUFFER* f = fix(same[i], 1);
      fill_page_id(f->page, same[i]);
      buf_set_dirty(f, 1);
      unfix(f);
    }
  }
};

// Whether a second fix of a page waits while the first is held.
TEST_F(Cache, FixModesShareOrExclude) {
  create(0);
  int page = alloc_pages(1)[0];
  struct { int first, second; bool waits; } cases[] = {{0, 0, false}, {0, 1, true}, {1, 0, true}, {1, 1, true}, {2, 0, true}};
  for (auto& k : cases) {
    C_BUFFER* a = fix(page, k.first);
    std::atomic<bool> done{false};
    C_BUFFER* b = nullptr;
    std::thread t([&] {
      char m[SY_MSG_SIZE];
      int s;
      ASSERT_EQ(new_session_handle(m, &s), 0);
      session_set_message_buffer(s, m);
      ASSERT_EQ(bcache_fix_page(c(), s, &b, 1, 9, page, k.second), 0) << m;
      done = true;
      bcache_unfix_page(c(), s, b);
      hnd_free_session(m, s);
    });
    if (k.waits) {
      // A second fix that should wait must still be waiting a while later.
      sy_sleep_ms(30);
      EXPECT_FALSE(done.load()) << k.first << "," << k.second;
    } else {
      // One that should not wait ends while the first is held, however
      // slowly its thread is scheduled.
      for (int i = 0; i < 10000 && !done.load(); i++) sy_sleep_ms(1);
      EXPECT_TRUE(done.load()) << k.first << "," << k.second;
      if (done.load()) {
        t.join();
        EXPECT_EQ(b, a);
      }
    }
    unfix(a);
    if (t.joinable()) t.join();
    EXPECT_TRUE(done.load());
  }
  Monitor m = monitor(c());
  EXPECT_EQ(m.fixed, 0);
}

// The byte a fix is told its caller reads first changes nothing of the
// fix, whatever its value, for a page cached or read in.
TEST_F(Cache, AFixToldWhereItsCallerReadsIsTheSameFix) {
  create(0);
  std::vector<int> ids = alloc_pages(300);
  ASSERT_NO_FATAL_FAILURE(write_new_pages(ids));
  const int nears[] = {-1, INT32_MIN, 0, 63, 4095, 4096, INT32_MAX};
  for (int round = 0; round < 2; round++) {
    for (size_t i = 0; i < ids.size(); i++) {
      const int mode = (int)(i % 2);
      C_BUFFER* f = nullptr;
      ASSERT_EQ(bcache_fix_page_near(c(), session_, &f, 1, 9, ids[i], mode, nears[i % 7]), 0) << msg_;
      ASSERT_TRUE(page_holds_id(f->page, ids[i])) << ids[i];
      EXPECT_EQ(f->status, BUF_FIXED);
      EXPECT_EQ(f->fix_mode, mode);
      EXPECT_EQ(f->m_page_id, ids[i]);
      // A second holder of a shared fix gets the same frame.
      if (mode == 0) {
        C_BUFFER* g = fix(ids[i], 0);
        EXPECT_EQ(g, f);
        unfix(g);
      }
      unfix(f);
    }
  }
  EXPECT_EQ(bcache_fix_page_near(c(), session_, nullptr, 1, 9, -3, 0, 0), -1);
  Monitor m = monitor(c());
  EXPECT_EQ(m.fixed, 0);
  EXPECT_EQ(m.unfixes, m.shared_fixes + m.excl_fixes + m.new_pages);
}

TEST_F(Cache, SharedHoldersAreCountedBeyondOneByte) {
  create(0);
  int page = alloc_pages(1)[0];
  std::vector<C_BUFFER*> held;
  for (int i = 0; i < 300; i++) held.push_back(fix(page, 0));
  EXPECT_EQ(held[0]->ref_count, 300u);
  Monitor m = monitor(c());
  EXPECT_EQ(m.shared_fixed, 1);
  EXPECT_EQ(m.shared_refs, 300);
  for (int i = 0; i < 299; i++) unfix(held[i]);
  EXPECT_EQ(held[0]->status, BUF_FIXED);  // a byte count would have reached 0 at 256
  unfix(held[299]);
  EXPECT_EQ(held[0]->status, BUF_CACHED);
}

TEST_F(Cache, TenThousandPagesThroughASmallCacheComeBackEqual) {
  create(0);
  std::vector<int> ids = alloc_pages(10000);
  int written;
  ASSERT_EQ(bcache_sync(c(), session_, -1, &written), 0) << msg_;
  Monitor m0 = monitor(c());
  ASSERT_NO_FATAL_FAILURE(write_new_pages(ids));
  // Pages already written back, whether queued or in the file, read back
  // as they were left.
  for (int i = 0; i < 100; i++) {
    C_BUFFER* f = fix(ids[i], 0);
    ASSERT_TRUE(page_holds_id(f->page, ids[i])) << i;
    unfix(f);
  }
  ASSERT_EQ(bcache_sync(c(), session_, -1, &written), 0) << msg_;
  Monitor m1 = monitor(c());
  EXPECT_EQ(m1.new_pages - m0.new_pages, 10000);
  // Each page reached the disk exactly once: as a victim or at the sync.
  EXPECT_EQ(m1.writes - m0.writes, 10000);
  EXPECT_GT(written, 0);
  EXPECT_LE(written, m1.parts * m1.frames0);
  EXPECT_EQ(bcache_invalidate(c(), -1), m1.cached);
  for (int id : ids) {
    C_BUFFER* f = fix(id, 0);
    ASSERT_TRUE(page_holds_id(f->page, id)) << id;
    unfix(f);
  }
  Monitor m = monitor(c());
  EXPECT_EQ(m.parts * m.frames0, 256);  // 1 MB of 4 KB frames
  EXPECT_EQ(m.free_frames + m.cached + m.fixed, 256);
  EXPECT_EQ(m.fixed, 0);
  EXPECT_EQ(m.shared_fixes + m.excl_fixes, m.cached_hits + m.shared_hits + m.reads);
  EXPECT_EQ(m.unfixes, m.shared_fixes + m.excl_fixes + m.new_pages);
  EXPECT_GE(m.reads - m1.reads, 10000);
}

TEST_F(Cache, InvalidationLeavesHeldFramesToTheirHolders) {
  create(0);
  std::vector<int> ids = alloc_pages(600);
  C_BUFFER* held = fix(ids[0], 1);
  fill_page_id(held->page, 4242);
  // Every cached frame is dropped, and the held one counts too.
  int cached = monitor(c()).cached;
  EXPECT_EQ(bcache_invalidate(c(), 1), cached + 1);
  EXPECT_EQ(monitor(c()).cached, 0);
  // Reuse every other frame of the cache; the held one must stay intact.
  for (size_t i = 1; i < ids.size(); i++) {
    C_BUFFER* f;
    ASSERT_EQ(bcache_new_page(c(), session_, &f, 1, 9, ids[i]), 0) << msg_;
    EXPECT_NE(f, held);
    unfix(f);
  }
  EXPECT_EQ(held->m_page_id, ids[0]);
  EXPECT_EQ(held->status, BUF_FIXED);
  EXPECT_TRUE(page_holds_id(held->page, 4242));
  buf_set_dirty(held, 1);
  unfix(held);
  // The invalidated image is gone at the last unfix and never written.
  EXPECT_EQ(held->status, BUF_FREE);
  int written;
  ASSERT_EQ(bcache_sync(c(), session_, 1, &written), 0);
  C_BUFFER* again = fix(ids[0], 0);
  EXPECT_FALSE(page_holds_id(again->page, 4242));
  unfix(again);
}

struct HookProbe {
  C_BUFFER_CACHE* cache;
  std::atomic<int> calls{0};
  std::atomic<int> lock_held{0};
  int refuse = 0;
};

int probe_hook(void* ctx, int session, int volume_id, int page_id) {
  HookProbe* p = (HookProbe*)ctx;
  (void)volume_id;
  p->calls++;
  C_BUFFER_PARTITION* part = bcache_partition_of(p->cache, page_id);
  if (wsp_spin_try(&part->lock) != 0)
    p->lock_held++;
  else
    wsp_spin_unlock(&part->lock);
  if (p->refuse) return sy_msg(session_message_buffer(session), "before-image refused %d.", page_id);
  return 0;
}

TEST_F(Cache, EveryWriteCallsTheBeforeImageHookWithoutThePartitionLock) {
  create(0);
  std::vector<int> ids = alloc_pages(400);
  int n;
  ASSERT_EQ(bcache_sync(c(), session_, -1, &n), 0);
  HookProbe probe;
  probe.cache = c();
  disk_.before_write = probe_hook;
  disk_.before_write_ctx = &probe;
  Monitor m0 = monitor(c());
  ASSERT_NO_FATAL_FAILURE(write_new_pages(ids));
  ASSERT_EQ(bcache_sync(c(), session_, -1, &n), 0);
  C_PAGE_IMAGE own;
  fill_page_id(own.page, 77);
  ASSERT_EQ(bcache_write_page(c(), session_, 1, ids[0], &own), 0);
  Monitor m1 = monitor(c());
  EXPECT_EQ(probe.calls.load(), m1.writes - m0.writes + 1);
  EXPECT_EQ(probe.lock_held.load(), 0);
  C_BUFFER* f = fix(ids[0], 0);
  EXPECT_TRUE(page_holds_id(f->page, 77));
  unfix(f);

  // A refusing hook stops the write and the frame stays dirty.
  f = fix(ids[1], 1);
  buf_set_dirty(f, 1);
  unfix(f);
  probe.refuse = 1;
  EXPECT_EQ(bcache_sync(c(), session_, 1, &n), -1);
  EXPECT_EQ(std::string(msg_), "before-image refused " + std::to_string(ids[1]) + ".");
  EXPECT_EQ(f->dirty.load(), 1);
  probe.refuse = 0;
  ASSERT_EQ(bcache_sync(c(), session_, 1, &n), 0);
  EXPECT_EQ(n, 1);
  disk_.before_write = nullptr;
}

// Holds the first write of one page in the before-image hook until the
// test lets it go.
struct HeldWrite {
  int page = -1;
  std::atomic<int> entered{0};
  std::atomic<int> release{0};
};

int hold_hook(void* ctx, int, int, int page_id) {
  HeldWrite* h = (HeldWrite*)ctx;
  if (page_id == h->page && h->entered.fetch_add(1) == 0)
    while (!h->release.load()) sy_sleep_ms(1);
  return 0;
}

// A frame taken for another page is written with the partition lock given
// up, and a fix may take it while the hook runs. What is queued is the
// image as it stood when the write began, never bytes a holder writes
// meanwhile (a change made half before and half after a later copy would
// reach the file torn); the holder's change stays in the frame, dirty, and
// goes out with the next write.
TEST_F(Cache, VictimWriteQueuesTheImageAsItStoodWhenTheWriteBegan) {
  create(0);
  C_BUFFER_PARTITION* p = nullptr;
  std::vector<int> same;
  ASSERT_NO_FATAL_FAILURE(pages_of_one_partition(300, &p, &same));
  dirty_every_frame(p, same);
  HeldWrite held;
  held.page = same[0];  // the oldest frame: the first victim
  disk_.before_write = hold_hook;
  disk_.before_write_ctx = &held;
  std::atomic<int> fixed{-1};
  std::thread t([&] {
    char m[SY_MSG_SIZE];
    int s;
    if (new_session_handle(m, &s) != 0) return;
    session_set_message_buffer(s, m);
    C_BUFFER* f = nullptr;
    fixed = bcache_fix_page(c(), s, &f, 1, 9, same[(size_t)p->frame_count], 0);
    if (fixed == 0) bcache_unfix_page(c(), s, f);
    hnd_free_session(m, s);
  });
  for (int i = 0; i < 60000 && held.entered.load() == 0; i++) sy_sleep_ms(1);
  const bool writing = held.entered.load() > 0;
  if (writing) {
    C_BUFFER* f = fix(same[0], 1);
    fill_page_id(f->page, 5000);
    buf_set_dirty(f, 1);
    unfix(f);
  }
  held.release = 1;
  t.join();
  ASSERT_TRUE(writing);
  EXPECT_EQ(fixed.load(), 0);
  EXPECT_TRUE(page_holds_id(raw_page(same[0]).data(), same[0]));
  int n;
  ASSERT_EQ(bcache_sync(c(), session_, 1, &n), 0) << msg_;
  EXPECT_TRUE(page_holds_id(raw_page(same[0]).data(), 5000));
  disk_.before_write = nullptr;
  disk_.before_write_ctx = nullptr;
}

// Images written through wait in the disk's write-back queue: a fix and a
// read of the disk see them at once, the file only after the flush, and
// the flush asks for the force behind them once, not once an image.
int count_file_writes(void* ctx, int, const int32_t*, int) {
  ++*(int*)ctx;
  return 0;
}

TEST_F(Cache, ImagesWrittenThroughReachTheFileBehindOneForce) {
  create(0);
  std::vector<int> ids = alloc_pages(8);
  int n;
  ASSERT_EQ(bcache_sync(c(), session_, -1, &n), 0);
  ASSERT_NO_FATAL_FAILURE(write_new_pages(ids));
  ASSERT_EQ(bcache_sync(c(), session_, -1, &n), 0);
  ASSERT_EQ(disk_flush_files(&disk_, session_), 0) << msg_;
  int forces = 0;
  disk_.before_file_write = count_file_writes;
  disk_.before_write_ctx = &forces;
  for (size_t i = 0; i < ids.size(); i++) {
    C_PAGE_IMAGE own;
    fill_page_id(own.page, 1000 + (int)i);
    ASSERT_EQ(bcache_write_page(c(), session_, 1, ids[i], &own), 0) << msg_;
  }
  EXPECT_EQ(forces, 0);
  int fd = open((dir_ + "/ts00001.vdf").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  uint8_t b[4096];
  ASSERT_EQ(pread(fd, b, sizeof(b), (off_t)disk_page_of(ids[3]) * 4096), 4096);
  EXPECT_TRUE(page_holds_id(b, ids[3]));  // still the image before
  C_BUFFER* f = fix(ids[3], 0);
  EXPECT_TRUE(page_holds_id(f->page, 1003));
  unfix(f);
  EXPECT_TRUE(page_holds_id(raw_page(ids[5]).data(), 1005));
  ASSERT_EQ(disk_flush_files(&disk_, session_), 0) << msg_;
  EXPECT_EQ(forces, 1);
  for (size_t i = 0; i < ids.size(); i++) {
    ASSERT_EQ(pread(fd, b, sizeof(b), (off_t)disk_page_of(ids[i]) * 4096), 4096);
    EXPECT_TRUE(page_holds_id(b, 1000 + (int)i)) << i;
  }
  close(fd);
  disk_.before_file_write = nullptr;
  disk_.before_write_ctx = nullptr;
}

TEST_F(Cache, FailedVictimWriteKeepsTheVictimAndFailsTheFix) {
  create(0);
  C_BUFFER_PARTITION* p = nullptr;
  std::vector<int> same;
  ASSERT_NO_FATAL_FAILURE(pages_of_one_partition(300, &p, &same));
  dirty_every_frame(p, same);
  oftab_set_read_only(1);
  C_BUFFER* f = nullptr;
  EXPECT_EQ(bcache_fix_page(c(), session_, &f, 1, 9, same[p->frame_count], 0), -1);
  EXPECT_STREQ(msg_, "access denied (read-only mode).");
  int dirty = 0;
  for (int i = 0; i < p->frame_count; i++) dirty += p->frames.load()[i].dirty.load();
  EXPECT_EQ(dirty, p->frame_count);
  oftab_set_read_only(0);
  ASSERT_EQ(bcache_fix_page(c(), session_, &f, 1, 9, same[p->frame_count], 0), 0) << msg_;
  unfix(f);
}

TEST_F(Cache, WriteBackThatCannotReachTheFileLosesNothing) {
  create(0);
  std::vector<int> ids = alloc_pages(600);
  int n;
  ASSERT_EQ(bcache_sync(c(), session_, -1, &n), 0);
  ASSERT_NO_FATAL_FAILURE(write_new_pages(ids));
  std::vector<int> queued(disk_.queue_ids, disk_.queue_ids + disk_.queue_count);
  ASSERT_GT(queued.size(), 0u);
  oftab_set_read_only(1);  // every write to the files now fails
  EXPECT_EQ(disk_flush_queue(&disk_, session_), -1);
  EXPECT_STREQ(msg_, "access denied (read-only mode).");
  EXPECT_EQ(bcache_sync(c(), session_, -1, &n), -1);
  // The images that could not be written are still the pages' images.
  for (int id : queued) ASSERT_TRUE(page_holds_id(raw_page(id).data(), id)) << id;
  oftab_set_read_only(0);
  ASSERT_EQ(bcache_sync(c(), session_, -1, &n), 0) << msg_;
  ASSERT_EQ(disk_flush_files(&disk_, session_), 0);
  EXPECT_EQ(disk_.queue_count, 0);
  int fd = open((dir_ + "/ts00001.vdf").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  uint8_t b[4096];
  for (int id : ids) {
    ASSERT_EQ(pread(fd, b, sizeof(b), (off_t)disk_page_of(id) * 4096), 4096);
    ASSERT_TRUE(page_holds_id(b, id)) << id;
  }
  close(fd);
}

TEST_F(Cache, SyncSkipsCleanPartitionsAndWritesFixedDirtyFrames) {
  create(0);
  int page = alloc_pages(1)[0];
  int n;
  ASSERT_EQ(bcache_sync(c(), session_, -1, &n), 0);
  ASSERT_EQ(bcache_sync(c(), session_, -1, &n), 0);
  EXPECT_EQ(n, 0);
  C_BUFFER* f = fix(page, 1);
  fill_page_id(f->page, 5);
  buf_set_dirty(f, 1);
  // Not yet unfixed: the partition's dirty flag is still clear.
  ASSERT_EQ(bcache_sync(c(), session_, -1, &n), 0);
  EXPECT_EQ(n, 0);
  unfix(f);
  f = fix(page, 1);
  fill_page_id(f->page, 6);
  buf_set_dirty(f, 1);
  ASSERT_EQ(bcache_sync(c(), session_, 1, &n), 0);
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(page_holds_id(raw_page(page).data(), 6));
  unfix(f);
}

TEST_F(Cache, NewPageOfAnUnheldPageDropsItAndOfAHeldOneIsBusy) {
  SyClockSpeedScope fast(1000);
  create(0);
  int page = alloc_pages(1)[0];
  C_BUFFER* f = fix(page, 1);
  fill_page_id(f->page, 1);
  buf_set_dirty(f, 1);
  unfix(f);
  C_BUFFER* g;
  ASSERT_EQ(bcache_new_page(c(), session_, &g, 1, 9, page), 0);
  EXPECT_EQ(g->new_mark, 1);
  EXPECT_EQ(g->dirty.load(), 0);  // the old image went without a write
  unfix(g);
  int n;
  ASSERT_EQ(bcache_sync(c(), session_, 1, &n), 0);
  EXPECT_FALSE(page_holds_id(raw_page(page).data(), 1));
  f = fix(page, 0);
  EXPECT_EQ(bcache_new_page(c(), session_, &g, 1, 9, page), -1);
  EXPECT_EQ(std::string(msg_), "page " + std::to_string(page) + " busy (C1922).");
  EXPECT_EQ(bcache_evict_page(c(), msg_, 1, page), -1);
  unfix(f);
  EXPECT_EQ(bcache_evict_page(c(), msg_, 1, page), 0);
}

// A new page's image starts all zero whichever frame it takes: a frame
// that held another page (its victim written back or clean), or the frame
// of the same page's old image. What its format leaves unwritten must not
// carry the bytes of the page before into the file.
TEST_F(Cache, NewPageStartsZeroWhateverItsFrameHeld) {
  create(0);
  C_BUFFER_PARTITION* p;
  std::vector<int> same;
  ASSERT_NO_FATAL_FAILURE(pages_of_one_partition(600, &p, &same));
  ASSERT_GE((int)same.size(), 2 * p->frame_count);
  const std::vector<uint8_t> zero(BCACHE_PAGE_SIZE, 0);
  auto expect_zero = [&](C_BUFFER* g, const char* what, int id) {
    EXPECT_EQ(0, memcmp(g->page, zero.data(), BCACHE_PAGE_SIZE)) << what << " " << id;
  };
  // Every frame dirty with an image of its own: each new page takes a
  // victim that is written back first.
  ASSERT_NO_FATAL_FAILURE(dirty_every_frame(p, same));
  for (int i = p->frame_count; i < 2 * p->frame_count; i++) {
    C_BUFFER* g;
    ASSERT_EQ(bcache_new_page(c(), session_, &g, 1, 9, same[i]), 0) << msg_;
    expect_zero(g, "victim of", same[i]);
    fill_page_id(g->page, same[i]);
    unfix(g);
  }
  // Clean victims now (the last images were never marked dirty), and the
  // cached image of the very page.
  C_BUFFER* g;
  ASSERT_EQ(bcache_new_page(c(), session_, &g, 1, 9, same[0]), 0) << msg_;
  expect_zero(g, "clean victim of", same[0]);
  unfix(g);
  const int cached = same[p->frame_count];
  C_BUFFER* f = fix(cached, 1);
  fill_page_id(f->page, cached);
  unfix(f);
  ASSERT_EQ(bcache_new_page(c(), session_, &g, 1, 9, cached), 0) << msg_;
  expect_zero(g, "old image of", cached);
  unfix(g);
}

// Threads fix pages of a cache too small for them in both modes at once,
// so that frames are taken, written back and read again all the time. Each
// holder marks the page as held in its mode while it has it: an exclusive
// holder that meets any other holder, or a shared one that meets an
// exclusive holder, is a fault of the fix. An exclusive holder counts its
// fix in every word of the image (so that a shared holder sees a torn one);
// at the end every page holds the count of exclusive fixes it had, so no
// change was lost on its way out of a frame and back.
TEST_F(Cache, ConcurrentFixesShareOrExcludeWhileFramesAreReused) {
  create(0);
  constexpr int kPages = 400, kHot = 8, kThreads = 4, kFixes = 3000;
  std::vector<int> ids = alloc_pages(kPages);
  for (int id : ids) {
    C_BUFFER* f;
    ASSERT_EQ(bcache_new_page(c(), session_, &f, 1, 9, id), 0) << msg_;
    memset(f->page, 0, 4096);
    buf_set_dirty(f, 1);
    unfix(f);
  }
  ASSERT_GT(kPages, monitor(c()).parts * monitor(c()).frames0);
  std::vector<std::atomic<int>> holders(kPages);  // -1 held exclusive, else shared holders
  std::vector<std::atomic<uint32_t>> changes(kPages);
  std::atomic<int> faults{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; t++)
    ts.emplace_back([&, t] {
      char m[SY_MSG_SIZE];
      int s;
      if (new_session_handle(m, &s) != 0) {
        faults++;
        return;
      }
      session_set_message_buffer(s, m);
      uint32_t x = 12345u + 777u * (uint32_t)t;
      for (int i = 0; i < kFixes; i++) {
        x = x * 1103515245u + 12345u;
        // Half the fixes go to a few pages, so that holders meet often.
        const int k = (int)((x >> 8) % ((x >> 3) % 2 == 0 ? kHot : kPages)), mode = (x >> 4) % 3 == 0 ? 1 : 0;
        C_BUFFER* f;
        if (bcache_fix_page(c(), s, &f, 1, 9, ids[(size_t)k], mode) != 0) {
          faults++;
          break;
        }
        if (mode != 0) {
          int none = 0;
          if (!holders[(size_t)k].compare_exchange_strong(none, -1)) faults++;
          const uint32_t n = sy_get_le32(f->page) + 1;
          for (int at = 0; at < 4096; at += 4) sy_put_le32(f->page + at, n);
          buf_set_dirty(f, 1);
          changes[(size_t)k]++;
          holders[(size_t)k].store(0);
        } else {
          if (holders[(size_t)k].fetch_add(1) < 0) faults++;
          for (int at = 4; at < 4096; at += 4)
            if (sy_get_le32(f->page + at) != sy_get_le32(f->page)) {
              faults++;
              break;
            }
          holders[(size_t)k].fetch_sub(1);
        }
        bcache_unfix_page(c(), s, f);
      }
      hnd_free_session(m, s);
    });
  for (auto& th : ts) th.join();
  EXPECT_EQ(faults.load(), 0);
  for (int k = 0; k < kPages; k++) {
    C_BUFFER* f = fix(ids[(size_t)k], 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(sy_get_le32(f->page), changes[(size_t)k].load()) << k;
    unfix(f);
  }
  Monitor m = monitor(c());
  EXPECT_EQ(m.fixed, 0);
  EXPECT_EQ(m.unfixes, m.shared_fixes + m.excl_fixes + m.new_pages);
}

TEST_F(Cache, ClockIsShiftedBeforeItOverflows) {
  create(0);
  C_BUFFER_PARTITION* p = nullptr;
  std::vector<int> same;
  ASSERT_NO_FATAL_FAILURE(pages_of_one_partition(400, &p, &same));
  for (int i = 0; i < p->frame_count; i++) unfix(fix(same[i], 0));
  C_BUFFER* frames = p->frames.load();
  // Stamps that collapse to one value under the shift: the first frame wins.
  p->clock = 2147483648u;
  for (int i = 0; i < p->frame_count; i++) frames[i].stamp = 2147483648u - 200 + (uint32_t)(i % 2);
  frames[3].stamp = 2147483648u - 1000;  // the oldest, still oldest after the shift
  C_BUFFER* f = fix(same[p->frame_count], 0);
  EXPECT_EQ(f, &frames[3]);
  EXPECT_EQ(p->clock, (2147483648u >> 8) + 1);
  EXPECT_EQ(frames[1].stamp, (2147483648u - 199) >> 8);
  unfix(f);
}

TEST_F(Cache, HotPagesServeSharedFixesAndNineSetsDoNotFit) {
  create(0);
  int page = alloc_pages(1)[0];
  static uint8_t image[4096];
  fill_page_id(image, 99);
  int32_t ids[1] = {page};
  const void* sources[1] = {image};
  int32_t offsets[1] = {-1};
  ASSERT_EQ(bcache_attach_hot_pages(c(), msg_, 1, ids, sources, offsets, 1), 0);
  C_BUFFER* f = fix(page, 0);
  EXPECT_TRUE(page_holds_id(f->page, 99));
  unfix(f);
  bcache_invalidate(c(), 1);
  f = fix(page, 1);  // exclusive fixes read the disk
  EXPECT_FALSE(page_holds_id(f->page, 99));
  unfix(f);
  for (int v = 2; v <= 8; v++) ASSERT_EQ(bcache_attach_hot_pages(c(), msg_, v, ids, sources, offsets, 1), 0);
  EXPECT_EQ(bcache_attach_hot_pages(c(), msg_, 9, ids, sources, offsets, 1), -1);
  EXPECT_STREQ(msg_, "cannot add hot pages (1).");
  for (int v = 1; v <= 8; v++) bcache_detach_hot_pages(c(), v);
  EXPECT_EQ(c()->hot.attached.load(), 0);
}

// A page read from the set stays cached after the set is gone only if the
// disk holds the same: a clean copy taken from the set is dropped at the
// detach, a changed page is kept for its write.
TEST_F(Cache, DetachDropsTheCleanFramesTheSetFilled) {
  create(0);
  std::vector<int> pages = alloc_pages(2);
  static uint8_t image[4096];
  fill_page_id(image, 77);
  int32_t ids[2] = {pages[0], pages[1]};
  const void* sources[2] = {image, image};
  int32_t offsets[2] = {-1, -1};
  ASSERT_EQ(bcache_attach_hot_pages(c(), msg_, 1, ids, sources, offsets, 2), 0);
  C_BUFFER* f = fix(pages[0], 0);
  EXPECT_TRUE(page_holds_id(f->page, 77));
  unfix(f);
  f = fix(pages[1], 0);
  unfix(f);
  f = fix(pages[1], 1);  // the cached copy, changed
  EXPECT_TRUE(page_holds_id(f->page, 77));
  f->page[0] = 5;
  buf_set_dirty(f, 1);
  unfix(f);
  bcache_detach_hot_pages(c(), 1);
  f = fix(pages[0], 0);
  EXPECT_FALSE(page_holds_id(f->page, 77)) << "a page of the detached set was served again";
  unfix(f);
  f = fix(pages[1], 0);
  EXPECT_EQ(f->page[0], 5) << "a changed page was dropped unwritten";
  unfix(f);
}

TEST_F(Cache, PageIsBroughtInOutsideThePartitionLockAndDetachWaitsForTheCopy) {
  create(0);
  int page = alloc_pages(1)[0];
  std::string fifo = dir_ + "/hot.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int32_t ids[1] = {page};
  const void* sources[1] = {fifo.c_str()};
  int32_t offsets[1] = {0};
  ASSERT_EQ(bcache_attach_hot_pages(c(), msg_, 1, ids, sources, offsets, 1), 0);
  std::atomic<int> order{0}, fixed_at{0}, detached_at{0};
  // Set before the page's bytes are written to the pipe: the copy cannot
  // end before it, so a detach that waits for the copy sees it set.
  std::atomic<bool> written{false}, written_at_detach{false};
  std::thread reader([&] {
    char m[SY_MSG_SIZE];
    int s;
    ASSERT_EQ(new_session_handle(m, &s), 0);
    session_set_message_buffer(s, m);
    C_BUFFER* f;
    ASSERT_EQ(bcache_fix_page(c(), s, &f, 1, 9, page, 0), 0) << m;  // blocks on the pipe
    fixed_at = ++order;
    EXPECT_TRUE(page_holds_id(f->page, 31));
    bcache_unfix_page(c(), s, f);
    hnd_free_session(m, s);
  });
  while (c()->hot.sets[0].users.load() == 0) std::this_thread::yield();
  // The copy is under way: the page's partition is free for others.
  C_BUFFER_PARTITION* part = bcache_partition_of(c(), page);
  EXPECT_EQ(wsp_spin_try(&part->lock), 0);
  wsp_spin_unlock(&part->lock);
  std::thread detacher([&] {
    bcache_detach_hot_pages(c(), 1);
    written_at_detach = written.load();
    detached_at = ++order;
  });
  sy_sleep_ms(30);
  EXPECT_EQ(detached_at.load(), 0);
  int fd = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  uint8_t image[4096];
  fill_page_id(image, 31);
  written = true;
  ASSERT_EQ(write(fd, image, sizeof(image)), 4096);
  close(fd);
  reader.join();
  detacher.join();
  // The reader's own count after its fix returns may come after the
  // detacher's: only the copy is waited for.
  EXPECT_TRUE(written_at_detach.load());
  EXPECT_GT(fixed_at.load(), 0);
}

TEST_F(Cache, FixOfAMissingOrInvalidPageFails) {
  create(0);
  C_BUFFER* f;
  EXPECT_EQ(bcache_fix_page(c(), session_, &f, 1, 9, -1, 0), -1);
  EXPECT_STREQ(msg_, "attempted to read an invalid page -1 (FFFFFFFF).");
  EXPECT_EQ(bcache_new_page(c(), session_, &f, 1, 9, -2), -1);
  EXPECT_STREQ(msg_, "attempted to allocate an invalid page -2.");
  EXPECT_EQ(bcache_fix_page(c(), session_, &f, 1, 9, 1 << 17 | 5000, 0), -1);
  EXPECT_STREQ(msg_, "cannot read disk page 136072 (1,5000).");
  Monitor m = monitor(c());
  EXPECT_EQ(m.fixed, 0);
}

TEST(CacheStart, SizesWindowsAndLazyBinding) {
  C_BUFFER_CACHE c;
  char msg[SY_MSG_SIZE];
  ASSERT_EQ(bcache_init(&c, msg, 131072, 32, 0, 0), 0);
  EXPECT_EQ(c.partition_count, 1024);
  EXPECT_EQ(c.partitions[0].frame_count, 32);
  bcache_finalize(&c);
  EXPECT_EQ(bcache_init(&c, msg, 4096, 32, 0, 1024), -1);
  EXPECT_STREQ(msg, "mem64 not supported in this version.");
  EXPECT_EQ(c.partitions, nullptr);
  EXPECT_EQ(bcache_init(&c, msg, 4, 32, 0, 0), -1);
  ASSERT_EQ(bcache_init(&c, msg, 131072, 32, 1, 0), 0);
  EXPECT_NE(c.partitions[0].frames.load(), nullptr);
  EXPECT_NE(c.partitions[128].frames.load(), nullptr);
  EXPECT_EQ(c.partitions[1].frames.load(), nullptr);
  int parts, frames0, ps, i7[7];
  double d8[8];
  bcache_monitor(&c, &parts, &frames0, &ps, &d8[0], &d8[1], &d8[2], &d8[3], &d8[4], &d8[5], &d8[6], &d8[7], &i7[0],
                 &i7[1], &i7[2], &i7[3], &i7[4], &i7[5], &i7[6]);
  EXPECT_EQ(frames0, 32);
  EXPECT_EQ(i7[4], 8 * 32);  // free frames of the 8 bound partitions
  EXPECT_EQ(bcache_partition_of(&c, 5), &c.partitions[5]);  // bound on first use
  EXPECT_NE(c.partitions[5].frames.load(), nullptr);
  bcache_finalize(&c);
  C_BUFFER_WINDOWS w;
  EXPECT_EQ(bwin_init(&w, msg, 0, 4, 4096), 0);
  bwin_finalize(&w);
}

}  // namespace

namespace {

class CacheExports : public PageStore {};

TEST_F(CacheExports, SyncBindsTheCallersBufferAndCountsPages) {
  create(0);
  int p;
  ASSERT_EQ(disk_alloc_page(&disk_, session_, 2, -1, &p), 0);
  char mine[SY_MSG_SIZE] = "stale";
  int n = -1;
  ASSERT_EQ(ts_sys_sync(mine, session_, &n), 0) << mine;
  EXPECT_STREQ(mine, "");
  EXPECT_GT(n, 0);
  EXPECT_EQ(session_message_buffer(session_), mine);
  EXPECT_EQ(ts_sys_sync(mine, session_ + (1 << 16), &n), -1);
  EXPECT_NE(strstr(mine, "(C106)."), nullptr);
  int parts, frames0, ps, i7[7];
  double d8[8];
  ts_sys_monitor_buffer_cache(&parts, &frames0, &ps, &d8[0], &d8[1], &d8[2], &d8[3], &d8[4], &d8[5], &d8[6], &d8[7],
                              &i7[0], &i7[1], &i7[2], &i7[3], &i7[4], &i7[5], &i7[6]);
  EXPECT_EQ(parts * frames0, 256);
  EXPECT_GT(i7[5], 0);
  ts_sys_invalidate_buffer_cache();
  ts_sys_monitor_buffer_cache(&parts, &frames0, &ps, &d8[0], &d8[1], &d8[2], &d8[3], &d8[4], &d8[5], &d8[6], &d8[7],
                              &i7[0], &i7[1], &i7[2], &i7[3], &i7[4], &i7[5], &i7[6]);
  EXPECT_EQ(i7[5], 0);
  session_set_message_buffer(session_, msg_);
}

}  // namespace

namespace {

// The checked mark lasts exactly while the image stays as it was checked.
TEST_F(Cache, TheCheckedMarkLastsUntilTheImageMayChange) {
  std::vector<int> ids(1);
  ASSERT_NO_FATAL_FAILURE(one_synced_page(&ids[0]));
  enum Step { kShared, kExclusive, kEvicted, kNew };
  struct Case {
    const char* what;
    Step step;
    bool kept;
  } cases[] = {
      {"another shared fix", kShared, true},
      {"an exclusive fix", kExclusive, false},
      {"a read after eviction", kEvicted, false},
      {"a new page", kNew, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    C_BUFFER* f = fix(ids[0], 0);
    buf_set_checked(f);
    unfix(f);
    if (k.step == kShared || k.step == kExclusive) unfix(fix(ids[0], k.step == kShared ? 0 : 1));
    if (k.step == kEvicted) {
      ASSERT_EQ(bcache_evict_page(c(), msg_, 1, ids[0]), 0) << msg_;
    }
    if (k.step == kNew) {
      ASSERT_EQ(bcache_new_page(c(), session_, &f, 1, 9, ids[0]), 0) << msg_;
      fill_page_id(f->page, ids[0]);
      unfix(f);
    }
    f = fix(ids[0], 0);
    EXPECT_EQ(buf_checked(f) != 0, k.kept);
    unfix(f);
  }
}

// The image version moves exactly where the image may have changed, and
// never comes back: not for another copy of the page, not for a new page.
TEST_F(Cache, TheImageVersionMovesWithEveryChangeAndNeverRepeats) {
  std::vector<int> ids(1);
  ASSERT_NO_FATAL_FAILURE(one_synced_page(&ids[0]));
  enum Step { kShared, kExclusive, kDirtied, kCleared, kEvicted, kNew };
  struct Case {
    const char* what;
    Step step;
    bool kept;
  } cases[] = {
      {"another shared fix", kShared, true},
      {"an exclusive fix that changes nothing", kExclusive, true},
      {"a change marked dirty", kDirtied, false},
      {"the dirty mark taken off", kCleared, true},
      {"a read after eviction", kEvicted, false},
      {"a new page", kNew, false},
      {"a change marked dirty again", kDirtied, false},
  };
  std::set<uint64_t> seen;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    C_BUFFER* f = fix(ids[0], 0);
    const uint64_t before = buf_version(f);
    EXPECT_NE(before, 0u);
    seen.insert(before);
    unfix(f);
    if (k.step == kShared || k.step == kExclusive) unfix(fix(ids[0], k.step == kShared ? 0 : 1));
    if (k.step == kDirtied || k.step == kCleared) {
      f = fix(ids[0], 1);
      buf_set_dirty(f, k.step == kDirtied ? 1 : 0);
      unfix(f);
    }
    if (k.step == kEvicted) {
      int n = 0;
      ASSERT_EQ(bcache_sync(c(), session_, -1, &n), 0) << msg_;
      ASSERT_EQ(bcache_evict_page(c(), msg_, 1, ids[0]), 0) << msg_;
    }
    if (k.step == kNew) {
      ASSERT_EQ(bcache_new_page(c(), session_, &f, 1, 9, ids[0]), 0) << msg_;
      fill_page_id(f->page, ids[0]);
      unfix(f);
    }
    f = fix(ids[0], 0);
    const uint64_t after = buf_version(f);
    unfix(f);
    EXPECT_EQ(after == before, k.kept);
    if (!k.kept) {
      EXPECT_EQ(seen.count(after), 0u) << "a version came back";
    }
  }
}

}  // namespace
