// The set-up the table crash tests share: a volume configured in a folder of
// the test's own, the kernel's handles, open-file table and a small buffer
// cache in the test process, and a block of shared memory through which a
// child that is killed at random tells the parent what it has committed.
// The folder is removed only when the test passed, so a failure keeps the
// volume and the kernel log for a look.
#ifndef TESTS_SRC_TS_TS_TABLE_CRASH_FIXTURE_H
#define TESTS_SRC_TS_TS_TABLE_CRASH_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-oftab.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-logset_test-util.h"

template <typename Shared>
class TableCrashFixture : public ::testing::Test {
 protected:
  // tag names the test's folder; open_files sizes the open-file table.
  TableCrashFixture(const char* tag, int open_files) : tag_(tag), open_files_(open_files) {}

  void SetUp() override {
    std::string t = std::string(TQV_TEST_TMP) + "/" + tag_ + "-XXXXXX";
    std::vector<char> b(t.begin(), t.end());
    b.push_back(0);
    ASSERT_NE(mkdtemp(b.data()), nullptr);
    dir_ = b.data();
    mkdir((dir_ + "/v").c_str(), 0700);
    mkdir((dir_ + "/l").c_str(), 0700);
    conf_ = dir_ + "/crash.conf";
    vtx_write_file(conf_, "VOLUME_DEVICE = \"" + dir_ + "/v\"\nLOG_DEVICE = \"" + dir_ + "/l\"\nZERO_SEGMENT_SIZE = 4 MB\n");
    C_CONF* conf = ts_conf();
    saved_log_ = conf->sys_log;
    log_ = dir_ + "/kernel.log";
    conf->sys_log = log_.c_str();
    conf->auto_volume_recovery = 1;
    C_WORKSPACE* w = wsp_current();
    ASSERT_EQ(hnd_manager_init(msg_, 8, HND_DEFAULT_RETRY_TIME), 0) << msg_;
    ASSERT_EQ(oftab_init(msg_, &w->oftab, open_files_), 0) << msg_;
    // A small cache, so that pages are written back in the middle of the
    // work too.
    ASSERT_EQ(bcache_init(&w->bcache, msg_, 128, 8, 0, 0), 0) << msg_;
    ASSERT_EQ(new_session_handle(msg_, &session_), 0) << msg_;
    session_set_message_buffer(session_, msg_);
    sh_ = (Shared*)mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(sh_, MAP_FAILED);
    memset((void*)sh_, 0, sizeof *sh_);
  }
  void TearDown() override {
    C_WORKSPACE* w = wsp_current();
    bcache_finalize(&w->bcache);
    oftab_finalize(&w->oftab);
    hnd_manager_free();
    ts_conf()->sys_log = saved_log_;
    munmap((void*)sh_, sizeof(Shared));
    if (!HasFailure()) {
      std::string cmd = "rm -rf '" + dir_ + "'";
      ASSERT_EQ(system(cmd.c_str()), 0);
    }
  }

  // The volume attached with the kernel's storage-file pool, for one
  // piece of work; 0 or -1 with the text in msg.
  struct Attached {
    C_VOLUME_MANAGER m;
    C_STORAGE_FILE_POOL pool;
    C_VOLUME* v = nullptr;
    bool up = false, pool_up = false;
    int open(char* msg, const std::string& conf) {
      if (volmgr_init(msg, &m, nullptr, nullptr, 0, 4) < 0) return -1;
      up = true;
      if (volmgr_attach_volume(msg, &m, "crash", conf.c_str()) < 0) return -1;
      v = volmgr_volume(&m, 0);
      if (sfpool_init_sized(&pool, msg, nullptr, 256, 8) < 0) return -1;
      pool_up = true;
      return 0;
    }
    void close() {
      char inner[SY_MSG_SIZE];
      if (pool_up) sfpool_finalize(&pool);
      if (up) volmgr_finalize(inner, &m);
      pool_up = up = false;
    }
  };

  std::string dir_, conf_, log_;
  const char* saved_log_ = nullptr;
  char msg_[SY_MSG_SIZE] = "";
  int session_ = -1;
  Shared* sh_ = nullptr;

 private:
  const char* tag_;
  int open_files_;
};

#endif
