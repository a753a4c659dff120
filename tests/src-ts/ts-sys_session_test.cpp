#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-sys.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

namespace {

std::vector<int> g_closed_volumes, g_closed_tables;
void close_volume(C_VOLUME_HANDLE* h) { g_closed_volumes.push_back(h->owner_session); }
void close_table(C_TABLE_HANDLE* h) { g_closed_tables.push_back(h->owner_session); }

// The kernel started without a file: 16 sessions, the default retry time
// (three tries over about 200 ms) and no connection time-out.
class Sessions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ts_sys_initialize(msg_, nullptr), 0) << msg_;
    g_closed_volumes.clear();
    g_closed_tables.clear();
  }
  void TearDown() override {
    hnd_set_close_hooks(nullptr, nullptr);
    ts_sys_finalize();
  }
  int connect() {
    int h = -1;
    EXPECT_EQ(ts_session_connect(msg_, &h), 0) << msg_;
    return h;
  }
  char msg_[SY_MSG_SIZE] = {};
};

TEST_F(Sessions, SeventeenthConnectWaitsItsRetriesThenGivesThePoolsCounts) {
  SyClockSpeedScope fast(1000);
  for (int i = 0; i < 16; i++) connect();
  EXPECT_EQ(ts_sys_get_active_session_count(), 16);
  int h = 12345;
  int64_t t0 = sy_clock_ms();
  EXPECT_EQ(ts_session_connect(msg_, &h), -1);
  int64_t waited = sy_clock_ms() - t0;
  EXPECT_STREQ(msg_, "cannot create a kernel session handle (16,0,16).");
  EXPECT_GE(waited, 200);
  EXPECT_EQ(h, 12345);  // untouched on failure
}

TEST_F(Sessions, StaleHandleIsRefusedWithItsTextAndChangesNothing) {
  int stale = connect();
  ASSERT_EQ(ts_session_disconnect(msg_, stale), 0) << msg_;
  int live = connect();  // same slot, next generation
  ASSERT_EQ(live & 0xFFFF, stale & 0xFFFF);
  const std::string nums = std::to_string(stale & 0xFFFF) + "," + std::to_string((unsigned)live >> 16) + "," +
                           std::to_string((unsigned)stale >> 16);
  EXPECT_EQ(ts_session_set_link_id(msg_, stale, 7), -1);
  EXPECT_EQ(std::string(msg_), "invalid session handle " + nums + " (C106).");
  EXPECT_EQ(hnd_find_session(msg_, live)->link_id, -1);  // nothing stored in the slot's new session
  int n = -1;
  EXPECT_EQ(ts_sys_sync(nullptr, stale, &n), -1);
  EXPECT_EQ(std::string(wsp_current()->default_message), "invalid session handle " + nums + " (C106).");
  EXPECT_EQ(ts_session_disconnect(msg_, stale), -1);
  EXPECT_EQ(std::string(msg_), "invalid session handle " + nums + " (C103).");
  EXPECT_EQ(ts_sys_get_active_session_count(), 1);

  EXPECT_EQ(ts_session_set_link_id(msg_, live, 7), 0);
  EXPECT_EQ(hnd_find_session(msg_, live)->link_id, 7);
}

TEST_F(Sessions, DisconnectClosesTheSessionsVolumeAndTableHandlesOnly) {
  hnd_set_close_hooks(close_volume, close_table);
  int a = connect(), b = connect();
  int va, vb, ta, ta2, tb;
  ASSERT_EQ(new_volume_handle(msg_, a, &va), 0) << msg_;
  ASSERT_EQ(new_volume_handle(msg_, b, &vb), 0) << msg_;
  ASSERT_EQ(new_table_handle(msg_, a, va, &ta), 0) << msg_;
  ASSERT_EQ(new_table_handle(msg_, a, va, &ta2), 0) << msg_;
  ASSERT_EQ(new_table_handle(msg_, b, vb, &tb), 0) << msg_;
  ASSERT_EQ(ts_session_disconnect(msg_, a), 0) << msg_;
  EXPECT_EQ(g_closed_volumes, std::vector<int>{a});
  EXPECT_EQ(g_closed_tables, (std::vector<int>{a, a}));
  EXPECT_EQ(find_volume_handle(msg_, va), nullptr);
  EXPECT_EQ(find_table_handle(msg_, ta), nullptr);
  EXPECT_EQ(find_table_handle(msg_, ta2), nullptr);
  EXPECT_NE(find_volume_handle(msg_, vb), nullptr);
  EXPECT_NE(find_table_handle(msg_, tb), nullptr);
  int v[6];
  ts_sys_get_handle_status(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[2], 1);
  EXPECT_EQ(v[4], 1);
  // The session is gone: a second disconnect is refused.
  EXPECT_EQ(ts_session_disconnect(msg_, a), -1);
  EXPECT_NE(strstr(msg_, "(C103)"), nullptr) << msg_;
}

