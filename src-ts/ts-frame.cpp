// The export frame around every handle-taking export.
#include "src-ts/ts-frame.h"

#include <atomic>

#include "src-ts/ts-bop.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-volmgr-handle.h"
#include "src-ts/ts-volmgr.h"
#include "sys/sy-msg.h"

namespace {

std::atomic<FRAME_TABLE_NAME> g_table_name{nullptr};
std::atomic<FRAME_TABLE_IS_VIEW> g_table_is_view{nullptr};

void frame_clear(T_EXPORT_FRAME* f, char* buf) {
  f->msg = buf;
  f->session = -1;
  f->s = nullptr;
  f->volume = nullptr;
  f->table = nullptr;
  f->entered = 0;
}

// The registry marks handles for reopening from other threads with a
// relaxed store; the frame reads the mark the same way.

// Steps 3 and 4: look up the owning session, mark it inside a call and bind
// it to the call's buffer. The lookup and the mark are one step under the
// pool lock, so a session reclaimed or freed since the handle lookup is
// refused with its (C106) text rather than bound.
int enter_owner(T_EXPORT_FRAME* f, int session_handle) {
  if (hnd_session_enter(f->msg, session_handle) < 0) return -1;
  C_SESSION* s = hnd_session_record(session_handle);
  f->session = session_handle;
  f->s = s;
  f->entered = 1;
  s->message = f->msg;
  s->aborted.store(0, std::memory_order_relaxed);
  s->task_id = thread_ctx_number();
  return 0;
}

// A failed state check: the text goes through the bound session into the
// resolved buffer, and the session is unmarked again.
int refuse(T_EXPORT_FRAME* f, int result, const char* text) {
  sy_msg(f->s ? f->s->message : f->msg, "%s", text);
  frame_leave(f);
  return result;
}

}  // namespace

void frame_set_table_hooks(FRAME_TABLE_NAME name, FRAME_TABLE_IS_VIEW is_view) {
  g_table_name.store(name, std::memory_order_release);
  g_table_is_view.store(is_view, std::memory_order_release);
}

char* frame_resolve(char* msg) {
  char* buf = msg ? msg : wsp_current()->default_message;
  buf[0] = 0;
  return buf;
}

int frame_enter_session(T_EXPORT_FRAME* f, char* msg, int session_handle) {
  frame_clear(f, frame_resolve(msg));
  return enter_owner(f, session_handle);
}

int frame_enter_volume(T_EXPORT_FRAME* f, char* msg, int volume_handle, int flags) {
  frame_clear(f, frame_resolve(msg));
  C_VOLUME_HANDLE* v = find_volume_handle(f->msg, volume_handle);
  if (!v) return -1;
  if (enter_owner(f, v->owner_session) < 0) return -1;
  f->volume = v;
  if (flags & FRAME_LOOKUP_ONLY) return 0;
  if (!v->volume) return refuse(f, -1, "volume closed or not opened.");
  if (__atomic_load_n(&v->reopen, __ATOMIC_RELAXED)) return refuse(f, FRAME_REOPEN, "reopen handles.");
  // The registry still holds the very volume the handle was opened on.
  if (volmgr_id_of_entry(volmgr_current(), v->volume) < 0) return refuse(f, -1, "invalid volume handle.");
  return 0;
}

int frame_enter_table(T_EXPORT_FRAME* f, char* msg, int table_handle, int flags) {
  frame_clear(f, frame_resolve(msg));
  C_TABLE_HANDLE* t = find_table_handle(f->msg, table_handle);
  if (!t) return -1;
  if (enter_owner(f, t->owner_session) < 0) return -1;
  f->table = t;
  if (!t->table) return refuse(f, -1, "table closed or not opened.");
  if (__atomic_load_n(&t->reopen, __ATOMIC_RELAXED)) return refuse(f, FRAME_REOPEN, "reopen handles.");
  if (flags & FRAME_REFUSE_VIEW) {
    FRAME_TABLE_IS_VIEW is_view = g_table_is_view.load(std::memory_order_acquire);
    if (is_view ? is_view(t) : table_handle_is_view(t)) return refuse(f, -1, "unsupported function for view.");
  }
  return 0;
}

int frame_finish(T_EXPORT_FRAME* f, int result, int flags) {
  if ((flags & FRAME_CLAMP) && result > 0) result = -1;
  if ((flags & FRAME_PREFIX) && result < 0 && f->table) {
    char* m = f->s ? f->s->message : f->msg;
    if (m) {
      if (!m[0]) sy_msg(m, "internal error.");
      FRAME_TABLE_NAME name_of = g_table_name.load(std::memory_order_acquire);
      const char* name = name_of ? name_of(f->table) : nullptr;
      if (name && name[0]) bop_prefix_message(m, FRAME_TABLE_MSG_LIMIT, name, " ");
    }
  }
  frame_leave(f);
  return result;
}

void frame_leave(T_EXPORT_FRAME* f) {
  if (!f->entered) return;
  f->entered = 0;
  hnd_session_leave(f->session);
}
