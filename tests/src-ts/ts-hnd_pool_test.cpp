/*
 * Checks the pools of session, volume and table handles through the calls that make, find, format
 * and free them. A handle keeps its slot in the low 16 bits and a generation in the high 16, so a
 * freed handle stays refused after its slot is taken again. The fixture builds small pools and
 * installs close hooks that record the owner of what they close. The expiry tests fill the session
 * pool, age it with ts_sys_decay_all_handles and ask for one more session, which succeeds only if
 * an idle one is given up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

namespace {

// Records what the close hooks were handed, standing in for the volume
// registry and the table layer.
std::vector<int> g_closed_volumes;  // owner sessions of unbound volume handles
std::vector<int> g_closed_tables;

void close_volume(C_VOLUME_HANDLE* h) {
  g_closed_volumes.push_back(h->owner_session);
  h->volume = nullptr;
  h->open_mode = 0;
  h->reopen = 0;
}
void close_table(C_TABLE_HANDLE* h) {
  g_closed_tables.push_back(h->owner_session);
  h->table = nullptr;
}

class Handles : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_timeout_ = ts_conf()->connection_time_out;
    ts_conf()->connection_time_out = 0;
    ASSERT_EQ(hnd_manager_init_pools(msg_, 8, 4, 8, HND_DEFAULT_RETRY_TIME), 0) << msg_;
    hnd_set_close_hooks(close_volume, close_table);
    g_closed_volumes.clear();
    g_closed_tables.clear();
  }
  void TearDown() override {
    hnd_set_close_hooks(nullptr, nullptr);
    hnd_manager_free();
    ts_conf()->connection_time_out = saved_timeout_;
  }
  int session() {
    int h = -1;
    EXPECT_EQ(new_session_handle(msg_, &h), 0) << msg_;
    return h;
  }
  // Takes all four session slots, so that a further new_session_handle must reclaim one or fail.
  void fill_sessions(std::vector<int>* out) {
    for (int i = 0; i < 4; i++) out->push_back(session());
  }
  char msg_[SY_MSG_SIZE] = {};
  int saved_timeout_ = 0;
};

TEST_F(Handles, StatusAfterStartIsEmptyPoolsOfTheirSizes) {
  int v[6];
  ts_sys_get_handle_status(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  // Pairs of handles in use and pool size, for sessions, volumes and tables in turn.
  EXPECT_EQ(std::vector<int>(v, v + 6), (std::vector<int>{0, 4, 0, 8, 0, 8}));
}

TEST_F(Handles, VolumeAndTableHandlesCarryOwnGenerationsSoStaleOnesAreRefused) {
  int s = session();
  int v1, t1;
  ASSERT_EQ(new_volume_handle(msg_, s, &v1), 0) << msg_;
  ASSERT_EQ(new_table_handle(msg_, s, v1, &t1), 0) << msg_;
  ASSERT_EQ(hnd_free_table(msg_, t1), 0);
  ASSERT_EQ(hnd_free_volume(msg_, v1), 0);
  // Same session, same slots: only a fresh generation tells the two apart.
  int v2, t2;
  ASSERT_EQ(new_volume_handle(msg_, s, &v2), 0);
  ASSERT_EQ(new_table_handle(msg_, s, v2, &t2), 0);
  // Equal low halves prove that the slots were reused, without which the stale look-ups below
  // would say nothing about generations.
  ASSERT_EQ(v2 & 0xFFFF, v1 & 0xFFFF);
  ASSERT_EQ(t2 & 0xFFFF, t1 & 0xFFFF);
  ASSERT_NE(v2, v1);
  ASSERT_NE(t2, t1);

  struct Case {
    const char* kind;
    int stale, fresh;
    std::function<bool(int)> found;
    int (*free_handle)(char*, int);
    int find_code;  // the message number of a refused find
  } cases[] = {
      {"volume", v1, v2, [this](int h) { return find_volume_handle(msg_, h) != nullptr; }, hnd_free_volume, 107},
      {"table", t1, t2, [this](int h) { return find_table_handle(msg_, h) != nullptr; }, hnd_free_table, 108},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    char want[SY_MSG_SIZE];
    unsigned have = (unsigned)c.fresh >> 16, old = (unsigned)c.stale >> 16;
    int slot = c.stale & 0xFFFF;
    EXPECT_FALSE(c.found(c.stale));
    // The text names the slot, the generation now in it and then the refused handle's own.
    snprintf(want, sizeof want, "invalid %s handle %d,%u,%u (C%d).", c.kind, slot, have, old, c.find_code);
    EXPECT_STREQ(msg_, want);
    // A free through a stale handle must not hit the new owner of the slot; it reports C104 for
    // both kinds, where the finds report 107 and 108.
    EXPECT_EQ(c.free_handle(msg_, c.stale), -1);
    snprintf(want, sizeof want, "invalid %s handle %d,%u,%u (C104).", c.kind, slot, have, old);
    EXPECT_STREQ(msg_, want);
    EXPECT_TRUE(c.found(c.fresh));
  }
  int v[6];
  ts_sys_get_handle_status(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  EXPECT_EQ(v[2], 1);  // the refused frees changed nothing
  EXPECT_EQ(v[4], 1);
  // A handle under a stale session is refused too.
  ASSERT_EQ(hnd_free_session(msg_, s), 0);
  int x;
  EXPECT_EQ(new_volume_handle(msg_, s, &x), -1);
  EXPECT_NE(strstr(msg_, "(C106)"), nullptr) << msg_;
}

TEST_F(Handles, StaleSessionGivesTheC106Text) {
  int a = session();
  ASSERT_EQ(hnd_free_session(msg_, a), 0);
  int b = session();
  EXPECT_EQ(hnd_find_session(msg_, a), nullptr);
  char want[SY_MSG_SIZE];
  snprintf(want, sizeof want, "invalid session handle 0,%u,%u (C106).", (unsigned)b >> 16, (unsigned)a >> 16);
  EXPECT_STREQ(msg_, want);
}

TEST_F(Handles, ReclaimClosesOnlyTheIdleSessionsHandles) {
  SyClockSpeedScope fast(1000);
  ts_conf()->connection_time_out = 600;
  std::vector<int> s;
  fill_sessions(&s);
  int idle = s[0];
  int va, ta;
  ASSERT_EQ(new_volume_handle(msg_, idle, &va), 0);
  ASSERT_EQ(new_table_handle(msg_, idle, va, &ta), 0);
  // Another session's handles whose generation equals the idle session's:
  // only the owner may decide which handles go.
  wsp_current()->handles.generation = ((unsigned)idle >> 16) - 1;
  int vb, tb;
  ASSERT_EQ(new_volume_handle(msg_, s[1], &vb), 0);
  // The volume handle just made moved the counter on, so it is set back again: the next handle
  // gets the counter plus one, which is the idle session's generation.
  wsp_current()->handles.generation = ((unsigned)idle >> 16) - 1;
  ASSERT_EQ(new_table_handle(msg_, s[1], vb, &tb), 0);
  ASSERT_EQ((unsigned)vb >> 16, (unsigned)idle >> 16);
  ASSERT_EQ((unsigned)tb >> 16, (unsigned)idle >> 16);

  // Ages all four sessions by the full limit; the look-ups after it reset the count of three,
  // which leaves the idle one as the sole candidate.
  ts_sys_decay_all_handles(600);
  for (int i = 1; i < 4; i++) ASSERT_NE(hnd_find_session(msg_, s[i]), nullptr);  // busy ones
  int fresh;
  ASSERT_EQ(new_session_handle(msg_, &fresh), 0) << msg_;
  EXPECT_EQ(fresh & 0xFFFF, idle & 0xFFFF);
  EXPECT_EQ(hnd_find_session(msg_, idle), nullptr);
  EXPECT_EQ(g_closed_volumes, std::vector<int>{idle});
  EXPECT_EQ(g_closed_tables, std::vector<int>{idle});
  EXPECT_EQ(find_volume_handle(msg_, va), nullptr);
  EXPECT_EQ(find_table_handle(msg_, ta), nullptr);
  EXPECT_NE(find_volume_handle(msg_, vb), nullptr) << msg_;
  EXPECT_NE(find_table_handle(msg_, tb), nullptr) << msg_;
}

TEST_F(Handles, IdleExpiryRules) {
  SyClockSpeedScope fast(1000);
  ts_conf()->connection_time_out = 600;
  struct Case {
    const char* what;
    // Amounts given to successive decays, against the limit of 600. 300 + 300 reaches it, while
    // 500 three times over does not when a look-up resets the count after each. 65536 and twice
    // INT_MAX must still count as over the limit, though they would wrap in a 16-bit or 32-bit
    // counter.
    std::vector<int> steps;
    bool touch_between;  // look the session up between decays
    bool in_call;
    bool reclaimed;
  } cases[] = {
      {"reached the limit", {300, 300}, false, false, true},
      {"looked up between decays", {500, 500, 500}, true, false, false},
      {"inside a call", {1000}, false, true, false},
      {"a count whose low 16 bits are 0", {65536}, false, false, true},
      {"a count past INT_MAX", {INT_MAX, INT_MAX}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> s;
    fill_sessions(&s);
    if (c.in_call) {
      ASSERT_EQ(hnd_session_enter(msg_, s[0]), 0);
    }
    for (int step : c.steps) {
      ts_sys_decay_all_handles(step);
      for (int i = 1; i < 4; i++) hnd_find_session(msg_, s[i]);  // keep the others fresh
      if (c.touch_between) hnd_find_session(msg_, s[0]);
    }
    int h = -1;
    int rc = new_session_handle(msg_, &h);
    EXPECT_EQ(rc == 0, c.reclaimed) << msg_;
    EXPECT_EQ(hnd_find_session(msg_, s[0]) == nullptr, c.reclaimed);
    if (c.in_call) hnd_session_leave(s[0]);
    // One of these handles is refused in either outcome: h if no session was made, s[0] if it was
    // reclaimed. The results are ignored, and the count below proves that the next case starts
    // from an empty pool.
    hnd_free_session(msg_, h);
    for (int x : s) hnd_free_session(msg_, x);
    ASSERT_EQ(ts_sys_get_active_session_count(), 0);
  }
}

TEST_F(Handles, FormatLines) {
  // The first session only occupies slot 0, so that the second shows a slot number other than 0.
  int s0 = session(), s1 = session();
  (void)s0;
  char buf[HND_FORMAT_SIZE];
  EXPECT_STREQ(hnd_format_session(buf, s1), "1 -1 0");
  // A handle of another generation on a slot.
  int wrong = (int)(((unsigned)s1 >> 16) - 1) << 16 | 1;
  char want[HND_FORMAT_SIZE];
  snprintf(want, sizeof want, "1 ERR %X %X", (unsigned)s1 >> 16, (unsigned)wrong >> 16);
  EXPECT_STREQ(ts_format_session_handle(buf, wrong), want);
  int v, t;
  ASSERT_EQ(new_volume_handle(msg_, s1, &v), 0);
  ASSERT_EQ(new_table_handle(msg_, s1, v, &t), 0);
  C_VOLUME_HANDLE* vh = find_volume_handle(msg_, v);
  vh->volume_id = 3;
  vh->transaction_no = 0x1A;
  // The line starts with slot 0, the owner's slot 1 and volume 3, and pads the transaction number
  // to five hex digits, 0x1A giving 0001A.
  EXPECT_STREQ(ts_format_volume_handle(buf, v), "0 1 3 0 0001A");
  EXPECT_STREQ(ts_format_table_handle(buf, t), "0 1 0 -1 0");
}

// No slot can ever come free in a pool of size 0, so the call has to fail rather than wait. The
// test makes and frees its own pools because it needs other sizes than the fixture's.
TEST(HandleLimit, PoolWithoutSlotsFailsAtOnceEvenWithoutRetryLimit) {
  char msg[SY_MSG_SIZE];
  ASSERT_EQ(hnd_manager_init_pools(msg, 0, 2, 0, 0), 0);
  int s, v;
  ASSERT_EQ(new_session_handle(msg, &s), 0);
  EXPECT_EQ(new_volume_handle(msg, s, &v), -1);
  EXPECT_STREQ(msg, "cannot create a volume handle.");
  hnd_manager_free();
}

}  // namespace
