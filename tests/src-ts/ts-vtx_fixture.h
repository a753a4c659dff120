// A page store whose volume has its transaction state open on a log folder
// of its own, the logs reset and the page ages rebuilt, for the tests of
// volume transactions and of what they leave in the age files.
#ifndef TESTS_SRC_TS_TS_VTX_FIXTURE_H
#define TESTS_SRC_TS_TS_VTX_FIXTURE_H

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "src-ts/ts-vtx.h"
#include "tests/src-ts/pagestore_fixture.h"

class VolumeTxStore : public PageStore {
 protected:
  void SetUp() override {
    PageStore::SetUp();
    create(0);
    log_dir_ = dir_ + "/log";
    logs_[0] = log_dir_.c_str();
    ASSERT_EQ(voltx_init(msg_, &tx_, disk_.volume_id, &disk_, logs_, 1, 64, 1), 0) << msg_;
    tx_open_ = true;
    ASSERT_EQ(voltx_reset_logs(&tx_, session_), 0) << msg_;
    ASSERT_EQ(voltx_rebuild_ages(&tx_, session_), 0) << msg_;
  }
  void TearDown() override {
    if (tx_open_) voltx_finalize(&tx_);
    PageStore::TearDown();
  }

  void begin() { ASSERT_EQ(voltx_start_logging(&tx_, session_, disk_last_page_id(&disk_), 0), 0) << msg_; }
  void commit() { ASSERT_EQ(voltx_end_logging(&tx_, session_), 0) << msg_; }
  // Writes value into the page through the cache.
  void put(int page_id, int value) {
    C_BUFFER* f;
    ASSERT_EQ(bcache_fix_page(&w_->bcache, session_, &f, disk_.volume_id, 3, page_id, 1), 0) << msg_;
    memset(f->page, value, 4092);
    buf_set_dirty(f, 1);
    bcache_unfix_page(&w_->bcache, session_, f);
  }
  // Commits n new pages holding 1 and adds them to pages_, so that the
  // transactions under test find pages that existed before they began.
  void commit_pages(int n) {
    begin();
    for (int i = 0; i < n; i++) {
      int p;
      ASSERT_EQ(disk_alloc_page(&disk_, session_, 3, -1, &p), 0) << msg_;
      pages_.push_back(p);
      put(p, 1);
    }
    commit();
  }
  int32_t volume_age() {
    int32_t a = 0;
    EXPECT_EQ(vol_get_age(&disk_, session_, &a), 0);
    return a;
  }

  std::string log_dir_;
  const char* logs_[1];
  C_VOLUME_TX tx_;
  bool tx_open_ = false;
  std::vector<int> pages_;
};

#endif
