// The export frame: what every exported kernel function that takes a
// session, volume or table handle does around its own operation.
//
//   1. resolve the caller's message buffer (null: the workspace's default
//      buffer) and clear it;
//   2. look the handle up (its generation must match; "(C106)", "(C107)",
//      "(C108)" texts otherwise);
//   3. for a volume or table handle, look up its owning session;
//   4. enter the session: it is marked inside a call, so idle reclaim passes
//      it over, its message pointer becomes the resolved buffer and its
//      aborted mark is cleared;
//   5. check the handle's state ("volume closed or not opened.", "reopen
//      handles." with -98, "invalid volume handle.", "table closed or not
//      opened.", "unsupported function for view.");
//   6. run the before-call hook (frame_set_before_call), which writes back
//      what a layer below holds in memory for the running transaction;
//   then the export runs its operation, and leaving the frame tidies the
//   result (clamped, prefixed with the table name) and unmarks the session.
//
// Usage, in an export (TsFrame leaves on every path):
//
//   int ts_volume_commit(char* msg, int volume_handle) {
//     TsFrame f;
//     int r = f.enter_volume(msg, volume_handle, FRAME_LOOKUP_ONLY);
//     if (r < 0) return r;                  // message already written
//     return f.finish(vol_commit_for_handle(f.volume(), f.session()), 0);
//   }
//
// Inside the operation, texts go through session_message_buffer(session),
// which the frame has pointed at the caller's buffer. The binding stays after
// the call, until the next call that binds the session. Calls on one session
// must not overlap; calls of different sessions may run in parallel. The
// frame allocates nothing, and its usual path (live handles) runs inline in
// the export with no call, no lock and no read-modify-write: the lookups
// index the pools by slot and compare generations, and the call mark is a
// store of its one writer (src-ts/ts-hnd-call.h). Only the session's idle
// count is cleared there: idle reclaim reads the sessions' counts alone.
// Whatever the usual path does not settle at once goes out of line to the
// whole entry, which starts over with every step's failure text. Only a
// failure touches the message text.
#ifndef SRC_TS_TS_FRAME_H
#define SRC_TS_TS_FRAME_H

#include <atomic>

#include "src-ts/ts-hnd-call.h"
#include "src-ts/ts-hnd-pool.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-wsp.h"

// Flags of enter_* and finish.
#define FRAME_LOOKUP_ONLY 1  // volume frame: skip the state checks (begin,
                             // commit, rollback, waits, close)
#define FRAME_REFUSE_VIEW 2  // table frame: a view is refused
#define FRAME_CLAMP 4        // finish: a positive result becomes -1
#define FRAME_PREFIX 8       // finish, table frame: the table name goes in
                             // front of a failure text
#define FRAME_GATHERS 16     // table frame: the call only adds posts that
                             // the before-call hook would write back

// Result of the reopen check.
#define FRAME_REOPEN (-98)

// Longest table failure text, with its NUL.
#define FRAME_TABLE_MSG_LIMIT 128

struct T_EXPORT_FRAME {
  char* msg;                 // the resolved buffer
  int session;               // the owning session handle, -1 before step 3
  C_SESSION* s;              // its record while the session is marked
                             // inside a call, else null
  C_VOLUME_HANDLE* volume;   // volume frame: the handle's record
  C_TABLE_HANDLE* table;     // table frame: the handle's record
};

// The table layer's answers for the table frame: the name of the handle's
// table (null or empty when unknown) and whether it is a view. Null hooks:
// no name, and the storage file's kind tells a view.
typedef const char* (*FRAME_TABLE_NAME)(C_TABLE_HANDLE* h);
typedef int (*FRAME_TABLE_IS_VIEW)(C_TABLE_HANDLE* h);
void frame_set_table_hooks(FRAME_TABLE_NAME name, FRAME_TABLE_IS_VIEW is_view);

// Runs last in every frame that enters, but for the transaction steps of a
// volume frame (FRAME_LOOKUP_ONLY) and table frames with FRAME_GATHERS: the
// layer that holds changes in memory writes them back there, so that the
// export sees them. A negative result leaves the frame with the hook's
// text in the session's buffer. Null: no hook. With `pending` the hook runs
// only while *pending is not 0 (what it would write back is counted there),
// so that a frame with nothing to write back calls nothing.
typedef int (*FRAME_BEFORE_CALL)(int session_handle);
void frame_set_before_call(FRAME_BEFORE_CALL hook, const std::atomic<int>* pending);

