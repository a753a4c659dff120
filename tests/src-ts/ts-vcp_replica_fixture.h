// A source volume and replicas made by copying its files, for the
// incremental-copy tests: the source changes by committed transactions, and
// a replica is checked page for page against it.
#ifndef TESTS_SRC_TS_TS_VCP_REPLICA_FIXTURE_H
#define TESTS_SRC_TS_TS_VCP_REPLICA_FIXTURE_H

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "src-ts/ts-disk.h"
#include "src-ts/ts-volinfo.h"
#include "tests/src-ts/ts-volmgr_fixture.h"

class ReplicaVolumes : public VolumeRegistry {
 protected:
  int32_t age(C_VOLUME* v) {
    int32_t a = 0;
    EXPECT_EQ(vol_get_age(&v->disk, session_, &a), 0) << msg_;
    return a;
  }
  // Rewrites page p (of file 3) to value in a committed transaction.
  void rewrite(C_VOLUME* v, int p, int value) {
    ASSERT_EQ(vol_begin_write(v, session_), 0) << msg_;
    put(v, p, value);
    ASSERT_EQ(vol_commit_write(v, session_), 0) << msg_;
  }
  // n committed changes: new pages at first, then rewrites of them.
  void change(C_VOLUME* v, int n, int seed) {
    for (int i = 0; i < n; i++) {
      if (i % 3 == 0 || pages_.empty())
        pages_.push_back(new_page(v, (seed + i) & 0xFF));
      else
        rewrite(v, pages_[(size_t)(i * 7) % pages_.size()], (seed + i) & 0xFF);
      if (HasFatalFailure()) return;
    }
  }
  // Every page of v written to its files, so that they can be copied.
  void settle(C_VOLUME* v) {
    ASSERT_EQ(bcache_sync_volume(&w_->bcache, session_, v->id), 0) << msg_;
    ASSERT_EQ(disk_flush_files(&v->disk, session_), 0) << msg_;
  }
  // A replica of source: its segment files and page-age files copied into
  // the folders of a new volume, which is then attached.
  C_VOLUME* copy_of(C_VOLUME* source, const std::string& source_name, const std::string& name) {
    settle(source);
    mkdir(vol_dir(name).c_str(), 0700);
    mkdir(log_dir(name).c_str(), 0700);
    copy_files(vol_dir(source_name), vol_dir(name), ".vdf");
    copy_files(log_dir(source_name), log_dir(name), ".pvm");
    return add(name, -1);
  }
  void copy_files(const std::string& from, const std::string& to, const std::string& ext) {
    DIR* d = opendir(from.c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0) {
        std::string cmd = "cp '" + from + "/" + n + "' '" + to + "/" + n + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
      }
    }
    closedir(d);
  }
  // 0 when the two volumes agree page for page.
  int compare(C_VOLUME* a, C_VOLUME* b) { return vol_compare(a, session_, b, -1, nullptr, 0); }
  int last_page(C_VOLUME* v) {
    int s = 0, e = 0;
    EXPECT_EQ(disk_last_segment(&v->disk, session_, &s, &e), 0) << msg_;
    return disk_page_id(s, e * DISK_EXTENT_PAGES + DISK_EXTENT_PAGES - 1);
  }

  std::vector<int> pages_;  // the pages change() made
};

#endif
