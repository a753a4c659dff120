// The export frame around every handle-taking export.
#include "src-ts/ts-frame.h"

#include <atomic>

#include "src-ts/ts-bop.h"
#include "src-ts/ts-hnd-call.h"
#include "src-ts/ts-volmgr-handle.h"
#include "src-ts/ts-volmgr.h"
#include "sys/sy-msg.h"

namespace {

std::atomic<FRAME_TABLE_NAME> g_table_name{nullptr};
std::atomic<FRAME_TABLE_IS_VIEW> g_table_is_view{nullptr};
std::atomic<FRAME_BEFORE_CALL> g_before_call{nullptr};

// Step 1: the caller's buffer, or the workspace's when it gave none,
// emptied.
inline char* resolve_in(C_WORKSPACE* w, char* msg) {
  char* buf = msg ? msg : w->default_message;
  buf[0] = 0;
  return buf;
}

// Step 1 and an empty frame around the resolved buffer.
char* frame_begin(T_EXPORT_FRAME* f, C_WORKSPACE* w, char* msg) {
  char* buf = resolve_in(w, msg);
  f->msg = buf;
  f->session = -1;
  f->s = nullptr;
  f->volume = nullptr;
  f->table = nullptr;
  f->entered = 0;
  return buf;
}

// Step 2 for a volume or table handle: the record when the handle is live,
// its idle count cleared (the owner session's is cleared by step 3). A
// handle that fails the quick test goes through the full lookup, which
// writes its text.
template <typename R, typename Find>
inline __attribute__((always_inline)) R* find_record(C_HANDLE_POOL* p, char* buf, int handle, Find find) {
  R* r = (R*)hnd_pool_live(p, handle);
  if (__builtin_expect(!r, 0)) return find(buf, handle);
  hnd_pool_clear_idle(p, handle & 0xFFFF);
  return r;
}

// Step 4 on a session record found and marked.
inline __attribute__((always_inline)) void bind(T_EXPORT_FRAME* f, C_SESSION* s, int session_handle) {
  f->session = session_handle;
  f->s = s;
  f->entered = 1;
  s->message = f->msg;
  s->aborted.store(0, std::memory_order_relaxed);
}

// Steps 3 and 4 once the quick mark has failed: under the pool lock, with
// the (C106) text for a session that is gone.
__attribute__((noinline)) int enter_owner_slow(T_EXPORT_FRAME* f, int session_handle) {
  if (hnd_session_enter(f->msg, session_handle) < 0) return -1;
  bind(f, hnd_session_record(session_handle), session_handle);
  return 0;
}

// Steps 3 and 4: look up the owning session, mark it inside a call and bind
// it to the call's buffer. The lookup and the mark are one step, so a
// session reclaimed or freed since the handle lookup is refused with its
// (C106) text rather than bound.
inline __attribute__((always_inline)) int enter_owner(T_EXPORT_FRAME* f, C_WORKSPACE* w, int session_handle) {
  C_SESSION* s = hnd_call_enter(&w->handles.session_pool, session_handle);
  if (__builtin_expect(!s, 0)) return enter_owner_slow(f, session_handle);
  bind(f, s, session_handle);
  return 0;
}

// A failed state check: the text goes through the bound session into the
// resolved buffer, and the session is unmarked again.
__attribute__((noinline, cold)) int refuse(T_EXPORT_FRAME* f, int result, const char* text) {
  sy_msg(f->s ? f->s->message : f->msg, "%s", text);
  frame_leave(f);
  return result;
}

// The registry still holds the very volume the handle was opened on. A
// volume keeps its registry index for its whole life (swaps exchange
// names, not entries; entries are added and removed at the end only), so
// the entry at the handle's index answers at once.
inline bool registered_at_index(C_WORKSPACE* w, const C_VOLUME_HANDLE* v) {
  C_VOLUME_MANAGER* m = w->volumes;
  int id = v->volume_id;
  return m && (unsigned)id < (unsigned)__atomic_load_n(&m->count, __ATOMIC_RELAXED) &&
         __atomic_load_n(&m->volumes[id], __ATOMIC_RELAXED) == v->volume;
}

// The volume frame's state checks in their order, once the quick test has
// not passed them all; the search over the registry settles any case the
// handle's index does not.
__attribute__((noinline)) int check_volume(T_EXPORT_FRAME* f, C_WORKSPACE* w, const C_VOLUME_HANDLE* v) {
  if (!v->volume) return refuse(f, -1, "volume closed or not opened.");
  if (__atomic_load_n(&v->reopen, __ATOMIC_RELAXED)) return refuse(f, FRAME_REOPEN, "reopen handles.");
  if (registered_at_index(w, v)) return 0;
  C_VOLUME_MANAGER* m = w->volumes ? w->volumes : volmgr_current();
  if (!m || volmgr_id_of_entry(m, v->volume) < 0) return refuse(f, -1, "invalid volume handle.");
  return 0;
}

// The entered frame's last step: the before-call hook, whose failure
// leaves the frame with its text.
inline int before_call(T_EXPORT_FRAME* f) {
  FRAME_BEFORE_CALL hook = g_before_call.load(std::memory_order_acquire);
  if (__builtin_expect(hook == nullptr, 1) || hook(f->session) >= 0) return 0;
  frame_leave(f);
  return -1;
}

}  // namespace

