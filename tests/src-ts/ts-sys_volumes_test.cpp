#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "src-ts/ts-frame.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-sys.h"
#include "src-ts/hwzl.h"
#include "src-ts/ts-volmgr-handle.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-vtx-vol.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-conf_test-dir.h"

namespace {

// The kernel started from a file with volumes A and B in a private folder;
// A is created.
class SysVolumes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string conf = "SYS_LOG = \"" + dir_.file("kernel.log") + "\"\n";
    for (const char* name : {"A", "B"}) {
      std::string n = name;
      mkdir(dir_.file(n + "v").c_str(), 0700);
      mkdir(dir_.file(n + "l").c_str(), 0700);
      std::string rc = dir_.write(n + ".rc", "VOLUME_DEVICE = \"" + dir_.file(n + "v") + "\"\nLOG_DEVICE = \"" +
                                                 dir_.file(n + "l") + "\"\n");
      conf += "VOLUME = " + n + ", \"" + rc + "\"\n";
    }
    ASSERT_EQ(ts_sys_initialize(msg_, dir_.write("sys.rc", conf).c_str()), 0) << msg_;
    ASSERT_EQ(ts_session_connect(msg_, &session_), 0) << msg_;
    session_set_message_buffer(session_, msg_);
    create("A");
  }
  void TearDown() override { ts_sys_finalize(); }
  void create(const char* name) {
    int id = -1;
    ASSERT_EQ(volmgr_find(msg_, wsp_volumes(), name, &id), 0) << msg_;
    ASSERT_EQ(vol_create(volmgr_volume(wsp_volumes(), id), session_, 0), 0) << msg_;
  }
  // A volume handle of the session opened on the volume.
  int open(const char* name) {
    int h = -1;
    EXPECT_EQ(new_volume_handle(msg_, session_, &h), 0) << msg_;
    EXPECT_EQ(vol_open_for_handle(msg_, find_volume_handle(msg_, h), name, 0), 0) << msg_;
    return h;
  }
  TestDir dir_;
  char msg_[SY_MSG_SIZE] = {};
  int session_ = -1;
};

TEST_F(SysVolumes, CreatedAndExistsByName) {
  int flag = -1;
  EXPECT_EQ(ts_sys_volume_created(msg_, "A", &flag), 0) << msg_;
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(ts_sys_volume_created(msg_, "B", &flag), 0) << msg_;
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(ts_sys_volume_exists(msg_, "A"), 0) << msg_;
  EXPECT_EQ(ts_sys_volume_exists(msg_, "B"), -1);
  EXPECT_STREQ(msg_, "volume 'B' not created.");
  EXPECT_EQ(ts_sys_volume_exists(nullptr, "C"), -1);
  EXPECT_STREQ(wsp_current()->default_message, "volume 'C' not exists.");
  EXPECT_EQ(ts_sys_volume_consistent(msg_, "A", &flag), 0) << msg_;
  EXPECT_EQ(flag, 1);
}

TEST_F(SysVolumes, SwappedVolumesHandlesAnswerReopenUntilOpenedAgain) {
  create("B");
  int h = open("A");
  {
    TsFrame f;
    ASSERT_EQ(f.enter_volume(msg_, h, 0), 0) << msg_;
  }
  ASSERT_EQ(ts_sys_swap_volume(msg_, "A", "B", 0), 0) << msg_;
  {
    TsFrame f;
    EXPECT_EQ(f.enter_volume(msg_, h, 0), -98);
    EXPECT_STREQ(msg_, "reopen handles.");
    // Closing looks the handle up only, so a marked handle can still go.
    EXPECT_EQ(f.enter_volume(msg_, h, FRAME_LOOKUP_ONLY), 0) << msg_;
  }
  EXPECT_EQ(vol_open_for_handle(msg_, find_volume_handle(msg_, h), "A", 0), 0) << msg_;
  TsFrame f;
  EXPECT_EQ(f.enter_volume(msg_, h, 0), 0) << msg_;
  EXPECT_EQ(ts_sys_swap_volume(msg_, "A", "B", 1), 0) << msg_;  // back
  EXPECT_EQ(ts_sys_swap_volume(msg_, "A", "B", 1), 1);
  EXPECT_STREQ(msg_, "original volumes.");
}

// Disconnecting closes the session's volume handles, and a transaction a
// handle still holds is rolled back, so that the volume lock is not kept by
// a session that is gone.
TEST_F(SysVolumes, DisconnectRollsBackTheTransactionOfAHandleLeftOpen) {
  int h = open("A");
  ASSERT_EQ(vol_bot(find_volume_handle(msg_, h), 1, 0, 0), 0) << msg_;
  EXPECT_EQ(ts_sys_get_transaction_count(), 1);
  ASSERT_EQ(ts_session_disconnect(msg_, session_), 0) << msg_;
  EXPECT_EQ(ts_sys_get_transaction_count(), 0);
  EXPECT_EQ(find_volume_handle(msg_, h), nullptr);
  // A new session can take the volume for writing at once.
  int s2, h2;
  ASSERT_EQ(ts_session_connect(msg_, &s2), 0) << msg_;
  ASSERT_EQ(new_volume_handle(msg_, s2, &h2), 0) << msg_;
  C_VOLUME_HANDLE* v2 = find_volume_handle(msg_, h2);
  ASSERT_EQ(vol_open_for_handle(msg_, v2, "A", 0), 0) << msg_;
  session_set_message_buffer(s2, msg_);
  EXPECT_EQ(vol_bot(v2, 1, 0, 0), 0) << msg_;
  EXPECT_EQ(vol_eot(v2), 0) << msg_;
}

// A handle opened without locking (flags 4) still counts its transaction
// while it runs; a disconnect in the middle of one must take it off the
// count, or every later wait for the volume's transactions would time out.
TEST_F(SysVolumes, DisconnectEndsAnUnlockedTransactionsCount) {
  int h = -1;
  ASSERT_EQ(ts_volume_open(msg_, session_, (char*)"A", 4, &h), 0) << msg_;
  ASSERT_EQ(ts_volume_bot(msg_, h, 1, 0, 0), 0) << msg_;
  ASSERT_EQ(ts_session_disconnect(msg_, session_), 0) << msg_;
  int s2 = -1, h2 = -1;
  ASSERT_EQ(ts_session_connect(msg_, &s2), 0) << msg_;
  ASSERT_EQ(ts_volume_open(msg_, s2, (char*)"A", 0, &h2), 0) << msg_;
  SyClockSpeedScope fast(1000);
  EXPECT_EQ(ts_volume_wait_until_no_transaction(msg_, h2), 0) << msg_;
}

TEST_F(SysVolumes, OwnerProcessAndAttach) {
  EXPECT_EQ(ts_sys_set_owner_process(msg_, 4242), 0) << msg_;
  EXPECT_EQ(ts_sys_attach_volume(msg_, "A", dir_.file("A.rc").c_str()), -1);
  EXPECT_STREQ(msg_, "volume 'A' already exists.");
  EXPECT_EQ(ts_sys_attach_volume(msg_, nullptr, "x"), -1);
}

}  // namespace
