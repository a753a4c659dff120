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
// frame allocates nothing, and on its usual path (live handles) takes no
// lock and makes no read-modify-write: the lookups index the pools by slot
// and compare generations, and the call mark is a store of its one writer
// (src-ts/ts-hnd-call.h). Only a failure touches the message text.
#ifndef SRC_TS_TS_FRAME_H
#define SRC_TS_TS_FRAME_H

#include "src-ts/ts-hnd-call.h"
#include "src-ts/ts-hnd.h"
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
  C_SESSION* s;              // its record, null until entered
  C_VOLUME_HANDLE* volume;   // volume frame: the handle's record
  C_TABLE_HANDLE* table;     // table frame: the handle's record
  int entered;               // 1 while the session is marked inside a call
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
// text in the session's buffer. Null: no hook.
typedef int (*FRAME_BEFORE_CALL)(int session_handle);
void frame_set_before_call(FRAME_BEFORE_CALL hook);

// Step 1 alone, for exports without a handle: the buffer to write to,
// cleared.
char* frame_resolve(char* msg);

// Steps 1 to 5 for each kind. 0 with the frame entered, or the negative
// result (-1, or -98 for a handle marked for reopening) with the text in the
// resolved buffer and the frame not entered.
int frame_enter_session(T_EXPORT_FRAME* f, char* msg, int session_handle);
int frame_enter_volume(T_EXPORT_FRAME* f, char* msg, int volume_handle, int flags);
int frame_enter_table(T_EXPORT_FRAME* f, char* msg, int table_handle, int flags);

// Result handling of the flags (FRAME_CLAMP, FRAME_PREFIX), then the session
// is unmarked. Returns the result to hand to the caller. Harmless on a frame
// that is not entered (the result is still handled).
int frame_finish(T_EXPORT_FRAME* f, int result, int flags);

// Unmarks the session without touching any result; harmless twice.
static inline void frame_leave(T_EXPORT_FRAME* f) {
  if (!f->entered) return;
  f->entered = 0;
  hnd_call_leave(f->s, f->session);
}

#ifdef __cplusplus
// The frame as a scoped object: it leaves on every path. Not copyable.
class TsFrame {
 public:
  TsFrame() : f_{nullptr, -1, nullptr, nullptr, nullptr, 0} {}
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
