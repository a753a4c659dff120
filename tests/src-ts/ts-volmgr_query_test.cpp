/*
 * Puts questions about volumes to the fixture's registry m_: does a name exist, is the volume
 * created, which devices and segments it has, what a monitor call reports. Each test registers its
 * volumes with add(), where a second argument of -1 gives one that is registered but not created,
 * and then checks return codes and exact message texts in msg_. Two tests go further down, to the
 * owner file on disk and to page images served from memory in place of the stored ones.
 */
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
  // Names are matched by case, so 'a' is unknown beside 'A'. An uncreated and an unknown volume
  // both give -1; only the text tells them apart.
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
  // Ids count from 0 in the order of registration, so N is 1. An entry that does not belong to the
  // registry gives -1.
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
  // The page must reach the disk and leave the cache first, or get() could be answered with the
  // cached 0x11 and never ask for the hot image.
  ASSERT_EQ(bcache_sync_volume(&w_->bcache, session_, a->id), 0) << msg_;
  bcache_invalidate(&w_->bcache, a->id);
  std::vector<uint8_t> image(4096, 0x5A);
  int32_t ids[1] = {p};
  const void* sources[1] = {image.data()};
  int32_t offsets[1] = {-1};
  ASSERT_EQ(volmgr_attach_hot_buffer(msg_, &m_, "A", ids, sources, offsets, 1), 0) << msg_;
  EXPECT_EQ(get(a, p), 0x5A);
  ASSERT_EQ(volmgr_detach_hot_buffer(msg_, &m_, "A"), 0);
  // Drops the cached 0x5A page. Reading 0x11 afterwards shows that the hot image never replaced
  // the page on disk.
  bcache_invalidate(&w_->bcache, a->id);
  EXPECT_EQ(get(a, p), 0x11);
  EXPECT_EQ(volmgr_attach_hot_buffer(msg_, &m_, "Z", ids, sources, offsets, 1), -1);
  EXPECT_STREQ(msg_, "volume 'Z' not exists.");
}

TEST_F(Lookups, MonitorByNameRunsWithASessionOfItsOwn) {
  add("A");
  add("N", -1);
  char state[64], version[256], created[32], updated[32];
  uint32_t magic = 0, age = 0;
  int page_size = 0, max_bytes = 0, last = 0, last_segment = 0, last_page = 0, segments = -1, spare = 0;
  double r1 = 1, r2 = 1, file_bytes[8], free_bytes[8];
  int flag[8], free_extents[8], free_pages[8];
  auto monitor = [&](const char* name) {
    return volmgr_monitor_volume(msg_, &m_, name, state, version, created, updated, &magic, &age, &page_size,
                                 &max_bytes, &r1, &r2, &last, &last_segment, &last_page, &segments, file_bytes,
                                 free_bytes, flag, &spare, free_extents, free_pages);
  };
  ASSERT_EQ(monitor("A"), 0) << msg_;
  EXPECT_STREQ(state, "OK");
  EXPECT_STREQ(version, "3.2.2");
  EXPECT_EQ(page_size, 4096);
  EXPECT_EQ(segments, 2);
  EXPECT_GT(file_bytes[1], 0.0);
  ASSERT_EQ(monitor("N"), 0) << msg_;
  EXPECT_STREQ(state, "Not Created");
  EXPECT_EQ(monitor("Z"), -1);
  EXPECT_STREQ(msg_, "volume 'Z' not exists.");
  // The temporary session is given back.
  EXPECT_EQ(ts_sys_get_active_session_count(), 1);
}

TEST_F(Lookups, NamesUpTo31Characters) {
  // 31 characters are the longest name taken; the appended 'x' makes 32, which is refused.
  std::string name(31, 'n');
  EXPECT_NE(add(name), nullptr);
  EXPECT_EQ(volmgr_attach_volume(msg_, &m_, (name + "x").c_str(), conf_path("B").c_str()), -1);
  EXPECT_STREQ(msg_, "volume name too long (<= 31).");
}

}  // namespace