void frame_set_before_call(FRAME_BEFORE_CALL hook) { g_before_call.store(hook, std::memory_order_release); }

void frame_set_table_hooks(FRAME_TABLE_NAME name, FRAME_TABLE_IS_VIEW is_view) {
  g_table_name.store(name, std::memory_order_release);
  g_table_is_view.store(is_view, std::memory_order_release);
}

char* frame_resolve(char* msg) { return resolve_in(wsp_current(), msg); }

int frame_enter_session(T_EXPORT_FRAME* f, char* msg, int session_handle) {
  C_WORKSPACE* w = wsp_current();
  frame_begin(f, w, msg);
  if (enter_owner(f, w, session_handle) < 0) return -1;
  return before_call(f);
}

int frame_enter_volume(T_EXPORT_FRAME* f, char* msg, int volume_handle, int flags) {
  C_WORKSPACE* w = wsp_current();
  char* buf = frame_begin(f, w, msg);
  C_VOLUME_HANDLE* v = find_record<C_VOLUME_HANDLE>(&w->handles.volume_pool, buf, volume_handle, find_volume_handle);
  if (!v) return -1;
  if (enter_owner(f, w, v->owner_session) < 0) return -1;
  f->volume = v;
  if (flags & FRAME_LOOKUP_ONLY) return 0;
  if (__builtin_expect(!v->volume || __atomic_load_n(&v->reopen, __ATOMIC_RELAXED) || !registered_at_index(w, v), 0))
    if (int r = check_volume(f, w, v); r < 0) return r;
  return before_call(f);
}

int frame_enter_table(T_EXPORT_FRAME* f, char* msg, int table_handle, int flags) {
  C_WORKSPACE* w = wsp_current();
  char* buf = frame_begin(f, w, msg);
  C_TABLE_HANDLE* t = find_record<C_TABLE_HANDLE>(&w->handles.table_pool, buf, table_handle, find_table_handle);
  if (!t) return -1;
  if (enter_owner(f, w, t->owner_session) < 0) return -1;
  f->table = t;
  if (!t->table) return refuse(f, -1, "table closed or not opened.");
  if (__atomic_load_n(&t->reopen, __ATOMIC_RELAXED)) return refuse(f, FRAME_REOPEN, "reopen handles.");
  if (flags & FRAME_REFUSE_VIEW) {
    FRAME_TABLE_IS_VIEW is_view = g_table_is_view.load(std::memory_order_acquire);
    if (is_view ? is_view(t) : table_handle_is_view(t)) return refuse(f, -1, "unsupported function for view.");
  }
  if (flags & FRAME_GATHERS) return 0;
  return before_call(f);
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
