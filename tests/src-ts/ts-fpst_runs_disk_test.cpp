// Lists written in runs over a real volume: pages built in private images
// and written straight to the disk, past the buffer cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src-ts/ts-fpst-chain.h"
#include "src-ts/ts-vtx.h"
#include "sys/sy-bytes.h"
#include "sys/sy-heap.h"
#include "tests/src-ts/ts-fpst_store_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// n data areas and a tail of `tail` bytes; area i starts with rowid 10 i and
// every byte after that depends on its place, so a page written to the
// wrong place or left stale shows.
Bytes areas(int n, int tail, int salt = 0) {
  Bytes b((size_t)n * FPST_AREA_SIZE + tail);
  for (size_t j = 0; j < b.size(); j++) b[j] = (uint8_t)(j * 7 + j / FPST_AREA_SIZE * 13 + salt);
  for (int i = 0; i <= n; i++)
    if ((size_t)i * FPST_AREA_SIZE + 4 <= b.size()) sy_put_be32(&b[(size_t)i * FPST_AREA_SIZE], 0x80000000u | (10u * i));
  return b;
}

int gather(void* ctx, char*, const uint8_t* area, int length) {
  Bytes* out = (Bytes*)ctx;
  out->insert(out->end(), area, area + length);
  return 0;
}

class RunsDisk : public FpstStore {
 protected:
  // The list's data areas in reading order.
  Bytes read_list(T_POST_HEAD head) {
    T_FPST_INDEX ix = index();
    Bytes out;
    EXPECT_EQ(fpst_walk_areas(&ix.pages, msg_, head, gather, &out), 0) << msg_;
    return out;
  }
  // The ring from its first page, by NEXT.
  std::vector<int32_t> ring(T_POST_HEAD head) {
    T_FPST_INDEX ix = index();
    T_CHAIN_FORM form;
    EXPECT_EQ(fpst_chain_type(&ix.pages, msg_, head, &form), 0) << msg_;
    std::vector<int32_t> r;
    for (int32_t p = form.first; p != -1 && r.size() < 100000;) {
      r.push_back(p);
      if (p == form.last) break;
      p = links(p).next;
    }
    return r;
  }
  T_CHAIN_HEADER links(int32_t page) {
    T_CHAIN_HEADER h = {};
    fpst_get_chain_header(page_record_ptr(this->page(index_no_, page).data(), 0), &h);
    return h;
  }
  double disk_reads() {
    int a, b, c, sf, sr, ef, er, fr, cf, fx;
    double d[8];
    bcache_monitor(&w_->bcache, &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &sf, &sr, &ef,
                   &er, &fr, &cf, &fx);
    return d[6];
  }
  // Whether a page has a cache frame: fixing it then reads nothing.
  bool cached(int32_t page) {
    double before = disk_reads();
    this->page(index_no_, page);
    return disk_reads() == before;
  }
  void flush_cache() {
    sync();
    bcache_invalidate(&w_->bcache, vol_);
  }
  T_POST_HEAD write(const Bytes& data, const T_FPST_EXTENTS* ext = nullptr) {
    T_FPST_INDEX ix = index();
    T_POST_HEAD head = {-1, 0};
    EXPECT_EQ(fpst_write_runs(&ix.pages, ext ? ext : ix.extents, msg_, data.data(), (int)data.size(), &head), 0)
        << msg_;
    return head;
  }
};

