// The export frame's rare paths: the whole entry with its failure texts,
// the state checks, the before-call hook and the result handling.
#include "src-ts/ts-frame.h"

#include <atomic>

#include "src-ts/ts-bop.h"
#include "src-ts/ts-volmgr-handle.h"
#include "src-ts/ts-volmgr.h"
#include "sys/sy-msg.h"

std::atomic<FRAME_BEFORE_CALL> g_frame_before_call{nullptr};
std::atomic<const std::atomic<int>*> g_frame_before_call_pending{nullptr};

namespace {

std::atomic<FRAME_TABLE_NAME> g_table_name{nullptr};
std::atomic<FRAME_TABLE_IS_VIEW> g_table_is_view{nullptr};

// Step 1 and an empty frame around the resolved buffer.
char* frame_begin(T_EXPORT_FRAME* f, C_WORKSPACE* w, char* msg) {
  char* buf = frame_buffer(w, msg);
  f->msg = buf;
  f->session = -1;
  f->s = nullptr;
  f->volume = nullptr;
  f->table = nullptr;
  return buf;
}

// Steps 3 and 4 in full: look up the owning session, mark it inside a call
// and bind it to the call's buffer. The lookup and the mark are one step, so
// a session reclaimed or freed since the handle lookup is refused with its
// (C106) text rather than bound; a mark that met a reclaim under way is
// settled under the pool lock.
int enter_owner(T_EXPORT_FRAME* f, int session_handle) {
  if (hnd_session_enter(f->msg, session_handle) < 0) return -1;
  frame_bind(f, f->msg, hnd_session_record(session_handle), session_handle);
  return 0;
}

// A failed state check: the text goes through the bound session into the
// resolved buffer, and the session is unmarked again.
__attribute__((noinline, cold)) int refuse(T_EXPORT_FRAME* f, int result, const char* text) {
  sy_msg(f->s ? f->s->message : f->msg, "%s", text);
  frame_leave(f);
  return result;
}

}  // namespace

// The volume frame's state checks in their order; the search over the
// registry settles any case the handle's index does not.
int frame_check_volume(T_EXPORT_FRAME* f, C_WORKSPACE* w) {
  const C_VOLUME_HANDLE* v = f->volume;
  if (!v->volume) return refuse(f, -1, "volume closed or not opened.");
  if (__atomic_load_n(&v->reopen, __ATOMIC_RELAXED)) return refuse(f, FRAME_REOPEN, "reopen handles.");
  if (frame_registered_at_index(w, v)) return 0;
  C_VOLUME_MANAGER* m = w->volumes ? w->volumes : volmgr_current();
  if (!m || volmgr_id_of_entry(m, v->volume) < 0) return refuse(f, -1, "invalid volume handle.");
  return 0;
}

int frame_check_table(T_EXPORT_FRAME* f, int flags) {
  C_TABLE_HANDLE* t = f->table;
  if (!t->table) return refuse(f, -1, "table closed or not opened.");
  if (__atomic_load_n(&t->reopen, __ATOMIC_RELAXED)) return refuse(f, FRAME_REOPEN, "reopen handles.");
  if (flags & FRAME_REFUSE_VIEW) {
    FRAME_TABLE_IS_VIEW is_view = g_table_is_view.load(std::memory_order_acquire);
    if (is_view ? is_view(t) : table_handle_is_view(t)) return refuse(f, -1, "unsupported function for view.");
  }
  return 0;
}

int frame_run_before_call(T_EXPORT_FRAME* f, FRAME_BEFORE_CALL hook) {
  if (hook(f->session) >= 0) return 0;
  frame_leave(f);
  return -1;
}

void frame_set_before_call(FRAME_BEFORE_CALL hook, const std::atomic<int>* pending) {
  g_frame_before_call_pending.store(pending, std::memory_order_relaxed);
  g_frame_before_call.store(hook, std::memory_order_release);
}

void frame_set_table_hooks(FRAME_TABLE_NAME name, FRAME_TABLE_IS_VIEW is_view) {
  g_table_name.store(name, std::memory_order_release);
  g_table_is_view.store(is_view, std::memory_order_release);
}

char* frame_resolve(char* msg) { return frame_buffer(wsp_current(), msg); }

int frame_enter_session_whole(T_EXPORT_FRAME* f, char* msg, int session_handle) {
  C_WORKSPACE* w = wsp_current();
  frame_begin(f, w, msg);
  if (enter_owner(f, session_handle) < 0) return -1;
  return frame_before_call(f);
}

int frame_enter_volume_whole(T_EXPORT_FRAME* f, char* msg, int volume_handle, int flags) {
  C_WORKSPACE* w = wsp_current();
  char* buf = frame_begin(f, w, msg);
  C_VOLUME_HANDLE* v = find_volume_handle(buf, volume_handle);
  if (!v) return -1;
  if (enter_owner(f, v->owner_session) < 0) return -1;
  f->volume = v;
  if (flags & FRAME_LOOKUP_ONLY) return 0;
  if (int r = frame_check_volume(f, w); r < 0) return r;
  return frame_before_call(f);
}

int frame_enter_table_whole(T_EXPORT_FRAME* f, char* msg, int table_handle, int flags) {
  C_WORKSPACE* w = wsp_current();
  char* buf = frame_begin(f, w, msg);
  C_TABLE_HANDLE* t = find_table_handle(buf, table_handle);
  if (!t) return -1;
  if (enter_owner(f, t->owner_session) < 0) return -1;
  f->table = t;
  if (int r = frame_check_table(f, flags); r < 0) return r;
  if (flags & FRAME_GATHERS) return 0;
  return frame_before_call(f);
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
