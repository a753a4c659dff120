// The kernel workspace pointer and the session pool.
#include "src-ts/ts-wsp.h"

#include <stdlib.h>
#include <string.h>

#include "src-ts/ts-log.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

namespace {

C_WORKSPACE g_workspace;  // zero at load
std::atomic<C_WORKSPACE*> g_current{&g_workspace};

// Working memory of the pools. The kernel heap takes this over when the
// workspace owns one.
void* wsp_alloc_zero(size_t n) { return calloc(1, n); }
void wsp_free(void* p) { free(p); }

// The handle manager's line of each pool it creates, to the log file only.
void wsp_log_created(int count, const char* kind) {
  write_file_log_line_tagged(1, "%d %s handle%s created.\n", count, kind, count < 2 ? "" : "s");
}

void pool_free(C_HANDLE_POOL* p) {
  wsp_free(p->records);
  wsp_free(p->states);
  wsp_free(p->idle_counts);
  wsp_free(p->slot_locks);
  p->records = nullptr;
  p->states = nullptr;
  p->idle_counts = nullptr;
  p->slot_locks = nullptr;
  p->slot_count = 0;
  p->in_use = 0;
}

int pool_init(char* msg, C_HANDLE_POOL* p, int n, char* default_msg) {
  pool_free(p);
  if (n < 0 || n > 0xFFFF) return sy_msg(msg, "invalid handle count %d.", n);
  p->records = (C_SESSION*)wsp_alloc_zero(sizeof(C_SESSION) * (size_t)(n ? n : 1));
  if (!p->records) return sy_msg(msg, "insufficient working memory (C390).");
  for (int i = 0; i < n; i++) {
    p->records[i].slot_no = i;
    p->records[i].link_id = -1;
    p->records[i].task_id = -1;
    p->records[i].message = default_msg;
  }
  p->states = (uint8_t*)wsp_alloc_zero((size_t)(n ? n : 1));
  if (!p->states) {
    pool_free(p);
    return sy_msg(msg, "insufficient working memory (C391).");
  }
  memset(p->states, HND_SLOT_FREE, (size_t)n);
  p->idle_counts = (int*)wsp_alloc_zero(sizeof(int) * (size_t)(n ? n : 1));
  if (!p->idle_counts) {
    pool_free(p);
    return sy_msg(msg, "insufficient working memory (C392).");
  }
  p->slot_locks = (T_WSP_SPIN*)wsp_alloc_zero(sizeof(T_WSP_SPIN) * (size_t)(n ? n : 1));
  if (!p->slot_locks) {
    pool_free(p);
    return sy_msg(msg, "insufficient working memory (C393).");
  }
  p->slot_count = n;
  p->in_use = 0;
  wsp_spin_init(&p->lock);
  return 0;
}

// Takes the free slot with the lowest number, waiting 100 ms between passes
// as often as the retry time allows.
int pool_take_slot(char* msg, C_HANDLE_POOL* p, int retry_time) {
  int allowed = retry_time > 0 ? (retry_time - 1) / 100000 + 1 : -1;
  for (int waits = 0;; waits++) {
    wsp_spin_lock(&p->lock);
    for (int i = 0; i < p->slot_count; i++) {
      if (p->states[i] == HND_SLOT_FREE) {
        p->states[i] = HND_SLOT_IN_USE;
        p->idle_counts[i] = 0;
        p->in_use++;
        wsp_spin_unlock(&p->lock);
        return i;
      }
    }
    wsp_spin_unlock(&p->lock);
    if (allowed >= 0 && waits + 1 > allowed) return sy_msg(msg, "cannot allocate a handle.");
    sy_sleep_ms(100);
  }
}

int next_generation(C_HANDLE_MANAGER* m) {
  m->generation++;
  if (m->generation >= 65535) m->generation = 1;
  return m->generation;
}

C_HANDLE_POOL* sessions() { return &wsp_current()->handles.session_pool; }

// The record of a slot, its idle count cleared under the slot lock.
C_SESSION* slot_record(C_HANDLE_POOL* p, int slot) {
  if (slot < 0 || slot >= p->slot_count || !p->records) return nullptr;
  wsp_spin_lock(&p->slot_locks[slot]);
  p->idle_counts[slot] = 0;
  wsp_spin_unlock(&p->slot_locks[slot]);
  return &p->records[slot];
}

}  // namespace

C_WORKSPACE* wsp_current(void) { return g_current.load(std::memory_order_acquire); }

void* ts_sys_get_workspace(void) { return wsp_current(); }

void ts_sys_set_workspace(void* workspace) {
  g_current.store(workspace ? (C_WORKSPACE*)workspace : &g_workspace, std::memory_order_release);
}

