// Task abort: a caller marks every session of a task (the sessions that
// carry its link id) as aborted, and long-running operations that poll the
// mark stop with "aborted by the user.".
//
// The marks are the aborted bytes of the session records; the any-aborted
// flag tells pollers cheaply whether any mark may be set at all. Marking and
// clearing run under the task-abort lock, taken alone; pollers read the
// flag and the marks without it (relaxed atomics). Binding a session to a
// new call clears its mark, so an abort reaches only calls already running.
#ifndef SRC_TS_TS_ABORT_H
#define SRC_TS_TS_ABORT_H

#include <atomic>

#include "src-ts/hwzl.h"
#include "sys/sy-sync.h"

struct C_TASK_ABORT {
  T_SPIN_LOCK lock;
  std::atomic<int> any_aborted;
};

// Marks every session slot (in use or not) whose link id is link_id (never
// -1) and sets the any-aborted flag, whether or not a session matched.
void task_abort_mark(int link_id);
// When any mark may be set: clears the marks of link_id's sessions and
// recomputes the flag from the marks still set.
void task_abort_clear(int link_id);
// The any-aborted flag: 1 when a poller should look at its session.
int task_abort_pending(void);
// -1 with "aborted by the user." when the session's task is marked (the
// task's marks are cleared then), -1 with the (C106) text for a stale
// session, else 0 (and the flag recomputed when it was up).
int task_abort_check_session(char* msg, int session_handle);

// The kernel's task abort record.
C_TASK_ABORT* task_abort_record(void);
// The poll that long operations make before they start: 0 at once while no
// abort is pending in the record, else the session's check above (which
// clears the task's marks when it answers "aborted by the user.").
int task_abort_poll(const C_TASK_ABORT* a, char* msg, int session_handle);

#endif
