// Volume and table handles, idle reclaim and the handle reports.
#include "src-ts/ts-hnd.h"

#include <limits.h>
#include <stddef.h>
#include <stdio.h>

#include <atomic>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftab.h"
#include "src-ts/ts-hnd-fence.h"
#include "src-ts/ts-hnd-pool.h"
#include "src-ts/ts-sfile.h"
#include "sys/sy-assert.h"
#include "sys/sy-msg.h"

namespace {

std::atomic<HND_VOLUME_CLOSE> g_volume_close{nullptr};
std::atomic<HND_TABLE_CLOSE> g_table_close{nullptr};

// Handles a reclaim or disconnect closes per pass under one pool lock.
constexpr int kClosePass = 5;

C_HANDLE_MANAGER* mgr() { return &wsp_current()->handles; }

inline int make_handle(unsigned gen, int slot) { return (int)((uint32_t)gen << 16 | (uint32_t)slot); }

// Owner session's idle count back to 0 after a successful volume or table
// lookup.
void touch_owner(int session_handle) { hnd_pool_touch(&mgr()->session_pool, session_handle & 0xFFFF); }

// Releases the slot if it still holds the handle's generation. The owner
// field (at owner_offset) becomes -1 under the same lock: a later taker of
// the slot fills in its record under the pool lock too, so a disconnect that
// looks for its session's handles never takes a record in the middle of
// being set up, with its former owner still in it, for one of its own.
int release_checked(C_HANDLE_POOL* p, int handle, unsigned* have, size_t owner_offset) {
  int slot = handle & 0xFFFF;
  unsigned gen = (unsigned)handle >> 16;
  wsp_spin_lock(&p->lock);
  void* r = hnd_pool_record(p, slot);
  *have = r ? *(uint16_t*)r : 0;
  if (!r || *have != gen || p->states[slot] != HND_SLOT_IN_USE) {
    wsp_spin_unlock(&p->lock);
    return TS_FAILED;
  }
  *(int*)((char*)r + owner_offset) = -1;
  SY_ASSERT(p->in_use > 0);
  p->states[slot] = HND_SLOT_FREE;
  p->idle_counts[slot] = 0;
  p->in_use--;
  wsp_spin_unlock(&p->lock);
  return TS_OK;
}

// The in-use records of the pool owned by the session, at most n, as
// handles. The owner field sits at owner_offset in the record.
int collect_owned(C_HANDLE_POOL* p, size_t owner_offset, int session_handle, int* out, int n) {
  int found = 0;
  wsp_spin_lock(&p->lock);
  for (int i = 0; i < p->slot_count && found < n; i++) {
    if (p->states[i] != HND_SLOT_IN_USE) continue;
    char* r = (char*)hnd_pool_record(p, i);
    if (*(int*)(r + owner_offset) == session_handle) out[found++] = make_handle(*(uint16_t*)r, i);
  }
  wsp_spin_unlock(&p->lock);
  return found;
}

template <typename R, typename F>
void close_pool(C_HANDLE_POOL* p, size_t owner_offset, int session_handle, F close) {
  int handles[kClosePass];
  for (;;) {
    int n = collect_owned(p, owner_offset, session_handle, handles, kClosePass);
    for (int i = 0; i < n; i++) {
      R* r = (R*)hnd_pool_record(p, handles[i] & 0xFFFF);
      if (close) close(r);
      unsigned have;
      release_checked(p, handles[i], &have, owner_offset);
    }
    if (n < kClosePass) break;
  }
}

char* format_error(char* buf, int slot, unsigned have, int handle) {
  snprintf(buf, HND_FORMAT_SIZE, "%d ERR %X %X", slot, have, (unsigned)handle >> 16);
  return buf;
}

}  // namespace

int hnd_take_slot_with_reclaim(char* msg, C_HANDLE_POOL* p, int* victim) {
  C_HANDLE_MANAGER* m = mgr();
  int slot = hnd_pool_take_slot(msg, p, m->retry_time);
  int limit = conf_live(ts_conf()->connection_time_out);
  if (slot < 0 && limit > 0) {
    *victim = hnd_reclaim_pick(limit);
    if (*victim >= 0) slot = hnd_pool_take_slot(msg, p, m->retry_time);
  }
  return slot;
}

