// The buffer cache's page index and frame mapping: pages of several volumes
// with the same page ids share one partition's index; frames are reused
// all the time in a small cache; a page must always be found in the frame
// that holds its latest image, and never in another volume's.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "pagestore_fixture.h"
#include "sys/sy-bytes.h"

namespace {

constexpr int kVolumes = 4;

struct Counts {
  double reads = 0;
  int free_frames = 0, cached = 0, fixed = 0, frames = 0;
};

Counts counts(C_BUFFER_CACHE* c) {
  int parts, frames0, ps, i7[7];
  double d8[8];
  bcache_monitor(c, &parts, &frames0, &ps, &d8[0], &d8[1], &d8[2], &d8[3], &d8[4], &d8[5], &d8[6], &d8[7], &i7[0],
                 &i7[1], &i7[2], &i7[3], &i7[4], &i7[5], &i7[6]);
  Counts n;
  n.reads = d8[6];
  n.free_frames = i7[4];
  n.cached = i7[5];
  n.fixed = i7[6];
  n.frames = parts * frames0;
  return n;
}

// An image that names its volume, its page and a version.
void stamp(uint8_t* page, int volume, int id, uint32_t version) {
  for (int i = 0; i < 4096; i += 12) {
    if (i + 12 > 4096) break;
    sy_put_le32(page + i, (uint32_t)volume);
    sy_put_le32(page + i + 4, (uint32_t)id);
    sy_put_le32(page + i + 8, version);
  }
}
bool stamped(const uint8_t* page, int volume, int id, uint32_t version) {
  for (int i = 0; i + 12 <= 4096; i += 12)
    if (sy_get_le32(page + i) != (uint32_t)volume || sy_get_le32(page + i + 4) != (uint32_t)id ||
        sy_get_le32(page + i + 8) != version)
      return false;
  return true;
}

// A 64 KB cache: two partitions of 8 frames, so that 4 volumes of 40 pages
// each reuse frames on almost every fix.
class CacheIndex : public PageStore {
 protected:
  CacheIndex() {
    cache_kb_ = 64;
    partition_size_ = 8;
  }
  C_BUFFER_CACHE* c() { return &w_->bcache; }

  // Volumes 1..kVolumes, each created in a folder of its own with the same
  // page ids allocated in file 9.
  void open_volumes(int pages) {
    for (int v = 0; v < kVolumes; v++) {
      dirs_.push_back(dir_ + "/v" + std::to_string(v + 1));
      ASSERT_EQ(mkdir(dirs_.back().c_str(), 0700), 0);
    }
    for (int v = 0; v < kVolumes; v++) {
      disks_.push_back(std::make_unique<C_DISK>());
      dev_[v] = dirs_[(size_t)v].c_str();
      ASSERT_EQ(disk_open(disks_.back().get(), msg_, "v", v + 1, &dev_[v], 1, 64, 0), 0) << msg_;
      ASSERT_EQ(disk_create(disks_.back().get(), session_, 0, 0), 0) << msg_;
      std::vector<int> ids;
      for (int i = 0; i < pages; i++) {
        int p;
        ASSERT_EQ(disk_alloc_page(disks_.back().get(), session_, 9, -1, &p), 0) << msg_;
        ids.push_back(p);
      }
      if (v == 0) ids_ = ids;
      ASSERT_EQ(ids, ids_) << "fresh volumes allocate the same page ids";
    }
  }
  void TearDown() override {
    for (auto& d : disks_) disk_close(d.get());
    PageStore::TearDown();
  }