TEST_F(Sessions, ConnectWithoutAPlaceForTheHandleTakesNoSlot) {
  EXPECT_EQ(ts_session_connect(msg_, nullptr), -1);
  EXPECT_STREQ(msg_, "no place for the session handle.");
  EXPECT_EQ(ts_sys_get_active_session_count(), 0);
}

TEST_F(Sessions, TwentyThreadsOnSixteenSessionsNeverHaveMoreThanSixteenInside) {
  SyClockSpeedScope fast(1000);
  std::atomic<int> inside{0}, most{0}, done{0};
  std::atomic<int> held[16] = {};  // a slot handed to two threads at once shows here
  std::vector<std::thread> ts;
  for (int t = 0; t < 20; t++)
    ts.emplace_back([&, t] {
      char m[SY_MSG_SIZE];
      for (int i = 0; i < 30; i++) {
        int h;
        // A full pool answers after its retries; the caller tries again.
        while (ts_session_connect(m, &h) != 0) ASSERT_STREQ(m, "cannot create a kernel session handle (16,0,16).");
        int now = inside.fetch_add(1) + 1;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        EXPECT_EQ(held[h & 0xFFFF].exchange(1), 0);
        ASSERT_EQ(ts_session_set_link_id(m, h, t), 0) << m;
        held[h & 0xFFFF].store(0);
        inside.fetch_sub(1);
        ASSERT_EQ(ts_session_disconnect(m, h), 0) << m;
        done.fetch_add(1);
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(done.load(), 600);
  EXPECT_LE(most.load(), 16);
  EXPECT_EQ(ts_sys_get_active_session_count(), 0);
}

}  // namespace

namespace {

// A disconnect looks for its session's handles while other threads take the
// slots its own handles gave up: a slot being set up for a new owner must
// never be taken for the old one's and closed under it.
TEST_F(Sessions, DisconnectsNeverTakeAHandleAnotherSessionIsSettingUp) {
  hnd_set_close_hooks(nullptr, nullptr);
  std::atomic<int> lost{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < 8; t++)
    ts.emplace_back([&] {
      char m[SY_MSG_SIZE];
      for (int i = 0; i < 6000; i++) {
        int s, v;
        if (ts_session_connect(m, &s) != 0) continue;
        if (new_volume_handle(m, s, &v) == 0) {
          if (!find_volume_handle(m, v) || hnd_free_volume(m, v) != 0) lost.fetch_add(1);
        }
        ts_session_disconnect(m, s);
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(lost.load(), 0);
  int v[6];
  ts_sys_get_handle_status(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[2], 0);
}

// The handle texts (MONITOR HANDLES) read other threads' sessions, volume
// and table handles while those threads create, fill and close them: each
// text is either the handle's line or its ERR line, never a record half
// set up, and the race check sees no unordered access.
TEST_F(Sessions, HandleTextsOfHandlesAnotherThreadMakesAndCloses) {
  hnd_set_close_hooks(nullptr, nullptr);
  std::atomic<int> session{0}, volume{0}, table{0};
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::thread owner([&] {
    char m[SY_MSG_SIZE];
    for (int i = 0; i < 300; i++) {
      int s, v, t;
      if (ts_session_connect(m, &s) != 0 || ts_session_set_link_id(m, s, i) != 0 ||
          new_volume_handle(m, s, &v) != 0 || new_table_handle(m, s, v, &t) != 0) {
        failures.fetch_add(1);
        break;
      }
      session.store(s);
      volume.store(v);
      table.store(t);
      if (hnd_free_table(m, t) != 0 || hnd_free_volume(m, v) != 0 || ts_session_disconnect(m, s) != 0)
        failures.fetch_add(1);
    }
    done.store(true);
  });
  char buf[HND_FORMAT_SIZE];
  int texts = 0;
  auto well_formed = [](const char* text, int fields) {
    int n = 0;
    for (const char* p = text; *p; p++) n += *p == ' ';
    return strstr(text, " ERR ") != nullptr || n == fields - 1;
  };
  while (!done.load() || texts == 0) {
    EXPECT_TRUE(well_formed(ts_format_session_handle(buf, session.load()), 3)) << buf;
    EXPECT_TRUE(well_formed(ts_format_volume_handle(buf, volume.load()), 5)) << buf;
    EXPECT_TRUE(well_formed(ts_format_table_handle(buf, table.load()), 5)) << buf;
    texts++;
  }
  owner.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ts_sys_get_active_session_count(), 0);
}

}  // namespace
