// A volume registry with up to two volumes, "A" and "B", each in folders
// of its own, over the registry fixture.
#ifndef TESTS_SRC_TS_TS_VOLINFO_FIXTURE_H
#define TESTS_SRC_TS_TS_VOLINFO_FIXTURE_H

#include <stdlib.h>
#include <time.h>

#include <string>

#include "src-ts/ts-volmgr.h"
#include "tests/src-ts/ts-logset_test-util.h"
#include "tests/src-ts/ts-volmgr_fixture.h"

class Volumes : public RegistryStore {
 protected:
  void SetUp() override {
    setenv("TZ", "Asia/Seoul", 1);
    tzset();
    RegistryStore::SetUp();
    for (const char* n : {"A", "B"}) {
      std::string v = dir_ + "/" + n + "v", l = dir_ + "/" + n + "l";
      mkdir(v.c_str(), 0700);
      mkdir(l.c_str(), 0700);
      vtx_write_file(conf(n), "VOLUME_DEVICE = \"" + v + "\"\nLOG_DEVICE = \"" + l + "\"\n");
    }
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
  // Leaves a write transaction over one new page unfinished on disk, as a
  // process killed in the middle of it would, and detaches everything.
  void leave_unfinished(const char* name) {
    C_VOLUME* v = created(name);
    int p = new_page(v, 1);
    ASSERT_EQ(vol_begin_write(v, session_), 0) << msg_;
    put(v, p, 2);
    ASSERT_EQ(bcache_sync_volume(&w_->bcache, session_, v->id), 0) << msg_;
    bcache_invalidate(&w_->bcache, v->id);
    v->tx.logging = 0;
    detach_all();
  }
};

#endif
