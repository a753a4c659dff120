// Task abort marks of the sessions.
#include "src-ts/ts-abort.h"

#include "src-ts/ts-hnd-pool.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

// Zero is a free spin lock and a clear flag.
C_TASK_ABORT g_abort = {0, {0}};

// Looks the pool up again at every call, so nothing here keeps a pointer to it between scans.
C_HANDLE_POOL* sessions() { return &wsp_current()->handles.session_pool; }

// Scope guard for the task-abort lock: the early return in task_abort_clear releases it too.
// Copying is deleted because a copy would unlock a second time.
struct Held {
  Held() { sy_spin_lock_lock(&g_abort.lock); }
  ~Held() { sy_spin_lock_unlock(&g_abort.lock); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

}  // namespace

// Flag 0 marks the task and any other value clears it. The result is 0 even when no session
// carries link_id.
int ts_abort_task(char* msg, int link_id, int flag) {
  if (msg) msg[0] = 0;
  if (flag == 0)
    task_abort_mark(link_id);
  else
    task_abort_clear(link_id);
  return 0;
}

void task_abort_mark(int link_id) {
  Held held;
  C_HANDLE_POOL* p = sessions();
  for (int i = 0; i < p->slot_count; i++) {
    C_SESSION* s = (C_SESSION*)hnd_pool_record(p, i);
    // A link id of -1 stands for no task, so it matches no session here, though the flag below
    // still goes up.
    if (s && link_id != -1 && hnd_load_shared(&s->link_id) == link_id) s->aborted.store(1, std::memory_order_relaxed);
  }
  g_abort.any_aborted.store(1, std::memory_order_relaxed);
}

void task_abort_clear(int link_id) {
  Held held;
  if (!g_abort.any_aborted.load(std::memory_order_relaxed)) return;
  C_HANDLE_POOL* p = sessions();
  int still = 0;
  for (int i = 0; i < p->slot_count; i++) {
    C_SESSION* s = (C_SESSION*)hnd_pool_record(p, i);
    if (!s) continue;
    if (link_id != -1 && hnd_load_shared(&s->link_id) == link_id) s->aborted.store(0, std::memory_order_relaxed);
    // Counts the marks left after clearing. With one marked session of task 7 and one of task 9,
    // clearing 7 leaves still at 1 and the flag up; clearing 9 then drops it.
    still += s->aborted.load(std::memory_order_relaxed) != 0;
  }
  g_abort.any_aborted.store(still > 0 ? 1 : 0, std::memory_order_relaxed);
}

int task_abort_pending(void) { return g_abort.any_aborted.load(std::memory_order_relaxed); }

int task_abort_check_session(char* msg, int session_handle) {
  C_SESSION* s = hnd_find_session(msg, session_handle);
  if (!s) return -1;
  if (s->link_id == -1 || !s->aborted.load(std::memory_order_relaxed)) {
    // A mark for a task that no session carries left the flag up; counting
    // the marks again lets it fall, so pollers stop looking.
    if (task_abort_pending()) task_abort_clear(-1);
    return 0;
  }
  // The link id was found not to be -1 above, so this clears the marks of the whole task before
  // the abort is reported.
  task_abort_clear(s->link_id);
  return sy_msg(msg, "aborted by the user.");
}

C_TASK_ABORT* task_abort_record(void) { return &g_abort; }

int task_abort_poll(const C_TASK_ABORT* a, char* msg, int session_handle) {
  if (a == nullptr || !a->any_aborted.load(std::memory_order_relaxed)) return 0;
  return task_abort_check_session(msg, session_handle);
}
