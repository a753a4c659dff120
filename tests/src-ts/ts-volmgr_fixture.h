// Volume registries in private folders, for the registry and volume
// transaction tests: each volume has its own volume and log folder and
// configuration file.
#ifndef TESTS_SRC_TS_TS_VOLMGR_FIXTURE_H
#define TESTS_SRC_TS_TS_VOLMGR_FIXTURE_H

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-volmgr.h"
#include "tests/src-ts/pagestore_fixture.h"
#include "tests/src-ts/ts-logset_test-util.h"

// A page store with an empty volume registry up and the page helpers of
// the registry tests; the fixtures below say where the volumes live.
class RegistryStore : public PageStore {
 protected:
  void SetUp() override {
    PageStore::SetUp();
    ts_conf()->auto_volume_recovery = 1;
    ts_conf()->reuse_undo_files = 1;
    ts_conf()->max_no_of_segments = 64;
    ASSERT_EQ(volmgr_init(msg_, &m_, nullptr, nullptr, 0, 8), 0) << msg_;
    up_ = true;
  }
  void TearDown() override {
    if (up_) volmgr_finalize(msg_, &m_);
    PageStore::TearDown();
  }

  // Sets the page of file 3 to `value` in the cache, dirty and unwritten.
  void put(C_VOLUME* v, int p, int value) {
    C_BUFFER* f;
    ASSERT_EQ(bcache_fix_page(&w_->bcache, session_, &f, v->id, 3, p, 1), 0) << msg_;
    memset(f->page, value, 4092);
    buf_set_dirty(f, 1);
    bcache_unfix_page(&w_->bcache, session_, f);
  }
  // A new page of file 3 whose bytes are all `value`, written through the
  // cache inside a committed transaction.
  int new_page(C_VOLUME* v, int value) {
    int p = -1;
    EXPECT_EQ(vol_begin_write(v, session_), 0) << msg_;
    EXPECT_EQ(disk_alloc_page(&v->disk, session_, 3, -1, &p), 0) << msg_;
    put(v, p, value);
    EXPECT_EQ(vol_commit_write(v, session_), 0) << msg_;
    return p;
  }
  // The page's value as it is on disk (not through the cache).
  int on_disk(C_VOLUME* v, int p) {
    uint8_t b[4096];
    EXPECT_EQ(disk_read_page(&v->disk, session_, p, b), 0) << msg_;
    return b[10];
  }

  C_VOLUME_MANAGER m_;
  bool up_ = false;
};

// One volume "A" whose volume and log folders and configuration file are
// made before it is attached.
class OneVolumeRegistry : public RegistryStore {
 protected:
  void SetUp() override {
    RegistryStore::SetUp();
    mkdir((dir_ + "/v").c_str(), 0700);
    mkdir((dir_ + "/l").c_str(), 0700);
    conf_ = dir_ + "/a.conf";
    vtx_write_file(conf_, "VOLUME_DEVICE = \"" + dir_ + "/v\"\nLOG_DEVICE = " + dir_ + "/l\n");
  }
  C_VOLUME* attach() {
    EXPECT_EQ(volmgr_attach_volume(msg_, &m_, "A", conf_.c_str()), 0) << msg_;
    return volmgr_volume(&m_, 0);
  }

  std::string conf_;
  std::vector<int> pages_;
};

// Volumes of their own folders, added by name; the registry must close
// cleanly at the end of every test.
class VolumeRegistry : public RegistryStore {
 protected:
  void TearDown() override {
    if (up_) {
      EXPECT_EQ(volmgr_finalize(msg_, &m_), 0) << msg_;
      up_ = false;
    }
    RegistryStore::TearDown();
  }

  std::string vol_dir(const std::string& name) { return dir_ + "/" + name + "-v"; }
  std::string log_dir(const std::string& name) { return dir_ + "/" + name + "-l"; }
  std::string conf_path(const std::string& name) { return dir_ + "/" + name + ".conf"; }

  // Attaches a volume of its own folders; created with `size_mb` unless
  // size_mb < 0.
  C_VOLUME* add(const std::string& name, int size_mb = 0) {
    mkdir(vol_dir(name).c_str(), 0700);
    mkdir(log_dir(name).c_str(), 0700);
    vtx_write_file(conf_path(name),
                   "VOLUME_DEVICE = \"" + vol_dir(name) + "\"\nLOG_DEVICE = \"" + log_dir(name) + "\"\n");
    EXPECT_EQ(volmgr_attach_volume(msg_, &m_, name.c_str(), conf_path(name).c_str()), 0) << msg_;
    C_VOLUME* v = by_name(name);
    if (v && size_mb >= 0) {
      EXPECT_EQ(vol_create(v, session_, size_mb), 0) << msg_;
    }
    return v;
  }
  C_VOLUME* by_name(const std::string& name) {
    int i = -1;
    if (volmgr_find(msg_, &m_, name.c_str(), &i) < 0) return nullptr;
    return volmgr_volume(&m_, i);
  }

  // The page's first byte as the cache gives it.
  int get(C_VOLUME* v, int p) {
    C_BUFFER* f;
    EXPECT_EQ(bcache_fix_page(&w_->bcache, session_, &f, v->id, 3, p, 0), 0) << msg_;
    int b = f->page[10];
    bcache_unfix_page(&w_->bcache, session_, f);
    return b;
  }
};

#endif