// 2 blocks, 2 single pages and a tail. Only the pages whose links change
// after they are written (the last of each block, and each block's first
// page when the next run's SKIP reaches it) ever take a cache frame.
TEST_F(RunsDisk, LongListReadsBackAfterFlushAndReopen) {
  Bytes data = areas(130, 40);
  T_POST_HEAD head = write(data);
  EXPECT_EQ(fixed_frames(), 0);
  // From the tail to the last page, then round from the first: each page
  // is fixed here for the first time.
  std::vector<int32_t> r;
  std::vector<bool> was_cached;
  T_CHAIN_HEADER th;
  fpst_get_chain_header(page_record_ptr(page(index_no_, head.w0).data(), head.w1), &th);
  int32_t last = th.next;
  for (int32_t p = last; r.size() < 200;) {
    was_cached.push_back(cached(p));
    r.push_back(p);
    p = links(p).next;
    if (p == last) break;
  }
  ASSERT_EQ(r.size(), 130u);
  std::rotate(r.begin(), r.begin() + 1, r.end());
  std::rotate(was_cached.begin(), was_cached.begin() + 1, was_cached.end());
  EXPECT_EQ(ring(head), r);
  for (int i = 0; i < 130; i++) {
    SCOPED_TRACE(i);
    bool linked_later = i == 63 || i == 127 || i == 0 || i == 64;
    EXPECT_EQ(was_cached[i], linked_later);
    EXPECT_TRUE(owned(r[i]));
  }
  // Blocks are whole extents; SKIP leads from run to run.
  EXPECT_EQ(r[63], r[0] + 63);
  EXPECT_EQ(r[0] % 64, 0);
  EXPECT_EQ(links(r[0]).skip, r[64]);
  EXPECT_EQ(links(r[64]).skip, r[128]);
  EXPECT_EQ(links(r[128]).skip, -1);
  EXPECT_EQ(links(r[129]).next, r[0]);
  EXPECT_EQ(read_list(head), data);
  flush_cache();
  EXPECT_EQ(read_list(head), data);
  reopen_volume();
  EXPECT_EQ(read_list(head), data);
  T_FPST_INDEX ix = index();
  int64_t free_before = volume_free_pages();
  ASSERT_EQ(fpst_free_key_chain(&ix.pages, msg_, head, 0), 0) << msg_;
  // The full pages and the page the tail had to itself.
  EXPECT_EQ(volume_free_pages(), free_before + 131);
}

// Pages of an old list reused by the steps: its cached frames (dirty, with
// old contents) must never reach the disk after the straight writes.
TEST_F(RunsDisk, ReusedPagesKeepTheNewContents) {
  T_POST_HEAD old = write(areas(66, 0, 1));
  std::vector<int32_t> old_ring = ring(old);
  // Every old page gets a dirty frame.
  for (int32_t p : old_ring) {
    C_BUFFER* f;
    ASSERT_EQ(bcache_fix_page(&w_->bcache, session_, &f, vol_, index_no_, p, 1), 0) << msg_;
    buf_set_dirty(f, 1);
    bcache_unfix_page(&w_->bcache, session_, f);
  }
  T_FPST_INDEX ix = index();
  C_CHAIN_PAGE_COLLECTOR c;
  chain_collect_init(&c);
  ASSERT_EQ(fpst_collect_chain(&ix.pages, msg_, old, 0, &c), 0) << msg_;
  ASSERT_EQ(c.extents.count, 1);
  ASSERT_EQ(c.pages.count, 2);
  Bytes data = areas(66, 0, 2);
  int32_t ring_first = -1, last = -1, block = -1;
  int bytes = 0;
  ASSERT_EQ(fpst_write_extent(&ix.pages, ix.extents, msg_, &c, -1, &ring_first, &block, &last, data.data()), 0)
      << msg_;
  EXPECT_EQ(block, old_ring[0]);
  ASSERT_EQ(fpst_write_full_pages(&ix.pages, ix.extents, msg_, &c, block, &ring_first, &last,
                                  data.data() + 64 * FPST_AREA_SIZE, 2 * FPST_AREA_SIZE, &bytes),
            0)
      << msg_;
  EXPECT_EQ(bytes, 2 * FPST_AREA_SIZE);
  EXPECT_EQ(last, old_ring[65]);
  chain_collect_free(&c);
  T_POST_HEAD head = {last, 0};
  EXPECT_EQ(ring(head), old_ring);
  flush_cache();
  EXPECT_EQ(read_list(head), data);
  for (int32_t p : {old_ring[5], old_ring[64]}) {
    Bytes raw = raw_page(p);
    EXPECT_EQ(page_own_id(raw.data()), p);
    EXPECT_EQ(page_file_no(raw.data()), index_no_);
  }
}

