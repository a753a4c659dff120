/*
 * Checks how TsFrame lets a call in on a session, volume or table handle, and how its finish()
 * turns the call's result into a return code and message. Handles come from real pools, while the
 * volume, registry and table behind them are bare objects linked in by hand. Tests enter a frame,
 * then compare the code and the text in the caller's buffer. Some also decay all handles and ask
 * hnd_reclaim_pick() for a session, which shows whether a frame still marks it as inside a call.
 * The fixture changes process-wide settings, the registry pointer and the table hooks, so
 * TearDown() has to undo them.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-frame.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

// The hooks are plain function pointers that ignore the handle, so their answers sit in globals; a
// test sets g_view to make every table look like a view.
const char* g_name = "DOCS";
const char* table_name(C_TABLE_HANDLE*) { return g_name; }
int g_view = 0;
int table_is_view(C_TABLE_HANDLE*) { return g_view; }

// Handle pools, one session and a registry with one volume that tests bind
// handles to; no disk is ever opened.
class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_timeout_ = ts_conf()->connection_time_out;
    ts_conf()->connection_time_out = 0;
    ASSERT_EQ(hnd_manager_init_pools(msg_, 4, 4, 4, 0), 0) << msg_;
    ASSERT_EQ(new_session_handle(msg_, &session_), 0) << msg_;
    volume_ = new C_VOLUME();
    slots_[0] = volume_;
    registry_.volumes = slots_;
    registry_.capacity = 1;
    registry_.count = 1;
    saved_registry_ = wsp_current()->volumes;
    wsp_current()->volumes = &registry_;
    frame_set_table_hooks(table_name, table_is_view);
    g_view = 0;
  }
  void TearDown() override {
    frame_set_table_hooks(nullptr, nullptr);
    // The workspace gets its own registry back before volume_ is deleted, so it never points at a
    // registry holding a deleted volume.
    wsp_current()->volumes = saved_registry_;
    delete volume_;
    hnd_manager_free();
    ts_conf()->connection_time_out = saved_timeout_;
  }
  // A volume handle of the session, bound to the registry's volume.
  int bound_volume() {
    int h = -1;
    EXPECT_EQ(new_volume_handle(msg_, session_, &h), 0) << msg_;
    C_VOLUME_HANDLE* v = find_volume_handle(msg_, h);
    // The id is the index of volume_ in slots_, so the handle and the registry agree on the
    // volume.
    v->volume_id = 0;
    v->volume = volume_;
    return h;
  }
  int open_table(int volume) {
    int h = -1;
    EXPECT_EQ(new_table_handle(msg_, session_, volume, &h), 0) << msg_;
    // An address is all the frame's check for an open table needs here; file_ itself stays zeroed.
    find_table_handle(msg_, h)->table = &file_;
    return h;
  }
  char msg_[SY_MSG_SIZE] = {};
  int session_ = -1;
  int saved_timeout_ = 0;
  C_VOLUME* volume_ = nullptr;
  C_VOLUME* slots_[1] = {};
  C_VOLUME_MANAGER registry_{};
  C_VOLUME_MANAGER* saved_registry_ = nullptr;
  C_STORAGE_FILE file_{};
};

TEST_F(Frame, EnteredSessionIsBoundToTheCallersBufferAndSparedByReclaim) {
  C_SESSION* s = hnd_find_session(msg_, session_);
  // The abort mark and the old text below are set beforehand to show that entering clears both.
  s->aborted.store(1);
  ts_sys_decay_all_handles(100);
  char mine[SY_MSG_SIZE] = "old text";
  {
    TsFrame f;
    ASSERT_EQ(f.enter_volume(mine, bound_volume(), 0), 0) << mine;
    EXPECT_EQ(mine[0], 0);  // cleared
    EXPECT_EQ(session_message_buffer(session_), mine);
    EXPECT_EQ(s->aborted.load(), 0);
    EXPECT_EQ(f.session(), session_);
    // The session is decayed again while the frame is live, so only the mark for a running call
    // can keep it from being picked.
    ts_sys_decay_all_handles(100);
    EXPECT_EQ(hnd_reclaim_pick(1), -1);  // inside a call
  }
  // Left: the session may go once idle again, and the binding stays.
  EXPECT_EQ(session_message_buffer(session_), mine);
  // finish() was not called, so it is the end of the frame's scope that took the mark off the
  // session.
  ts_sys_decay_all_handles(100);
  EXPECT_EQ(hnd_reclaim_pick(1), session_);
}

// The three switches each break one thing about a bound handle, and result and text are what
// entering must then give.
struct StateCase {
  const char* what;
  int unbind, reopen, leave_registry, flags;
  int result;
  const char* text;
};

TEST_F(Frame, VolumeStateChecksInOrder) {
  // A row also carries the faults that are checked later, so its text shows which check comes
  // first: a missing volume wins over the reopen mark, and that wins over the registry.
  const StateCase cases[] = {
      {"bound", 0, 0, 0, 0, 0, ""},
      {"not bound", 1, 1, 1, 0, -1, "volume closed or not opened."},
      {"marked for reopening", 0, 1, 1, 0, -98, "reopen handles."},
      {"volume gone from the registry", 0, 0, 1, 0, -1, "invalid volume handle."},
      {"lookup only skips the checks", 1, 1, 1, FRAME_LOOKUP_ONLY, 0, ""},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.what);
    int h = bound_volume();
    C_VOLUME_HANDLE* v = find_volume_handle(msg_, h);
    if (c.unbind) v->volume = nullptr;
    if (c.reopen) v->reopen = 1;
    if (c.leave_registry) registry_.count = 0;
    TsFrame f;
    EXPECT_EQ(f.enter_volume(msg_, h, c.flags), c.result);
    EXPECT_STREQ(msg_, c.text);
    registry_.count = 1;
    f.finish(0, 0);
    // Five cases share a pool of four volume slots, so each one has to give its handle back.
    ASSERT_EQ(hnd_free_volume(msg_, h), 0);
  }
  // A refused call does not stay marked inside.
  ts_sys_decay_all_handles(5);
  EXPECT_EQ(hnd_reclaim_pick(1), session_);
}

TEST_F(Frame, StaleHandlesGiveTheirTextsAndNullBufferFallsBackToDefault) {
  char* def = wsp_current()->default_message;
  int v = bound_volume();
  int t = open_table(v);
  TsFrame f;
  // The upper 16 bits of a handle hold a generation and the lower ones the slot. Adding 1 << 16
  // keeps slot 0 but asks for the next generation, so with v at generation 1 the text reads 0,1,2.
  EXPECT_EQ(f.enter_volume(nullptr, v + (1 << 16), 0), -1);
  EXPECT_EQ(std::string(def), "invalid volume handle 0," + std::to_string((unsigned)v >> 16) + "," +
                                  std::to_string(((unsigned)v >> 16) + 1) + " (C107).");
  // Flipping three generation bits gives a value that differs from t whatever its generation is,
  // with the slot unchanged.
  EXPECT_EQ(f.enter_table(msg_, t ^ (7 << 16), 0), -1);
  EXPECT_NE(strstr(msg_, " (C108)."), nullptr) << msg_;
  // A handle whose owning session went: the session's own text.
  ASSERT_EQ(hnd_free_session(msg_, session_), 0);
  EXPECT_EQ(f.enter_volume(msg_, v, 0), -1);
  EXPECT_NE(strstr(msg_, "invalid session handle 0,"), nullptr) << msg_;
  EXPECT_NE(strstr(msg_, " (C106)."), nullptr) << msg_;
  EXPECT_EQ(f.enter_session(msg_, session_), -1);
  EXPECT_NE(strstr(msg_, " (C106)."), nullptr) << msg_;
}

// A freed slot keeps the generation it had: its state and its owner, set
// to none, tell the handle is gone, and the frame refuses it without
// marking any session.
TEST_F(Frame, FreedHandlesAreRefused) {
  int v = bound_volume();
  int t = open_table(v);
  ASSERT_EQ(hnd_free_table(msg_, t), 0) << msg_;
  ASSERT_EQ(hnd_free_volume(msg_, v), 0) << msg_;
  struct Case {
    const char* what;
    int (*enter)(TsFrame&, char*, int);
    int handle;
    const char* site;
  };
  // Lookup only skips the checks on the volume's state, but the handle itself must still exist, so
  // it gives the same refusal.
  const Case cases[] = {
      {"volume", [](TsFrame& f, char* m, int h) { return f.enter_volume(m, h, 0); }, v, " (C107)."},
      {"volume, lookup only", [](TsFrame& f, char* m, int h) { return f.enter_volume(m, h, FRAME_LOOKUP_ONLY); }, v,
       " (C107)."},
      {"table", [](TsFrame& f, char* m, int h) { return f.enter_table(m, h, 0); }, t, " (C108)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TsFrame f;
    EXPECT_EQ(c.enter(f, msg_, c.handle), -1);
    EXPECT_NE(strstr(msg_, c.site), nullptr) << msg_;
    EXPECT_EQ(f.session_record(), nullptr);  // not entered
  }
  // Nothing was marked inside a call: the session may still go when idle.
  ts_sys_decay_all_handles(5);
  EXPECT_EQ(hnd_reclaim_pick(1), session_);
}

// A handle whose slot lies past its pool is refused by every entry with
// its text, the session's too: nothing past a pool is read.
TEST_F(Frame, HandlesPastTheirPoolAreRefused) {
  // This is slot 4 with generation 1, the first slot past 0 to 3. The texts end in that 1, while
  // their middle number is a fixed -1 or 0, as there is no slot to take a generation from.
  const int past = 1 << 16 | 4;  // every pool has 4 slots
  struct Case {
    const char* what;
    int (*enter)(TsFrame&, char*, int);
    const char* text;
  };
  const Case cases[] = {
      {"session", [](TsFrame& f, char* m, int h) { return f.enter_session(m, h); },
       "invalid session handle 4,-1,1 (C106)."},
      {"volume", [](TsFrame& f, char* m, int h) { return f.enter_volume(m, h, 0); },
       "invalid volume handle 4,0,1 (C107)."},
      {"table", [](TsFrame& f, char* m, int h) { return f.enter_table(m, h, 0); },
       "invalid table handle 4,0,1 (C108)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TsFrame f;
    EXPECT_EQ(c.enter(f, msg_, past), -1);
    EXPECT_STREQ(msg_, c.text);
    EXPECT_EQ(f.session_record(), nullptr);
  }
}

TEST_F(Frame, TableChecksAndNullBuffer) {
  int v = bound_volume();
  int t = open_table(v);
  C_TABLE_HANDLE* th = find_table_handle(msg_, t);
  char* def = wsp_current()->default_message;
  {
    th->table = nullptr;
    TsFrame f;
    EXPECT_EQ(f.enter_table(nullptr, t, 0), -1);
    EXPECT_STREQ(def, "table closed or not opened.");
    // Each block restores the field it changed, so the next one meets a single fault.
    th->table = &file_;
  }
  {
    th->reopen = 1;
    TsFrame f;
    EXPECT_EQ(f.enter_table(msg_, t, 0), -98);
    EXPECT_STREQ(msg_, "reopen handles.");
    th->reopen = 0;
  }
  {
    g_view = 1;
    TsFrame f;
    EXPECT_EQ(f.enter_table(msg_, t, 0), 0);  // views are refused only where asked
    // The first entry is finished so that the same frame can be used to enter again.
    f.finish(0, 0);
    EXPECT_EQ(f.enter_table(msg_, t, FRAME_REFUSE_VIEW), -1);
    EXPECT_STREQ(msg_, "unsupported function for view.");
    g_view = 0;
  }
}

TEST_F(Frame, ResultHandling) {
  int t = open_table(bound_volume());
  // before is the text the call leaves in the buffer, out is what finish() must return and after
  // is the text it must leave.
  struct Case {
    const char* what;
    std::string before;
    int result, flags, out;
    std::string after;
  };
  const std::string long_text(200, 'x');
  // Clamping turns a positive result into -1 and comes ahead of the prefix, so 2 with both flags
  // is treated as a failure and gets a text. In the long case "DOCS " takes 5 of the 127
  // characters and leaves room for 122 of the x's.
  const Case cases[] = {
      {"plain keeps a positive result", "", 1, 0, 1, ""},
      {"clamped", "", 3, FRAME_CLAMP, -1, ""},
      {"prefixed, empty text", "", -5, FRAME_PREFIX, -5, "DOCS internal error."},
      {"prefixed, clamped", "", 2, FRAME_CLAMP | FRAME_PREFIX, -1, "DOCS internal error."},
      {"prefixed, names the table already", "table DOCS locked.", -1, FRAME_PREFIX, -1, "table DOCS locked."},
      {"prefixed, long text cut to 127", long_text, -1, FRAME_PREFIX, -1, ("DOCS " + long_text).substr(0, 127)},
      {"prefixed success untouched", "", 0, FRAME_PREFIX, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TsFrame f;
    ASSERT_EQ(f.enter_table(msg_, t, 0), 0) << msg_;
    // Entering clears the buffer, so the text can only be put there afterwards; the session's
    // buffer is msg_ itself, which is why the result is read from msg_ below.
    snprintf(session_message_buffer(f.session()), SY_MSG_SIZE, "%s", c.before.c_str());
    EXPECT_EQ(f.finish(c.result, c.flags), c.out);
    EXPECT_EQ(std::string(msg_), c.after);
  }
}

}  // namespace