// Step 1 alone, for exports without a handle: the buffer to write to,
// cleared.
char* frame_resolve(char* msg);

// Result handling of the flags (FRAME_CLAMP, FRAME_PREFIX), then the session
// is unmarked. Returns the result to hand to the caller. Harmless on a frame
// that is not entered (the result is still handled).
int frame_finish(T_EXPORT_FRAME* f, int result, int flags);

// Unmarks the session without touching any result; harmless twice.
static inline void frame_leave(T_EXPORT_FRAME* f) {
  C_SESSION* s = f->s;
  if (!s) return;
  f->s = nullptr;
  hnd_call_leave(s, f->session);
}

// The frame's steps as the inline usual path runs them, with the rare cases
// out of line (src-ts/ts-frame.cpp). Not to be called but by the entries
// below.
//  - the whole entry of each kind, every step with its failure text, taken
//    whenever a lookup or the mark does not succeed at once (which changes
//    nothing, so the whole entry may start over);
//  - the state checks once the quick test has not passed them: the text and
//    the frame left, or 0 when they pass after all;
//  - the before-call hook, whose failure leaves the frame.
int frame_enter_session_whole(T_EXPORT_FRAME* f, char* msg, int session_handle);
int frame_enter_volume_whole(T_EXPORT_FRAME* f, char* msg, int volume_handle, int flags);
int frame_enter_table_whole(T_EXPORT_FRAME* f, char* msg, int table_handle, int flags);
int frame_check_volume(T_EXPORT_FRAME* f, C_WORKSPACE* w);
int frame_check_table(T_EXPORT_FRAME* f, int flags);
int frame_run_before_call(T_EXPORT_FRAME* f, FRAME_BEFORE_CALL hook);
extern std::atomic<FRAME_BEFORE_CALL> g_frame_before_call;
extern std::atomic<const std::atomic<int>*> g_frame_before_call_pending;

// Step 1: the caller's buffer, or the workspace's when it gave none,
// emptied.
static inline char* frame_buffer(C_WORKSPACE* w, char* msg) {
  char* buf = msg ? msg : w->default_message;
  buf[0] = 0;
  return buf;
}

// Step 4 on a session found and marked.
static inline __attribute__((always_inline)) void frame_bind(T_EXPORT_FRAME* f, char* buf, C_SESSION* s,
                                                             int session_handle) {
  f->msg = buf;
  f->session = session_handle;
  f->s = s;
  s->message = buf;
  s->aborted.store(0, std::memory_order_relaxed);
}

// The registry still holds the very volume the handle was opened on. A
// volume keeps its registry index for its whole life (swaps exchange
// names, not entries; entries are added and removed at the end only), so
// the entry at the handle's index answers at once.
static inline bool frame_registered_at_index(C_WORKSPACE* w, const C_VOLUME_HANDLE* v) {
  C_VOLUME_MANAGER* m = w->volumes;
  int id = v->volume_id;
  return m && (unsigned)id < (unsigned)__atomic_load_n(&m->count, __ATOMIC_RELAXED) &&
         __atomic_load_n(&m->volumes[id], __ATOMIC_RELAXED) == v->volume;
}

static inline __attribute__((always_inline)) int frame_before_call(T_EXPORT_FRAME* f) {
  FRAME_BEFORE_CALL hook = g_frame_before_call.load(std::memory_order_acquire);
  if (__builtin_expect(hook == nullptr, 1)) return 0;
  // Set before the hook was published, so the acquire above sees it.
  const std::atomic<int>* pending = g_frame_before_call_pending.load(std::memory_order_relaxed);
  if (pending != nullptr && pending->load(std::memory_order_acquire) == 0) return 0;
  return frame_run_before_call(f, hook);
}

