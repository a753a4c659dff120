#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-volmgr_fixture.h"

namespace {

using Lookups = VolumeRegistry;

TEST_F(Lookups, ByName) {
  add("A");
  add("N", -1);
  int flag = -1;
  ASSERT_EQ(volmgr_volume_created(msg_, &m_, "A", &flag), 0);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(volmgr_volume_created(msg_, &m_, "N", &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(volmgr_volume_exists(msg_, &m_, "A"), 0);
  EXPECT_EQ(volmgr_volume_exists(msg_, &m_, "N"), -1);
  EXPECT_STREQ(msg_, "volume 'N' not created.");
  EXPECT_EQ(volmgr_volume_exists(msg_, &m_, "a"), -1);
  EXPECT_STREQ(msg_, "volume 'a' not exists.");
  char** devs = nullptr;
  int n = 0;
  ASSERT_EQ(volmgr_get_volume_devices(msg_, &m_, "A", &devs, &n), 0);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(std::string(devs[0]), vol_dir("A"));
  ASSERT_EQ(volmgr_get_log_devices(msg_, &m_, "A", &devs, &n), 0);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(std::string(devs[0]), log_dir("A"));
  ASSERT_EQ(volmgr_get_temp_devices(msg_, &m_, "A", &devs, &n), 0);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(volmgr_segment_count(msg_, &m_, "A", &n), 0);
  EXPECT_EQ(n, 2);  // the header segment and one data segment
  ASSERT_EQ(volmgr_segment_count(msg_, &m_, "N", &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(volmgr_id_of_entry(&m_, by_name("N")), 1);
  C_VOLUME other;
  EXPECT_EQ(volmgr_id_of_entry(&m_, &other), -1);
  EXPECT_EQ(volmgr_current(), &m_);
}

TEST_F(Lookups, OwnerProcessIsWrittenThroughTheHeldClaim) {
  add("A");
  ASSERT_EQ(volmgr_set_owner_process(msg_, &m_, 4242), 0) << msg_;
  std::string sid = vtx_read_file(log_dir("A") + "/ts00000.sid");
  ASSERT_EQ(sid.size(), 4u);
  EXPECT_EQ(sy_get_le32((const uint8_t*)sid.data()), 4242u);
}

TEST_F(Lookups, HotPagesServeFixesUntilDetached) {
  C_VOLUME* a = add("A");
  int p = new_page(a, 0x11);
  ASSERT_EQ(bcache_sync_volume(&w_->bcache, session_, a->id), 0) << msg_;
  bcache_invalidate(&w_->bcache, a->id);
  std::vector<uint8_t> image(4096, 0x5A);
  int32_t ids[1] = {p};
  const void* sources[1] = {image.data()};
  int32_t offsets[1] = {-1};
  ASSERT_EQ(volmgr_attach_hot_buffer(msg_, &m_, "A", ids, sources, offsets, 1), 0) << msg_;
  EXPECT_EQ(get(a, p), 0x5A);
  ASSERT_EQ(volmgr_detach_hot_buffer(msg_, &m_, "A"), 0);
  bcache_invalidate(&w_->bcache, a->id);
  EXPECT_EQ(get(a, p), 0x11);
  EXPECT_EQ(volmgr_attach_hot_buffer(msg_, &m_, "Z", ids, sources, offsets, 1), -1);
  EXPECT_STREQ(msg_, "volume 'Z' not exists.");
}

}  // namespace
