// The kernel workspace pointer and the session pool.
#include "src-ts/ts-wsp.h"


#include "src-ts/ts-conf.h"
#include "src-ts/ts-hnd-call.h"
#include "src-ts/ts-hnd-fence.h"
#include "src-ts/ts-hnd-pool.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-log.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

namespace {

// Keeps the current workspace and hands out, checks and releases the session slots in it. A new
// handle joins a slot number to a fresh generation; later calls split it again and compare both
// with the slot's record, so a handle kept after its release is refused. Creation runs under the
// manager mutex, with the pool lock inside it for changes to a record. The remaining functions are
// small lookups that lower layers use to reach message buffers, cache, heap and disks.
C_WORKSPACE g_workspace;  // zero at load

}  // namespace

// Starts at the static instance, so wsp_current() has a workspace to return before any start-up
// call.
std::atomic<C_WORKSPACE*> g_wsp_current{&g_workspace};

namespace {

// The handle manager's line of each pool it creates, to the log file only.
void wsp_log_created(int count, const char* kind) {
  // One handle gives "handle", two or more give "handles".
  write_file_log_line_tagged(1, "%d %s handle%s created.\n", count, kind, count < 2 ? "" : "s");
}

C_HANDLE_POOL* sessions() { return &wsp_current()->handles.session_pool; }

C_SESSION* session_at(C_HANDLE_POOL* p, int slot) { return (C_SESSION*)hnd_pool_record(p, slot); }

int session_pool_init(char* msg, C_HANDLE_POOL* p, int n, char* default_msg) {
  if (hnd_pool_init(msg, p, n, sizeof(C_SESSION)) < 0) return -1;
  for (int i = 0; i < n; i++) {
    C_SESSION* s = session_at(p, i);
    s->slot_no = i;
    s->link_id = -1;
    s->task_id = -1;
    s->message = default_msg;
  }
  return 0;
}

}  // namespace

void* ts_sys_get_workspace(void) { return wsp_current(); }

void ts_sys_set_workspace(void* workspace) {
  // The release store pairs with the acquire load in wsp_current(), so a thread that sees the new
  // pointer also sees what was written to that workspace before. Null goes back to this copy's own
  // instance.
  g_wsp_current.store(workspace ? (C_WORKSPACE*)workspace : &g_workspace, std::memory_order_release);
}

int hnd_manager_init_pools(char* msg, int volume_count, int session_count, int table_count, int retry_time) {
  C_WORKSPACE* w = wsp_current();
  C_HANDLE_MANAGER* m = &w->handles;
  // Pools of an earlier start are freed first, so calling this again replaces them; no session
  // handle may be in use then.
  hnd_manager_free();
  hnd_fence_init();
  m->retry_time = retry_time;
  m->generation = 0;
  if (hnd_pool_init(msg, &m->volume_pool, volume_count, sizeof(C_VOLUME_HANDLE)) < 0) return -1;
  wsp_log_created(volume_count, "volume");
  if (session_pool_init(msg, &m->session_pool, session_count, w->default_message) < 0) {
    hnd_manager_free();
    return -1;
  }
  wsp_log_created(session_count, "session");
  if (hnd_pool_init(msg, &m->table_pool, table_count, sizeof(C_TABLE_HANDLE)) < 0) {
    hnd_manager_free();
    return -1;
  }
  wsp_log_created(table_count, "table");
  return 0;
}

int hnd_manager_init(char* msg, int session_count, int retry_time) {
  const C_CONF* c = ts_conf();
  // A configured size of 0 or less falls back to the session count: with 50 sessions and no
  // setting, there are 50 volume slots.
  int volumes = c->max_no_of_volume_handles > 0 ? c->max_no_of_volume_handles : session_count;
  int tables = c->max_no_of_table_handles > 0 ? c->max_no_of_table_handles : session_count;
  return hnd_manager_init_pools(msg, volumes, session_count, tables, retry_time);
}

int hnd_manager_free(void) {
  C_HANDLE_MANAGER* m = &wsp_current()->handles;
  hnd_pool_free(&m->volume_pool);
  hnd_pool_free(&m->session_pool);
  hnd_pool_free(&m->table_pool);
  return 0;
}

