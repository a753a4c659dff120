// A volume registry with up to two volumes, "A" and "B", each in folders
// of its own, over the page-store fixture.
#ifndef TESTS_SRC_TS_TS_VOLINFO_FIXTURE_H
#define TESTS_SRC_TS_TS_VOLINFO_FIXTURE_H

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "src-ts/ts-volmgr.h"
#include "tests/src-ts/pagestore_fixture.h"
#include "tests/src-ts/ts-logset_test-util.h"

class Volumes : public PageStore {
 protected:
  void SetUp() override {
    setenv("TZ", "Asia/Seoul", 1);
    tzset();
    PageStore::SetUp();
    ts_conf()->auto_volume_recovery = 1;
    ts_conf()->reuse_undo_files = 1;
    ts_conf()->max_no_of_segments = 64;
    for (const char* n : {"A", "B"}) {
      std::string v = dir_ + "/" + n + "v", l = dir_ + "/" + n + "l";
      mkdir(v.c_str(), 0700);
      mkdir(l.c_str(), 0700);
      vtx_write_file(conf(n), "VOLUME_DEVICE = \"" + v + "\"\nLOG_DEVICE = \"" + l + "\"\n");
    }
    ASSERT_EQ(volmgr_init(msg_, &m_, nullptr, nullptr, 0, 8), 0) << msg_;
    up_ = true;
  }
  void TearDown() override {
    if (up_) volmgr_finalize(msg_, &m_);
    PageStore::TearDown();
  }
  std::string conf(const char* name) { return dir_ + "/" + name + ".conf"; }
  C_VOLUME* attach(const char* name) {
    EXPECT_EQ(volmgr_attach_volume(msg_, &m_, name, conf(name).c_str()), 0) << msg_;
    int i = -1;
    EXPECT_EQ(volmgr_find(msg_, &m_, name, &i), 0) << msg_;
    return volmgr_volume(&m_, i);
  }
  C_VOLUME* created(const char* name) {
    C_VOLUME* v = attach(name);
    EXPECT_EQ(vol_create(v, session_, 0), 0) << msg_;
    return v;
  }
  void detach_all() {
    ASSERT_EQ(volmgr_finalize(msg_, &m_), 0) << msg_;
    ASSERT_EQ(volmgr_init(msg_, &m_, nullptr, nullptr, 0, 8), 0) << msg_;
  }
  // A new page of file 3 whose bytes are all value, written through the
  // cache inside a committed transaction.
  int new_page(C_VOLUME* v, int value) {
    int p = -1;
    EXPECT_EQ(vol_begin_write(v, session_), 0) << msg_;
    EXPECT_EQ(disk_alloc_page(&v->disk, session_, 3, -1, &p), 0) << msg_;
    fill(v, p, value);
    EXPECT_EQ(vol_commit_write(v, session_), 0) << msg_;
    return p;
  }
  void fill(C_VOLUME* v, int p, int value) {
    C_BUFFER* f;
    ASSERT_EQ(bcache_fix_page(&w_->bcache, session_, &f, v->id, 3, p, 1), 0) << msg_;
    memset(f->page, value, 4092);
    buf_set_dirty(f, 1);
    bcache_unfix_page(&w_->bcache, session_, f);
  }
  // Leaves a write transaction over one new page unfinished on disk, as a
  // process killed in the middle of it would, and detaches everything.
  void leave_unfinished(const char* name) {
    C_VOLUME* v = created(name);
    int p = new_page(v, 1);
    ASSERT_EQ(vol_begin_write(v, session_), 0) << msg_;
    fill(v, p, 2);
    ASSERT_EQ(bcache_sync_volume(&w_->bcache, session_, v->id), 0) << msg_;
    bcache_invalidate(&w_->bcache, v->id);
    v->tx.logging = 0;
    detach_all();
  }

  C_VOLUME_MANAGER m_;
  bool up_ = false;
};

#endif