// A transaction that frees a committed list and writes a new one into the
// freed pages, straight to the disk, is rolled back: the old list reads
// back and the new pages are free again.
TEST_F(RunsDisk, RollbackLeavesTheVolumeAsBefore) {
  std::string log_dir = dir_ + "/log";
  const char* logs[1] = {log_dir.c_str()};
  C_VOLUME_TX tx;
  ASSERT_EQ(voltx_init(msg_, &tx, vol_, &disk_, logs, 1, 64, 1), 0) << msg_;
  ASSERT_EQ(voltx_reset_logs(&tx, session_), 0) << msg_;
  ASSERT_EQ(voltx_rebuild_ages(&tx, session_), 0) << msg_;
  ASSERT_EQ(voltx_start_logging(&tx, session_, disk_last_page_id(&disk_), 0), 0) << msg_;
  Bytes old_data = areas(70, 100, 3);
  T_POST_HEAD old = write(old_data);
  ASSERT_EQ(voltx_end_logging(&tx, session_), 0) << msg_;
  int64_t free_at_commit = volume_free_pages();
  std::vector<int32_t> owned_at_commit;
  for (int32_t p = 1 << 17; p < (1 << 17) + 4096; p++)
    if (owned(p)) owned_at_commit.push_back(p);

  ASSERT_EQ(voltx_start_logging(&tx, session_, disk_last_page_id(&disk_), 0), 0) << msg_;
  T_FPST_INDEX ix = index();
  std::vector<int32_t> old_ring = ring(old);
  ASSERT_EQ(fpst_free_key_chain(&ix.pages, msg_, old, 0), 0) << msg_;
  Bytes new_data = areas(140, 7, 4);
  T_POST_HEAD fresh = write(new_data);
  std::vector<int32_t> new_ring = ring(fresh);
  int reused = 0;
  for (int32_t p : new_ring)
    for (int32_t q : old_ring) reused += p == q;
  EXPECT_GT(reused, 60);
  EXPECT_EQ(read_list(fresh), new_data);
  sync();
  // The process dies: neither the cache nor the pool's state survive.
  release();
  sfpool_finalize(&pool_);
  voltx_finalize(&tx);
  bcache_invalidate(&w_->bcache, vol_);
  disk_close(&disk_);
  disk_open_ = false;
  open_disk();
  ASSERT_EQ(voltx_init(msg_, &tx, vol_, &disk_, logs, 1, 64, 1), 0) << msg_;
  int undone = 0;
  ASSERT_EQ(voltx_rollback(&tx, session_, &undone), 0) << msg_;
  EXPECT_GT(undone, 60);
  voltx_finalize(&tx);
  ASSERT_EQ(sfpool_init_sized(&pool_, msg_, nullptr, 8000, 32), 0) << msg_;
  acquire();
  EXPECT_EQ(read_list(old), old_data);
  EXPECT_EQ(volume_free_pages(), free_at_commit);
  std::vector<int32_t> owned_now;
  for (int32_t p = 1 << 17; p < (1 << 17) + 4096; p++)
    if (owned(p)) owned_now.push_back(p);
  EXPECT_EQ(owned_now, owned_at_commit);
}

// Without memory for the page image the write fails with the text of its
// step and gives back every page and byte it took.
TEST_F(RunsDisk, NoMemoryForTheImageLeavesNothingBehind) {
  struct Case {
    int areas;
    const char* text;
  } cases[] = {{64, "insufficient working memory (C9182)."}, {3, "insufficient working memory (C9183)."}};
  C_PAGE_HEAP& heap = w_->heap;
  // One small block: the collectors' lists fit, a page image does not.
  ASSERT_EQ(sy_heap_init(msg_, &heap, 1, 4096, 256, 0), 0) << msg_;
  w_->heap_built = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.areas);
    int64_t free_before = volume_free_pages();
    T_FPST_INDEX ix = index();
    Bytes data = areas(c.areas, 10);
    T_POST_HEAD head = {-1, 0};
    EXPECT_EQ(fpst_write_runs(&ix.pages, ix.extents, msg_, data.data(), (int)data.size(), &head), -1);
    EXPECT_STREQ(msg_, c.text);
    EXPECT_EQ(head.w0, -1);
    EXPECT_EQ(volume_free_pages(), free_before);
    EXPECT_EQ(fixed_frames(), 0);
    EXPECT_EQ(sy_heap_check_empty(&heap), 0);
  }
  w_->heap_built = 0;
  sy_heap_finalize(&heap);
}

// The cache path stays for seams without straight writes, and writes the
// same list.
TEST_F(RunsDisk, CachePathWritesTheSameList) {
  T_FPST_INDEX ix = index();
  T_FPST_EXTENTS cache_only = *ix.extents;
  cache_only.alloc_page = nullptr;
  cache_only.new_image = nullptr;
  cache_only.free_image = nullptr;
  cache_only.write_image = nullptr;
  Bytes data = areas(66, 5);
  T_POST_HEAD head = write(data, &cache_only);
  std::vector<int32_t> r = ring(head);
  ASSERT_EQ(r.size(), 66u);
  for (int32_t p : r) EXPECT_TRUE(cached(p));
  flush_cache();
  EXPECT_EQ(read_list(head), data);
}

}  // namespace