// Takes a slot of pool p for a session (reclaiming an idle session's slot
// when the pool is full), fills its record under the pool's spin lock with a
// fresh generation, and closes the reclaimed session's handles only after
// the manager lock is given back. fill(record, generation) writes the record.
template <typename Fill>
static int new_pool_handle(char* msg, C_HANDLE_POOL* p, int session_handle, const char* failure, int* out,
                           Fill fill) {
  C_HANDLE_MANAGER* m = mgr();
  if (!hnd_find_session(msg, session_handle)) return TS_FAILED;
  int victim = -1;
  std::unique_lock<std::mutex> held(m->lock);
  int slot = hnd_take_slot_with_reclaim(msg, p, &victim);
  if (slot < 0) {
    held.unlock();
    if (victim >= 0) hnd_close_owned_handles(victim);
    return sy_msg(msg, "%s", failure);
  }
  void* record = hnd_pool_record(p, slot);
  uint16_t gen = (uint16_t)hnd_next_generation(m);
  wsp_spin_lock(&p->lock);
  fill(record, gen);
  wsp_spin_unlock(&p->lock);
  int handle = make_handle(gen, slot);
  // The handle names the slot and the generation the record now holds.
  SY_ASSERT(gen != 0 && (handle & 0xFFFF) == slot && ((unsigned)handle >> 16) == gen);
  held.unlock();
  if (victim >= 0) hnd_close_owned_handles(victim);
  *out = handle;
  return TS_OK;
}

int new_volume_handle(char* msg, int session_handle, int* out) {
  return new_pool_handle(msg, &mgr()->volume_pool, session_handle, "cannot create a volume handle.", out,
                         [&](void* record, uint16_t gen) {
                           C_VOLUME_HANDLE* v = (C_VOLUME_HANDLE*)record;
                           v->generation = gen;
                           v->volume_id = -1;
                           v->reopen = 0;
                           v->owner_session = session_handle;
                           v->volume = nullptr;
                           v->open_mode = 0;
                           v->transaction_no = 0;
                         });
}

int new_table_handle(char* msg, int session_handle, int volume_handle, int* out) {
  return new_pool_handle(msg, &mgr()->table_pool, session_handle, "cannot create a table handle. (C84152)", out,
                         [&](void* record, uint16_t gen) {
                           C_TABLE_HANDLE* t = (C_TABLE_HANDLE*)record;
                           t->generation = gen;
                           t->word = 0;
                           t->owner_session = session_handle;
                           t->volume_handle = volume_handle;
                           t->table = nullptr;
                           t->file_no = -1;
                           t->reopen = 0;
                           t->state = nullptr;
                         });
}

int hnd_free_volume(char* msg, int handle) {
  unsigned have;
  if (release_checked(&mgr()->volume_pool, handle, &have, offsetof(C_VOLUME_HANDLE, owner_session)) < 0)
    return sy_msg(msg, "invalid volume handle %d,%u,%u (C104).", handle & 0xFFFF, have, (unsigned)handle >> 16);
  return TS_OK;
}

int hnd_free_table(char* msg, int handle) {
  unsigned have;
  if (release_checked(&mgr()->table_pool, handle, &have, offsetof(C_TABLE_HANDLE, owner_session)) < 0)
    return sy_msg(msg, "invalid table handle %d,%u,%u (C104).", handle & 0xFFFF, have, (unsigned)handle >> 16);
  return TS_OK;
}

C_VOLUME_HANDLE* find_volume_handle(char* msg, int handle) {
  C_HANDLE_POOL* p = &mgr()->volume_pool;
  int slot = handle & 0xFFFF;
  unsigned gen = (unsigned)handle >> 16;
  C_VOLUME_HANDLE* v = (C_VOLUME_HANDLE*)hnd_pool_touch(p, slot);
  if (!v || v->generation != gen || p->states[slot] != HND_SLOT_IN_USE) {
    sy_msg(msg, "invalid volume handle %d,%u,%u (C107).", slot, v ? v->generation : 0u, gen);
    return nullptr;
  }
  touch_owner(v->owner_session);
  return v;
}

C_TABLE_HANDLE* find_table_handle(char* msg, int handle) {
  C_HANDLE_POOL* p = &mgr()->table_pool;
  int slot = handle & 0xFFFF;
  unsigned gen = (unsigned)handle >> 16;
  C_TABLE_HANDLE* t = (C_TABLE_HANDLE*)hnd_pool_touch(p, slot);
  if (!t || t->generation != gen || p->states[slot] != HND_SLOT_IN_USE) {
    sy_msg(msg, "invalid table handle %d,%u,%u (C108).", slot, t ? t->generation : 0u, gen);
    return nullptr;
  }
  touch_owner(t->owner_session);
  return t;
}