int hnd_manager_init(char* msg, int session_count, int retry_time) {
  C_WORKSPACE* w = wsp_current();
  C_HANDLE_MANAGER* m = &w->handles;
  hnd_manager_free();
  wsp_spin_init(&m->lock);
  m->retry_time = retry_time;
  m->generation = 0;
  if (pool_init(msg, &m->session_pool, session_count, w->default_message) < 0) return -1;
  wsp_log_created(session_count, "session");
  return 0;
}

int hnd_manager_free(void) {
  pool_free(&wsp_current()->handles.session_pool);
  return 0;
}

int new_session_handle(char* msg, int* out) {
  C_WORKSPACE* w = wsp_current();
  C_HANDLE_MANAGER* m = &w->handles;
  C_HANDLE_POOL* p = &m->session_pool;
  wsp_spin_lock(&m->lock);
  int slot = pool_take_slot(msg, p, m->retry_time);
  if (slot < 0) {
    wsp_spin_lock(&p->lock);
    int in_use = p->in_use;
    wsp_spin_unlock(&p->lock);
    wsp_spin_unlock(&m->lock);
    return sy_msg(msg, "cannot create a kernel session handle (%d,%d,%d).", in_use,
                  p->slot_count - in_use, p->slot_count);
  }
  C_SESSION* s = &p->records[slot];
  s->generation = (uint16_t)next_generation(m);
  s->link_id = -1;
  s->task_id = -1;
  s->aborted.store(0, std::memory_order_relaxed);
  s->message = w->default_message;
  int handle = (int)((uint32_t)s->generation << 16 | (uint32_t)slot);
  wsp_spin_unlock(&m->lock);
  *out = handle;
  return 0;
}

int hnd_free_session(char* msg, int handle) {
  C_HANDLE_POOL* p = sessions();
  int slot = handle & 0xFFFF;
  unsigned gen = (unsigned)handle >> 16;
  wsp_spin_lock(&p->lock);
  if (slot >= p->slot_count || p->records[slot].generation != gen ||
      p->states[slot] != HND_SLOT_IN_USE) {
    int have = slot < p->slot_count ? p->records[slot].generation : -1;
    wsp_spin_unlock(&p->lock);
    return sy_msg(msg, "invalid session handle %d,%d,%d (C103).", slot, have, (int)gen);
  }
  p->states[slot] = HND_SLOT_FREE;
  p->idle_counts[slot] = 0;
  p->in_use--;
  p->records[slot].message = wsp_current()->default_message;
  wsp_spin_unlock(&p->lock);
  return 0;
}

C_SESSION* hnd_find_session(char* msg, int handle) {
  C_HANDLE_POOL* p = sessions();
  int slot = handle & 0xFFFF;
  unsigned gen = (unsigned)handle >> 16;
  C_SESSION* s = slot_record(p, slot);
  if (!s || s->generation != gen || p->states[slot] != HND_SLOT_IN_USE) {
    sy_msg(msg, "invalid session handle %d,%d,%d (C106).", slot, s ? (int)s->generation : -1,
           (int)gen);
    return nullptr;
  }
  return s;
}

C_SESSION* hnd_session_record(int handle) { return slot_record(sessions(), handle & 0xFFFF); }

char* session_message_buffer(int session_no) {
  C_WORKSPACE* w = wsp_current();
  C_HANDLE_POOL* p = &w->handles.session_pool;
  int slot = session_no & 0xFFFF;
  if (slot >= p->slot_count || !p->records || !p->records[slot].message)
    return w->default_message;
  return p->records[slot].message;
}

void session_set_message_buffer(int session_no, char* buf) {
  C_WORKSPACE* w = wsp_current();
  C_HANDLE_POOL* p = &w->handles.session_pool;
  int slot = session_no & 0xFFFF;
  if (slot >= p->slot_count || !p->records) return;
  p->records[slot].message = buf ? buf : w->default_message;
}

int hnd_table_session_no(int session_no) {
  C_HANDLE_POOL* p = sessions();
  int slot = session_no & 0xFFFF;
  if (slot >= p->slot_count || !p->records) return -1;
  return p->records[slot].slot_no;
}

int ts_sys_get_active_session_count(void) {
  C_HANDLE_POOL* p = sessions();
  wsp_spin_lock(&p->lock);
  int n = p->in_use;
  wsp_spin_unlock(&p->lock);
  return n;
}

C_DISK* vol_get_disk(int volume_id) {
  if (volume_id < 0 || volume_id >= WSP_MAX_VOLUMES) return nullptr;
  return wsp_current()->disks[volume_id];
}

int vol_set_disk(int volume_id, C_DISK* disk) {
  if (volume_id < 0 || volume_id >= WSP_MAX_VOLUMES) return -1;
  wsp_current()->disks[volume_id] = disk;
  return 0;
}