int new_session_handle(char* msg, int* out) {
  C_WORKSPACE* w = wsp_current();
  C_HANDLE_MANAGER* m = &w->handles;
  C_HANDLE_POOL* p = &m->session_pool;
  int victim = -1;
  std::unique_lock<std::mutex> held(m->lock);
  int slot = hnd_take_slot_with_reclaim(msg, p, &victim);
  if (slot < 0) {
    // Counted before the mutex is dropped, so the figures belong to this failed attempt.
    int in_use = hnd_pool_in_use(p);
    held.unlock();
    // Reclaim may have given up an idle session even though no slot was obtained, so its volumes
    // and tables are closed on this path too.
    if (victim >= 0) hnd_close_owned_handles(victim);
    return sy_msg(msg, "cannot create a kernel session handle (%d,%d,%d).", in_use, p->slot_count - in_use,
                  p->slot_count);
  }
  C_SESSION* s = session_at(p, slot);
  // Filled under the pool lock as well, so that a handle text of another
  // thread never sees a record half set up.
  wsp_spin_lock(&p->lock);
  s->generation = (uint16_t)hnd_next_generation(m);
  s->link_id = -1;
  s->task_id = -1;
  std::atomic_ref<int>(s->calls).store(0, std::memory_order_relaxed);
  s->aborted.store(0, std::memory_order_relaxed);
  s->message = w->default_message;
  wsp_spin_unlock(&p->lock);
  // Generation 3 and slot 5 give 3 * 65536 + 5 = 196613. The shift is done unsigned because a
  // generation of 32768 or more would overflow a signed int.
  int handle = (int)((uint32_t)s->generation << 16 | (uint32_t)slot);
  held.unlock();
  // The idle session's volumes and tables are closed outside the manager
  // lock: closing may write.
  if (victim >= 0) hnd_close_owned_handles(victim);
  *out = handle;
  return 0;
}

// A handle names a live session when its slot is in use under the same
// generation; anything else is stale or made up.
static bool session_is_live(const C_HANDLE_POOL* p, const C_SESSION* s, int handle) {
  // The null test comes first because it also guards the index into states. The unsigned shift
  // keeps a high generation from being sign-extended: 196613 gives generation 3 and slot 5.
  return s && s->generation == (unsigned)handle >> 16 && p->states[handle & 0xFFFF] == HND_SLOT_IN_USE;
}

// "invalid session handle slot,generation held,generation asked (site).";
// -1. The generation held is read before any lock is dropped.
static int invalid_session(char* msg, int have, int handle, const char* site) {
  return sy_msg(msg, "invalid session handle %d,%d,%d (%s).", handle & 0xFFFF, have, (int)((unsigned)handle >> 16),
                site);
}

int hnd_free_session(char* msg, int handle) {
  C_HANDLE_POOL* p = sessions();
  int slot = handle & 0xFFFF;
  wsp_spin_lock(&p->lock);
  C_SESSION* s = session_at(p, slot);
  if (!session_is_live(p, s, handle)) {
    int have = s ? s->generation : -1;
    // Copied while the lock is held, since the slot may be taken again under a new generation once
    // it is released.
    wsp_spin_unlock(&p->lock);
    return invalid_session(msg, have, handle, "C103");
  }
  // Check and release share one hold of the lock, so a second free of the same handle finds the
  // slot free and gets the C103 text. The generation stays as it is until the slot is next taken.
  p->states[slot] = HND_SLOT_FREE;
  p->idle_counts[slot] = 0;
  p->in_use--;
  // Drops the pointer to the caller's buffer, which may not outlive the session.
  s->message = wsp_current()->default_message;
  wsp_spin_unlock(&p->lock);
  return 0;
}

C_SESSION* hnd_find_session(char* msg, int handle) {
  C_HANDLE_POOL* p = sessions();
  // The idle count is cleared before the handle is checked, so even a stale handle refreshes the
  // slot it names.
  C_SESSION* s = (C_SESSION*)hnd_pool_touch(p, handle & 0xFFFF);
  if (!session_is_live(p, s, handle)) {
    invalid_session(msg, s ? (int)s->generation : -1, handle, "C106");
    return nullptr;
  }
  return s;
}

