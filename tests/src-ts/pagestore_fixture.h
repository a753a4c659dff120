// A kernel workspace with a session, an open-file table, a buffer cache and
// one volume disk in a private folder, for the page-store tests.
#ifndef TESTS_SRC_TS_PAGESTORE_FIXTURE_H
#define TESTS_SRC_TS_PAGESTORE_FIXTURE_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-oftab.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"
#include "tests/tqv-test-scratch.h"

// A page image that tells which page it is: word i of page id's image
// holds id * 2654435761 + i.
inline void fill_page_id(uint8_t* page, int id) {
  for (int i = 0; i < 4096; i += 4) sy_put_le32(page + i, (uint32_t)(id * 2654435761u + i));
}
inline bool page_holds_id(const uint8_t* page, int id) {
  for (int i = 0; i < 4096; i += 4)
    if (sy_get_le32(page + i) != (uint32_t)(id * 2654435761u + i)) return false;
  return true;
}

class PageStore : public ::testing::Test {
 protected:
  // Cache size in KB and frames per partition; tests may change them before
  // SetUp runs (in their constructor).
  int cache_kb_ = 1024;
  int partition_size_ = 32;
  int open_files_ = 16;

  void SetUp() override {
    ASSERT_TRUE(scratch_.make("pagestore"));
    dir_ = scratch_.path();
    devs_[0] = dir_.c_str();
    w_ = wsp_current();
    C_CONF* conf = ts_conf();
    saved_log_ = conf->sys_log;
    saved_mask_ = conf->sys_log_message;
    saved_limit_ = conf->sys_log_limit;
    log_path_ = dir_ + "/kernel.log";
    conf->sys_log = log_path_.c_str();
    conf->sys_log_message = 255;
    conf->sys_log_limit = 0;
    ASSERT_EQ(hnd_manager_init(msg_, 8, HND_DEFAULT_RETRY_TIME), 0) << msg_;
    ASSERT_EQ(oftab_init(msg_, &w_->oftab, open_files_), 0) << msg_;
    ASSERT_EQ(bcache_init(&w_->bcache, msg_, cache_kb_, partition_size_, 0, 0), 0) << msg_;
    ASSERT_EQ(new_session_handle(msg_, &session_), 0) << msg_;
    session_set_message_buffer(session_, msg_);
  }

  void TearDown() override {
    if (disk_open_) disk_close(&disk_);
    bcache_finalize(&w_->bcache);
    oftab_finalize(&w_->oftab);
    hnd_manager_free();
    oftab_set_read_only(0);
    C_CONF* conf = ts_conf();
    conf->sys_log = saved_log_;
    conf->sys_log_message = saved_mask_;
    conf->sys_log_limit = saved_limit_;
    scratch_.remove();
  }

  void open_disk(int volume_id = 1) {
    ASSERT_EQ(disk_open(&disk_, msg_, "vol", volume_id, devs_, 1, 64, 0), 0) << msg_;
    disk_open_ = true;
  }
  void create(int size_mb) {
    open_disk();
    ASSERT_EQ(disk_create(&disk_, session_, size_mb, 0), 0) << msg_;
  }
  void reopen() {
    int n;
    ASSERT_EQ(bcache_sync(&w_->bcache, session_, disk_.volume_id, &n), 0) << msg_;
    bcache_invalidate(&w_->bcache, disk_.volume_id);
    disk_close(&disk_);
    disk_open_ = false;
    open_disk();
  }
  int64_t file_size(const char* name) {
    struct stat st;
    if (stat((dir_ + "/" + name).c_str(), &st) != 0) return -1;
    return st.st_size;
  }
  // Reads a page's bytes as they are on disk (not through the cache).
  std::vector<uint8_t> raw_page(int page_id) {
    std::vector<uint8_t> b(4096);
    EXPECT_EQ(disk_read_page(&disk_, session_, page_id, b.data()), 0) << msg_;
    return b;
  }

  // The kernel log written so far.
  std::string log_text() {
    std::string out;
    FILE* f = fopen(log_path_.c_str(), "rb");
    if (!f) return out;
    char b[4096];
    size_t n;
    while ((n = fread(b, 1, sizeof(b), f)) > 0) out.append(b, n);
    fclose(f);
    return out;
  }

  TqvScratchDir scratch_;
  std::string dir_;
  std::string log_path_;
  const char* saved_log_ = nullptr;
  int saved_mask_ = 0, saved_limit_ = 0;
  const char* devs_[1];
  C_WORKSPACE* w_ = nullptr;
  C_DISK disk_;
  bool disk_open_ = false;
  int session_ = -1;
  char msg_[SY_MSG_SIZE] = {};
};

#endif