  std::vector<std::string> dirs_;
  const char* dev_[kVolumes];
  std::vector<std::unique_ptr<C_DISK>> disks_;
  std::vector<int> ids_;
};

TEST_F(CacheIndex, EveryFixFindsItsVolumesLatestImageWhileFramesAreReused) {
  ASSERT_NO_FATAL_FAILURE(open_volumes(40));
  std::map<std::pair<int, int>, uint32_t> version;
  for (int v = 1; v <= kVolumes; v++)
    for (int id : ids_) {
      C_BUFFER* f;
      ASSERT_EQ(bcache_new_page(c(), session_, &f, v, 9, id), 0) << msg_;
      stamp(f->page, v, id, 1);
      buf_set_dirty(f, 1);
      bcache_unfix_page(c(), session_, f);
      version[{v, id}] = 1;
    }
  std::mt19937 rng(7);
  for (int step = 0; step < 3000; step++) {
    const int v = 1 + (int)(rng() % kVolumes);
    const int id = ids_[rng() % ids_.size()];
    const int mode = (int)(rng() % 3 == 0);
    C_BUFFER* f;
    ASSERT_EQ(bcache_fix_page(c(), session_, &f, v, 9, id, mode), 0) << msg_;
    ASSERT_TRUE(stamped(f->page, v, id, version[{v, id}])) << "volume " << v << " page " << id << " step " << step;
    if (mode) {
      stamp(f->page, v, id, ++version[{v, id}]);
      buf_set_dirty(f, 1);
    }
    bcache_unfix_page(c(), session_, f);
    // The page just let go is the newest of its partition: fixing it again
    // reads nothing.
    const double reads = counts(c()).reads;
    ASSERT_EQ(bcache_fix_page(c(), session_, &f, v, 9, id, 0), 0) << msg_;
    EXPECT_EQ(counts(c()).reads, reads) << "volume " << v << " page " << id << " not found in the cache";
    bcache_unfix_page(c(), session_, f);
  }
  Counts n = counts(c());
  EXPECT_EQ(n.free_frames + n.cached + n.fixed, n.frames);
  EXPECT_EQ(n.fixed, 0);
  // Every latest image reached its own volume's file.
  int written;
  ASSERT_EQ(bcache_sync(c(), session_, -1, &written), 0) << msg_;
  for (int v = 1; v <= kVolumes; v++)
    for (int id : ids_) {
      std::vector<uint8_t> b(4096);
      ASSERT_EQ(disk_read_page(disks_[(size_t)v - 1].get(), session_, id, b.data()), 0) << msg_;
      EXPECT_TRUE(stamped(b.data(), v, id, version[{v, id}])) << "volume " << v << " page " << id;
    }
}

TEST_F(CacheIndex, DroppingOneVolumeKeepsTheOthersFoundAndFreesItsFrames) {
  ASSERT_NO_FATAL_FAILURE(open_volumes(3));
  // Three pages of each volume, the same ids in every volume, so that their
  // keys collide in the partitions' index; with each volume's own bitmap
  // page, the 16 frames are full.
  for (int v = 1; v <= kVolumes; v++)
    for (int id : ids_) {
      C_BUFFER* f;
      ASSERT_EQ(bcache_new_page(c(), session_, &f, v, 9, id), 0) << msg_;
      stamp(f->page, v, id, 1);
      buf_set_dirty(f, 1);
      bcache_unfix_page(c(), session_, f);
    }
  int written;
  ASSERT_EQ(bcache_sync(c(), session_, -1, &written), 0) << msg_;
  EXPECT_GE(written, kVolumes * 3);
  C_BUFFER* held;
  ASSERT_EQ(bcache_fix_page(c(), session_, &held, 2, 9, ids_[1], 0), 0) << msg_;
  const Counts before = counts(c());
  const int dropped = bcache_invalidate(c(), 2);
  EXPECT_GE(dropped, 3);
  Counts after = counts(c());
  EXPECT_EQ(after.free_frames, before.free_frames + dropped - 1) << "the held frame is freed at its unfix";
  for (int v = 1; v <= kVolumes; v++) {
    if (v == 2) continue;
    for (int id : ids_) {
      C_BUFFER* f;
      ASSERT_EQ(bcache_fix_page(c(), session_, &f, v, 9, id, 0), 0) << msg_;
      EXPECT_TRUE(stamped(f->page, v, id, 1));
      bcache_unfix_page(c(), session_, f);
    }
  }
  EXPECT_EQ(counts(c()).reads, before.reads) << "other volumes' pages were lost from the index";
  bcache_unfix_page(c(), session_, held);
  EXPECT_EQ(counts(c()).free_frames, before.free_frames + dropped);
  // Volume 2's pages come back from its file, one read each.
  for (int id : ids_) {
    C_BUFFER* f;
    ASSERT_EQ(bcache_fix_page(c(), session_, &f, 2, 9, id, 0), 0) << msg_;
    EXPECT_TRUE(stamped(f->page, 2, id, 1));
    bcache_unfix_page(c(), session_, f);
  }
  EXPECT_EQ(counts(c()).reads, before.reads + 3);
}

// Resident memory of the process, from the system's view.
long resident_kb() {
  FILE* f = fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (fgets(line, sizeof(line), f))
    if (sscanf(line, "VmRSS: %ld", &kb) == 1) break;
  fclose(f);
  return kb;
}

// Every image maps back to its own frame: frames of the workspace's cache
// and of a second cache (given the other cache or none), and an image of a
// caller's own; images never share a page of memory with headers.
TEST_F(CacheIndex, EveryImageMapsBackToItsFrame) {
  ASSERT_NO_FATAL_FAILURE(open_volumes(40));
  C_BUFFER_CACHE other;
  ASSERT_EQ(bcache_init(&other, msg_, 64, 8, 0, 0), 0) << msg_;
  std::vector<C_BUFFER*> mine, theirs;
  for (int id : ids_) {
    C_BUFFER* f;
    ASSERT_EQ(bcache_new_page(c(), session_, &f, 1, 9, id), 0) << msg_;
    mine.push_back(f);
    if (theirs.size() < 16) {
      ASSERT_EQ(bcache_new_page(&other, session_, &f, 2, 9, id), 0) << msg_;
      theirs.push_back(f);
    }
    if (mine.size() == 16) break;
  }
  std::set<const uint8_t*> pages;
  for (C_BUFFER* f : mine) {
    EXPECT_EQ((uintptr_t)f->page % 4096, 0u);
    EXPECT_FALSE((const uint8_t*)f <= f->page + 4095 && f->page <= (const uint8_t*)(f + 1) - 1);
    pages.insert(f->page);
    EXPECT_EQ(bcache_frame_of(c(), f->page), f);
    EXPECT_EQ(bcache_frame_of(c(), f->page + 4095), f);
    EXPECT_EQ(bcache_frame_of(nullptr, f->page + 100), f);
    EXPECT_EQ(bcache_frame_of(&other, f->page), f);
  }
  for (C_BUFFER* f : theirs) {
    pages.insert(f->page);
    EXPECT_EQ(bcache_frame_of(c(), f->page + 7), f);
    EXPECT_EQ(bcache_frame_of(&other, f->page), f);
  }
  EXPECT_EQ(pages.size(), mine.size() + theirs.size());
  C_PAGE_IMAGE own;
  EXPECT_EQ(bcache_frame_of(c(), own.page), &own);
  EXPECT_EQ(bcache_frame_of(nullptr, own.page), &own);
  for (C_BUFFER* f : mine) bcache_unfix_page(c(), session_, f);
  for (C_BUFFER* f : theirs) bcache_unfix_page(&other, session_, f);
  bcache_finalize(&other);
}

TEST(CacheMapping, FramesAreTouchedOnlyWhenFirstUsed) {
  C_BUFFER_CACHE c;
  char msg[SY_MSG_SIZE];
  const long before = resident_kb();
  ASSERT_GT(before, 0);
  // 256 MB of frames, every partition bound at once.
  ASSERT_EQ(bcache_init(&c, msg, 256 * 1024, 32, 0, 0), 0) << msg;
  const long grown = resident_kb() - before;
  int parts, frames0, ps, i7[7];
  double d8[8];
  bcache_monitor(&c, &parts, &frames0, &ps, &d8[0], &d8[1], &d8[2], &d8[3], &d8[4], &d8[5], &d8[6], &d8[7], &i7[0],
                 &i7[1], &i7[2], &i7[3], &i7[4], &i7[5], &i7[6]);
  EXPECT_EQ(i7[4], 65536);
  bcache_finalize(&c);
  // The partitions and their index take a few MB; the frames none yet.
  EXPECT_LT(grown, 32 * 1024) << "set-up touched the frames";
}

// A 256 MB cache (2,048 partitions of 32 frames) with one page in use in
// every partition: the frames in use lie together, so that the pages of
// the frame block they make resident stay near their own 8 MB of images
// and 4 MB of headers, also where the system backs the block with 2 MB
// pages. (The block's own pages are counted, not the process's memory,
// which a sanitizer's shadow grows too.)
class CacheLarge : public PageStore {
 protected:
  CacheLarge() { cache_kb_ = 256 * 1024; }
};

long resident_block_kb(const C_BUFFER_CACHE* c) {
  std::vector<unsigned char> in(c->frame_block_bytes / 4096);
  if (mincore(c->frame_block, c->frame_block_bytes, in.data()) != 0) return -1;
  long n = 0;
  for (unsigned char b : in) n += b & 1;
  return n * 4;
}

TEST_F(CacheLarge, PagesInUseInEveryPartitionKeepLittleOfTheBlockResident) {
  C_BUFFER_CACHE* c = &w_->bcache;
  ASSERT_EQ(c->partition_count, 2048);
  EXPECT_EQ(resident_block_kb(c), 0);
  for (int id = 0; id < 2048; id++) {
    C_BUFFER* f;
    ASSERT_EQ(bcache_new_page(c, session_, &f, 1, 9, id), 0) << msg_;
    memset(f->page, 1, 4096);
    bcache_unfix_page(c, session_, f);
  }
  const long resident = resident_block_kb(c);
  EXPECT_GE(resident, 12 * 1024);
  EXPECT_LT(resident, 20 * 1024) << "frames in use are spread over the block";
}

}  // namespace