C_VOLUME_HANDLE* hnd_get_volume_handle(int handle) {
  return (C_VOLUME_HANDLE*)hnd_pool_touch(&mgr()->volume_pool, handle & 0xFFFF);
}

C_TABLE_HANDLE* hnd_table_handles(void) { return (C_TABLE_HANDLE*)mgr()->table_pool.records; }
int hnd_table_handle_count(void) { return mgr()->table_pool.slot_count; }

void hnd_set_close_hooks(HND_VOLUME_CLOSE volume_close, HND_TABLE_CLOSE table_close) {
  g_volume_close.store(volume_close, std::memory_order_release);
  g_table_close.store(table_close, std::memory_order_release);
}

void hnd_close_owned_handles(int session_handle) {
  C_HANDLE_MANAGER* m = mgr();
  close_pool<C_TABLE_HANDLE>(&m->table_pool, offsetof(C_TABLE_HANDLE, owner_session), session_handle,
                             g_table_close.load(std::memory_order_acquire));
  close_pool<C_VOLUME_HANDLE>(&m->volume_pool, offsetof(C_VOLUME_HANDLE, owner_session), session_handle,
                              g_volume_close.load(std::memory_order_acquire));
}

int hnd_reclaim_pick(int limit) {
  C_HANDLE_POOL* p = &mgr()->session_pool;
  C_WORKSPACE* w = wsp_current();
  int victim = -1;
  wsp_spin_lock(&p->lock);
  for (int i = 0; i < p->slot_count; i++) {
    if (p->states[i] != HND_SLOT_IN_USE) continue;
    C_SESSION* s = (C_SESSION*)hnd_pool_record(p, i);
    int idle = std::atomic_ref<int>(p->idle_counts[i]).load(std::memory_order_relaxed);
    if (idle < limit) continue;
    // A session inside a call is busy however long its idle count says.
    // src-ts/ts-hnd-call.h: the slot is freed first and the call mark read
    // after the heavy half of the barrier.
    std::atomic_ref<uint8_t>(p->states[i]).store(HND_SLOT_FREE, std::memory_order_relaxed);
    hnd_fence_heavy();
    if (std::atomic_ref<int>(s->calls).load(std::memory_order_relaxed) > 0) {
      std::atomic_ref<uint8_t>(p->states[i]).store(HND_SLOT_IN_USE, std::memory_order_relaxed);
      continue;
    }
    p->idle_counts[i] = 0;
    p->in_use--;
    s->message = w->default_message;
    victim = make_handle(s->generation, i);
    break;
  }
  wsp_spin_unlock(&p->lock);
  return victim;
}

int hnd_reclaim_expired_session(char*, int limit) {
  int victim;
  {
    std::lock_guard<std::mutex> held(mgr()->lock);
    victim = hnd_reclaim_pick(limit);
  }
  if (victim < 0) return TS_FAILED;
  hnd_close_owned_handles(victim);
  return TS_OK;
}

int hnd_disconnect_session(char* msg, int session_handle) {
  if (!hnd_find_session(msg, session_handle)) {
    unsigned gen = (unsigned)session_handle >> 16;
    C_SESSION* s = (C_SESSION*)hnd_pool_record(&mgr()->session_pool, session_handle & 0xFFFF);
    return sy_msg(msg, "invalid session handle %d,%d,%d (C103).", session_handle & 0xFFFF,
                  s ? (int)s->generation : -1, (int)gen);
  }
  hnd_close_owned_handles(session_handle);
  return hnd_free_session(msg, session_handle);
}

void ts_sys_decay_all_handles(int step) {
  if (step <= 0) return;
  C_HANDLE_POOL* p = &mgr()->session_pool;
  wsp_spin_lock(&p->lock);
  for (int i = 0; i < p->slot_count; i++) {
    if (p->states[i] != HND_SLOT_IN_USE) continue;
    // Saturate: a wrapped count would make a long-idle session look fresh.
    // A compare-and-swap, so that a lookup's reset is never lost to it.
    std::atomic_ref<int> c(p->idle_counts[i]);
    int old = c.load(std::memory_order_relaxed);
    while (!c.compare_exchange_weak(old, old > INT_MAX - step ? INT_MAX : old + step, std::memory_order_relaxed)) {
    }
  }
  wsp_spin_unlock(&p->lock);
}