// The session's slot and generation, the mark and the binding; false, with
// nothing changed, when the session is not there to call at once.
static inline __attribute__((always_inline)) bool frame_enter_owner(T_EXPORT_FRAME* f, C_WORKSPACE* w, char* msg,
                                                                    int session_handle) {
  C_SESSION* s;
  if (!hnd_call_enter(&w->handles.session_pool, session_handle, &s)) return false;
  frame_bind(f, frame_buffer(w, msg), s, session_handle);
  return true;
}

// Steps 1 to 5 for each kind. 0 with the frame entered, or the negative
// result (-1, or -98 for a handle marked for reopening) with the text in
// the resolved buffer and the frame not entered.
// The usual path of each kind: the handle's slot and generation, the owner
// session's, the mark, the binding and the quick state test, with no call
// and no lock; anything else goes to the whole entry or the state checks.
static inline __attribute__((always_inline)) int frame_enter_session(T_EXPORT_FRAME* f, char* msg,
                                                                     int session_handle) {
  C_WORKSPACE* w = wsp_current();
  if (__builtin_expect(!frame_enter_owner(f, w, msg, session_handle), 0))
    return frame_enter_session_whole(f, msg, session_handle);
  return frame_before_call(f);
}

static inline __attribute__((always_inline)) int frame_enter_volume(T_EXPORT_FRAME* f, char* msg,
                                                                    int volume_handle, int flags) {
  C_WORKSPACE* w = wsp_current();
  C_VOLUME_HANDLE* v;
  if (__builtin_expect(!hnd_pool_live_as(&w->handles.volume_pool, volume_handle, &v) ||
                           !frame_enter_owner(f, w, msg, v->owner_session),
                       0))
    return frame_enter_volume_whole(f, msg, volume_handle, flags);
  f->volume = v;
  if (flags & FRAME_LOOKUP_ONLY) return 0;
  if (__builtin_expect(!v->volume || __atomic_load_n(&v->reopen, __ATOMIC_RELAXED) || !frame_registered_at_index(w, v),
                       0))
    if (int r = frame_check_volume(f, w); r < 0) return r;
  return frame_before_call(f);
}

static inline __attribute__((always_inline)) int frame_enter_table(T_EXPORT_FRAME* f, char* msg, int table_handle,
                                                                   int flags) {
  C_WORKSPACE* w = wsp_current();
  C_TABLE_HANDLE* t;
  if (__builtin_expect(!hnd_pool_live_as(&w->handles.table_pool, table_handle, &t) ||
                           !frame_enter_owner(f, w, msg, t->owner_session),
                       0))
    return frame_enter_table_whole(f, msg, table_handle, flags);
  f->table = t;
  if (__builtin_expect(!t->table || __atomic_load_n(&t->reopen, __ATOMIC_RELAXED) || (flags & FRAME_REFUSE_VIEW), 0))
    if (int r = frame_check_table(f, flags); r < 0) return r;
  if (flags & FRAME_GATHERS) return 0;
  return frame_before_call(f);
}

#ifdef __cplusplus
// The frame as a scoped object: it leaves on every path. Not copyable.
class TsFrame {
 public:
  TsFrame() : f_{nullptr, -1, nullptr, nullptr, nullptr} {}
  ~TsFrame() { frame_leave(&f_); }
  TsFrame(const TsFrame&) = delete;
  TsFrame& operator=(const TsFrame&) = delete;

  int enter_session(char* msg, int handle) { return frame_enter_session(&f_, msg, handle); }
  int enter_volume(char* msg, int handle, int flags) { return frame_enter_volume(&f_, msg, handle, flags); }
  int enter_table(char* msg, int handle, int flags) { return frame_enter_table(&f_, msg, handle, flags); }
  int finish(int result, int flags) {
    if (flags & FRAME_PREFIX) return frame_finish(&f_, result, flags);
    if ((flags & FRAME_CLAMP) && result > 0) result = -1;
    frame_leave(&f_);
    return result;
  }

  char* msg() const { return f_.msg; }
  int session() const { return f_.session; }
  C_SESSION* session_record() const { return f_.s; }
  C_VOLUME_HANDLE* volume() const { return f_.volume; }
  C_TABLE_HANDLE* table() const { return f_.table; }
  T_EXPORT_FRAME* raw() { return &f_; }

 private:
  T_EXPORT_FRAME f_;
};
#endif

#endif