// The call mark and its handshake with idle reclaim: src-ts/ts-hnd-call.h.
int hnd_session_enter(char* msg, int handle) {
  C_HANDLE_POOL* p = sessions();
  C_SESSION* s = nullptr;
  // When the quick entry declines, the check is repeated under the pool lock, and only that result
  // decides whether the handle is refused.
  if (hnd_call_enter(p, handle, &s)) return 0;
  int slot = handle & 0xFFFF;
  s = session_at(p, slot);
  wsp_spin_lock(&p->lock);
  if (!session_is_live(p, s, handle)) {
    int have = s ? s->generation : -1;
    wsp_spin_unlock(&p->lock);
    return invalid_session(msg, have, handle, "C106");
  }
  std::atomic_ref<int> calls(s->calls);
  calls.store(calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  // Cleared in the same hold of the lock that raises the call count.
  hnd_pool_clear_idle(p, slot);
  wsp_spin_unlock(&p->lock);
  return 0;
}

void hnd_session_leave(int handle) {
  C_SESSION* s = session_at(sessions(), handle & 0xFFFF);
  if (s) hnd_call_leave(s, handle);
}

C_SESSION* hnd_session_record(int handle) { return (C_SESSION*)hnd_pool_touch(sessions(), handle & 0xFFFF); }

char* session_message_buffer(int session_no) {
  C_WORKSPACE* w = wsp_current();
  C_HANDLE_POOL* p = &w->handles.session_pool;
  // Only the slot part is used and the generation is not compared, so 196613 and plain 5 reach the
  // same buffer.
  int slot = session_no & 0xFFFF;
  C_SESSION* s = session_at(p, slot);
  if (!s || !s->message) return w->default_message;
  return s->message;
}

void session_set_message_buffer(int session_no, char* buf) {
  C_WORKSPACE* w = wsp_current();
  C_HANDLE_POOL* p = &w->handles.session_pool;
  int slot = session_no & 0xFFFF;
  C_SESSION* s = session_at(p, slot);
  if (!s) return;
  // The buffer is not copied: it must stay valid until it is replaced here or the session is
  // freed.
  s->message = buf ? buf : w->default_message;
}

int hnd_table_session_no(int session_no) {
  C_HANDLE_POOL* p = sessions();
  int slot = session_no & 0xFFFF;
  C_SESSION* s = session_at(p, slot);
  return s ? s->slot_no : -1;
}

int ts_sys_get_active_session_count(void) {
  return hnd_pool_in_use(sessions());
}

C_VOLUME_MANAGER* wsp_volumes(void) { return wsp_current()->volumes; }
C_STORAGE_FILE_POOL* wsp_sfpool(void) { return wsp_current()->sfpool; }
char* wsp_default_message(void) { return wsp_current()->default_message; }

C_BUFFER_CACHE* wsp_bcache(void) { return &wsp_current()->bcache; }

C_OPEN_FILE_TABLE* wsp_oftab(void) { return &wsp_current()->oftab; }

C_PAGE_HEAP* wsp_heap(void) {
  C_WORKSPACE* w = wsp_current();
  // The heap is a member of the workspace, so its address is never null; the flag tells whether it
  // is usable.
  return w->heap_built ? &w->heap : nullptr;
}

C_DISK* vol_get_disk(int volume_id) {
  // Ids run from 0 to 127; 128 is already outside the table.
  if (volume_id < 0 || volume_id >= WSP_MAX_VOLUMES) return nullptr;
  return wsp_current()->disks[volume_id];
}

int vol_set_disk(int volume_id, C_DISK* disk) {
  if (volume_id < 0 || volume_id >= WSP_MAX_VOLUMES) return -1;
  // Only the pointer is stored, replacing any earlier one; a disk replaced or forgotten here is
  // not closed.
  wsp_current()->disks[volume_id] = disk;
  return 0;
}
