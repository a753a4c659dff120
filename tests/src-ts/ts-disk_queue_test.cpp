// The disk's write queue: while writes are logged, scattered write-backs
// wait together and reach the file in page order, one write per run, after
// one call of the before-file-write hook that names every page before any
// of them is on the file; while they are not, an image that breaks the run
// writes the run first. A queued image is the page's image throughout.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "pagestore_fixture.h"
#include "sys/sy-bytes.h"
#include "sys/sy-file-seam.h"

namespace {

void fill(uint8_t* page, int id, int round) {
  for (int i = 0; i < 4096; i += 4) sy_put_le32(page + i, (uint32_t)(id * 2654435761u + i + round));
}
bool holds(const uint8_t* page, int id, int round) {
  for (int i = 0; i < 4096; i += 4)
    if (sy_get_le32(page + i) != (uint32_t)(id * 2654435761u + i + round)) return false;
  return true;
}

// What the hooks saw; global, as the hooks and the file seam take a plain
// context.
struct Probe {
  int logged = 0;
  int force = 0;  // what the force-needed hook answers
  int refuse = 0;
  int calls = 0;
  std::vector<int32_t> named;           // pages of the last hook call
  int on_file_early = 0;                 // named pages already new on the file at the call
  std::vector<std::pair<int64_t, int64_t>> writes;  // (offset, size) of segment writes
  class Queue* test = nullptr;
};
Probe g_probe;

class Queue : public PageStore {
 protected:
  void SetUp() override {
    PageStore::SetUp();
    g_probe = Probe();
    g_probe.test = this;
    create(0);
    // Pages of one file, written once (round 0) and on the file.
    for (int i = 0; i < 40; i++) {
      int p = -1;
      ASSERT_EQ(disk_alloc_page(&disk_, session_, 9, -1, &p), 0) << msg_;
      pages_.push_back(p);
    }
    // Neighbours on the file, so that the runs below are runs there.
    for (int i = 1; i < 40; i++) ASSERT_EQ(pages_[i], pages_[0] + i);
    uint8_t b[4096];
    for (int p : pages_) {
      fill(b, p, 0);
      ASSERT_EQ(disk_write_page(&disk_, session_, p, b), 0) << msg_;
    }
    int n = 0;
    ASSERT_EQ(bcache_sync(&w_->bcache, session_, -1, &n), 0) << msg_;
    ASSERT_EQ(disk_flush_files(&disk_, session_), 0) << msg_;
    disk_.before_write_ctx = &g_probe;
    disk_.writes_logged = [](void* ctx) { return ((Probe*)ctx)->logged; };
    disk_.writes_need_force = [](void* ctx) { return ((Probe*)ctx)->force; };
    disk_.before_file_write = [](void* ctx, int session, const int32_t* ids, int count) {
      Probe* p = (Probe*)ctx;
      p->calls++;
      p->named.assign(ids, ids + count);
      for (int i = 0; i < count; i++) p->on_file_early += p->test->on_file(ids[i], 1);
      if (p->refuse) return sy_msg(session_message_buffer(session), "undo force refused.");
      return 0;
    };
    static const T_FILE_SEAM seam = {[](void*, int, int64_t offset, int64_t size) {
                                       g_probe.writes.emplace_back(offset, size);
                                     },
                                     [](void*, int) {}, nullptr, nullptr};
    sy_seam_install(&seam);
  }
  void TearDown() override {
    sy_seam_install(nullptr);
    disk_.before_file_write = nullptr;
    disk_.writes_logged = nullptr;
    disk_.writes_need_force = nullptr;
    disk_.before_write_ctx = nullptr;
    PageStore::TearDown();
  }
  // Whether the segment file itself holds the page's image of the round.
  bool on_file(int id, int round) {
    int fd = open((dir_ + "/ts00001.vdf").c_str(), O_RDONLY);
    uint8_t b[4096];
    bool ok = fd >= 0 && pread(fd, b, sizeof b, (off_t)disk_page_of(id) * 4096) == 4096 && holds(b, id, round);
    if (fd >= 0) close(fd);
    return ok;
  }
  void defer(int id, int round) {
    uint8_t b[4096];
    fill(b, id, round);
    ASSERT_EQ(disk_write_page_deferred(&disk_, session_, id, b), 0) << msg_;
  }
  // Every page reads back (queue or file) as the round's image.
  void expect_images(const std::vector<int>& ids, int round) {
    for (int id : ids) EXPECT_TRUE(holds(raw_page(id).data(), id, round)) << id;
  }
  std::vector<int> pages_;
};

TEST_F(Queue, LoggedWriteBacksWaitTogetherAndReachTheFileInPageOrderAfterOneForce) {
  g_probe.logged = 1;
  // Three runs (0-2, 10-11, 30), queued out of order, one page twice.
  std::vector<int> ids = {pages_[30], pages_[11], pages_[0], pages_[2], pages_[10], pages_[1]};
  for (int id : ids) defer(id, 1);
  defer(pages_[2], 1);
  EXPECT_EQ(disk_.queue_count, 6);
  EXPECT_EQ(g_probe.calls, 0);
  EXPECT_TRUE(g_probe.writes.empty());
  expect_images(ids, 1);
  for (int id : ids) EXPECT_TRUE(on_file(id, 0)) << id;

  ASSERT_EQ(disk_flush_queue(&disk_, session_), 0) << msg_;
  EXPECT_EQ(g_probe.calls, 1);
  std::vector<int32_t> sorted(ids.begin(), ids.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(g_probe.named, sorted);
  EXPECT_EQ(g_probe.on_file_early, 0);
  int64_t at0 = (int64_t)disk_page_of(pages_[0]) * 4096;
  std::vector<std::pair<int64_t, int64_t>> runs = {
      {at0, 3 * 4096}, {at0 + 10 * 4096, 2 * 4096}, {at0 + 30 * 4096, 4096}};
  EXPECT_EQ(g_probe.writes, runs);
  for (int id : ids) EXPECT_TRUE(on_file(id, 1)) << id;
  EXPECT_EQ(disk_.queue_count, 0);
}

TEST_F(Queue, WhatEndsTheWaitAndWhatItWrites) {
  // Each case queues its pages (indexes into pages_) in order; then the
  // first `written` of them are on the file and the rest only queued.
  // A queue is full at `capacity` pages, or at `most` while writing it
  // would force.
  std::vector<int> all;
  for (int i = 0; i < 40; i++) all.push_back((i * 17) % 40);
  struct Case {
    const char* what;
    int logged, force, capacity, most;
    std::vector<int> order;
    int written;
  } cases[] = {
      {"unlogged neighbours wait", 0, 0, 256, 4096, {3, 4, 5}, 0},
      {"an unlogged page off the run writes the run", 0, 0, 256, 4096, {3, 4, 9}, 2},
      {"unlogged, a page before the run breaks it too", 0, 0, 256, 4096, {3, 4, 2}, 2},
      {"an unlogged full run is written, force or not", 0, 1, 3, 5, {3, 4, 5, 6}, 3},
      {"logged pages wait however scattered", 1, 0, 256, 4096, {20, 3, 9, 15}, 0},
      {"a full logged queue is written first", 1, 0, 3, 5, {20, 3, 9, 15}, 3},
      {"one that would force waits for more", 1, 1, 3, 5, {20, 3, 9, 15, 1}, 0},
      {"up to its most", 1, 1, 3, 5, {20, 3, 9, 15, 1, 30}, 5},
      {"every page found among many", 1, 1, 8, 64, all, 0},
  };
  int round = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    round++;
    g_probe.logged = k.logged;
    g_probe.force = k.force;
    disk_.queue_pages = k.capacity;
    disk_.queue_most = k.most;
    std::vector<int> ids;
    for (int i : k.order) ids.push_back(pages_[i]);
    for (int id : ids) defer(id, round);
    for (size_t i = 0; i < ids.size(); i++) EXPECT_EQ(on_file(ids[i], round), (int)i < k.written) << i;
    EXPECT_EQ(disk_.queue_count, (int)ids.size() - k.written);
    expect_images(ids, round);
    ASSERT_EQ(disk_flush_queue(&disk_, session_), 0) << msg_;
    for (int id : ids) EXPECT_TRUE(on_file(id, round)) << id;
  }
}

TEST_F(Queue, ARefusedForceKeepsEveryImageQueuedAndUnwritten) {
  g_probe.logged = 1;
  std::vector<int> ids = {pages_[7], pages_[1], pages_[25]};
  for (int id : ids) defer(id, 1);
  g_probe.refuse = 1;
  EXPECT_EQ(disk_flush_queue(&disk_, session_), -1);
  EXPECT_STREQ(msg_, "undo force refused.");
  EXPECT_TRUE(g_probe.writes.empty());
  EXPECT_EQ(disk_.queue_count, 3);
  expect_images(ids, 1);
  for (int id : ids) EXPECT_TRUE(on_file(id, 0)) << id;
  // A later image of a queued page replaces it in its slot.
  defer(pages_[1], 2);
  g_probe.refuse = 0;
  ASSERT_EQ(disk_flush_files(&disk_, session_), 0) << msg_;
  EXPECT_TRUE(on_file(pages_[7], 1));
  EXPECT_TRUE(on_file(pages_[1], 2));
  EXPECT_TRUE(on_file(pages_[25], 1));
}

TEST_F(Queue, ADirectWriteOfAQueuedPageIsTheLastImage) {
  g_probe.logged = 1;
  defer(pages_[5], 1);
  defer(pages_[12], 1);
  uint8_t b[4096];
  fill(b, pages_[5], 9);
  ASSERT_EQ(disk_write_page(&disk_, session_, pages_[5], b), 0) << msg_;
  ASSERT_EQ(disk_flush_queue(&disk_, session_), 0) << msg_;
  EXPECT_TRUE(on_file(pages_[5], 9));
  EXPECT_TRUE(on_file(pages_[12], 1));
  expect_images({pages_[5]}, 9);
}

}  // namespace