void ts_sys_get_handle_status(int* sessions_in_use, int* sessions, int* volumes_in_use, int* volumes,
                              int* tables_in_use, int* tables) {
  // Any figure may be left out: the export has no message buffer to refuse
  // a null one with.
  C_HANDLE_MANAGER* m = mgr();
  if (sessions_in_use) *sessions_in_use = hnd_pool_in_use(&m->session_pool);
  if (sessions) *sessions = m->session_pool.slot_count;
  if (volumes_in_use) *volumes_in_use = hnd_pool_in_use(&m->volume_pool);
  if (volumes) *volumes = m->volume_pool.slot_count;
  if (tables_in_use) *tables_in_use = hnd_pool_in_use(&m->table_pool);
  if (tables) *tables = m->table_pool.slot_count;
}

// The texts copy the record under its pool's lock: the session, volume or
// table may belong to another thread that is creating, using or closing it.
template <typename R, typename Copy>
static bool copy_record(C_HANDLE_POOL* p, int handle, unsigned* have, Copy copy) {
  int slot = handle & 0xFFFF;
  wsp_spin_lock(&p->lock);
  R* r = (R*)hnd_pool_record(p, slot);
  *have = r ? r->generation : 0u;
  bool same = r && *have == (unsigned)handle >> 16;
  if (same) copy(r);
  wsp_spin_unlock(&p->lock);
  return same;
}

char* hnd_format_session(char* buf, int handle) {
  int slot_no = 0, link_id = 0, aborted = 0;
  unsigned have;
  if (!copy_record<C_SESSION>(&mgr()->session_pool, handle, &have, [&](C_SESSION* s) {
        slot_no = s->slot_no;
        link_id = hnd_load_shared(&s->link_id);
        aborted = s->aborted.load(std::memory_order_relaxed);
      }))
    return format_error(buf, handle & 0xFFFF, have, handle);
  snprintf(buf, HND_FORMAT_SIZE, "%d %d %d", slot_no, link_id, aborted);
  return buf;
}

char* hnd_format_volume(char* buf, int handle) {
  int slot_no = 0, owner = 0, volume_id = 0, reopen = 0, ticket = 0;
  unsigned have;
  if (!copy_record<C_VOLUME_HANDLE>(&mgr()->volume_pool, handle, &have, [&](C_VOLUME_HANDLE* v) {
        slot_no = v->slot_no;
        owner = v->owner_session;
        volume_id = hnd_load_shared(&v->volume_id);
        reopen = hnd_load_shared(&v->reopen);
        ticket = hnd_load_shared(&v->transaction_no);
      }))
    return format_error(buf, handle & 0xFFFF, have, handle);
  snprintf(buf, HND_FORMAT_SIZE, "%d %d %d %d %05X", slot_no, owner & 0xFFFF, volume_id, reopen, (unsigned)ticket);
  return buf;
}

char* hnd_format_table(char* buf, int handle) {
  int owner = 0, volume_handle = 0, file_no = 0, reopen = 0;
  unsigned have;
  if (!copy_record<C_TABLE_HANDLE>(&mgr()->table_pool, handle, &have, [&](C_TABLE_HANDLE* t) {
        owner = t->owner_session;
        volume_handle = hnd_load_shared(&t->volume_handle);
        file_no = hnd_load_shared(&t->file_no);
        reopen = hnd_load_shared(&t->reopen);
      }))
    return format_error(buf, handle & 0xFFFF, have, handle);
  snprintf(buf, HND_FORMAT_SIZE, "%d %d %d %d %d", handle & 0xFFFF, owner & 0xFFFF, volume_handle & 0xFFFF, file_no,
           reopen);
  return buf;
}

// Null without a buffer to write into.
char* ts_format_session_handle(char* buf, int handle) { return buf ? hnd_format_session(buf, handle) : nullptr; }
char* ts_format_volume_handle(char* buf, int handle) { return buf ? hnd_format_volume(buf, handle) : nullptr; }
char* ts_format_table_handle(char* buf, int handle) { return buf ? hnd_format_table(buf, handle) : nullptr; }

size_t hnd_manager_memory_size(int volume_count, int session_count, int table_count) {
  auto pool = [](int n, size_t rec) {
    return n > 0 ? (size_t)n * (rec + 1 + sizeof(int) + sizeof(T_WSP_SPIN)) : 0;
  };
  return pool(volume_count, sizeof(C_VOLUME_HANDLE)) + pool(session_count, sizeof(C_SESSION)) +
         pool(table_count, sizeof(C_TABLE_HANDLE));
}
