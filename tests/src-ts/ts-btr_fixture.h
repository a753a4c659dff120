// A B-tree in one file of a fresh volume, over the real buffer cache and
// volume disk of the page-store fixture.
#ifndef TESTS_SRC_TS_TS_BTR_FIXTURE_H
#define TESTS_SRC_TS_TS_BTR_FIXTURE_H

#include <gtest/gtest.h>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-btr.h"
#include "src-ts/ts-wsp.h"
#include "tests/src-ts/pagestore_fixture.h"

class BtrFixture : public PageStore {
 protected:
  static constexpr int kVolume = 1;
  static constexpr int kFile = 5;
  int session = -1;
  C_BTREE t;
  int32_t kdir_ = -1, tdir_ = -1, root_ = -1;

  BtrFixture() { cache_kb_ = 4096; }
  char* msg() { return session_message_buffer(session); }

  void SetUp() override {
    PageStore::SetUp();
    create(8);
    session = session_;
    ASSERT_EQ(btr_create(session, kVolume, kFile, &kdir_, &tdir_, &root_), 0) << msg();
    btr_open(session, &t, kVolume, kFile, root_, kdir_, tdir_);
  }

  // Frames still fixed: every call must release what it fixed.
  int fixed_frames() {
    int a, b, c, sf, sr, ef, er, fr, cf, fx;
    double d[8];
    bcache_monitor(&w_->bcache, &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7],
                   &sf, &sr, &ef, &er, &fr, &cf, &fx);
    return fx;
  }

  // Writes everything, drops the cache and opens the volume and the tree
  // again from the page ids its directory entry would keep.
  void reopen_tree() {
    reopen();
    btr_close(session, &t);
    btr_open(session, &t, kVolume, kFile, root_, kdir_, tdir_);
  }

  void TearDown() override {
    EXPECT_EQ(fixed_frames(), 0);
    btr_close(session, &t);
    PageStore::TearDown();
  }
};

#endif
