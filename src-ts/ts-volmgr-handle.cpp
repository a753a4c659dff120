// Volume handles bound to registry entries; reopen marks after a swap or a
// replacement of a volume's files.
#include "src-ts/ts-volmgr-handle.h"

#include <atomic>
#include <vector>

#include "src-ts/ts-ftab.h"
#include "src-ts/ts-hnd-pool.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-volmgr-int.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {
// The mark is read by the export frame without a lock.
void set_mark(int* field, int value) { std::atomic_ref<int>(*field).store(value, std::memory_order_relaxed); }
// std::atomic_ref needs a non-const object, hence the cast; the load itself does not modify the
// field.
int get_mark(const int* field) { return std::atomic_ref<int>(*const_cast<int*>(field)).load(std::memory_order_relaxed); }
}  // namespace

// All checks come before the first write to the handle, so a failed open leaves its old binding
// and its reopen mark in place.
int vol_open_for_handle(char* msg, C_VOLUME_HANDLE* h, const char* name, int open_flags) {
  C_VOLUME_MANAGER* m = volmgr_current();
  if (!m) return sy_msg(msg, "volume '%s' not exists.", name);
  C_VOLUME* v = volmgr_lookup(msg, m, name);
  if (!v) return -1;
  if (!v->open) return -13;
  if (!disk_is_created(&v->disk)) return sy_msg(msg, "volume '%s' not created.", name);
  hnd_store_shared(&h->volume_id, v->id);
  h->volume = v;
  h->open_mode = open_flags;
  set_mark(&h->reopen, 0);
  return 0;
}

void vol_close_for_handle(C_VOLUME_HANDLE* h) {
  h->volume = nullptr;
  hnd_store_shared(&h->volume_id, -1);
  h->open_mode = 0;
  set_mark(&h->reopen, 0);
}

// Asks the registry about the bound pointer instead of returning the stored volume_id, so a volume
// that has left the registry yields -1.
int vol_handle_volume_id(int volume_handle) {
  C_VOLUME_HANDLE* h = hnd_get_volume_handle(volume_handle);
  if (!h || !h->volume) return -1;
  return volmgr_id_of_entry(volmgr_current(), h->volume);
}

int table_handle_is_view(const C_TABLE_HANDLE* t) { return t && t->table && t->table->entry.kind == 1 ? 1 : 0; }

int vol_handle_marked_for_reopen(const C_VOLUME_HANDLE* h) { return get_mark(&h->reopen); }
int table_handle_marked_for_reopen(const C_TABLE_HANDLE* t) { return get_mark(&t->reopen); }

// Works in two passes: the first marks volume handles and remembers their slots, the second marks
// table handles whose volume handle sits in a remembered slot. Each pass holds only its own pool's
// lock.
void volmgr_mark_reopen(C_VOLUME* v) {
  C_HANDLE_MANAGER* hm = &wsp_current()->handles;
  C_HANDLE_POOL* vp = &hm->volume_pool;
  C_HANDLE_POOL* tp = &hm->table_pool;
  // Volume handle slots bound to the volume; table handles are matched
  // against them afterwards, so that no two pool locks are held at once.
  std::vector<char> bound(vp->slot_count > 0 ? (size_t)vp->slot_count : 1, 0);
  int volumes = 0, tables = 0;
  if (vp->records) {
    wsp_spin_lock(&vp->lock);
    for (int i = 0; i < vp->slot_count; i++) {
      if (vp->states[i] != HND_SLOT_IN_USE) continue;
      C_VOLUME_HANDLE* h = (C_VOLUME_HANDLE*)hnd_pool_record(vp, i);
      // Both the pointer and the id must match; a handle cleared by vol_close_for_handle has a
      // null volume and is skipped.
      if (!h->volume || h->volume_id != v->id) continue;
      bound[(size_t)i] = 1;
      set_mark(&h->reopen, 1);
      volumes++;
    }
    wsp_spin_unlock(&vp->lock);
  }
  // Without a bound volume handle no table handle can match, so the second pass is skipped.
  if (tp->records && volumes > 0) {
    wsp_spin_lock(&tp->lock);
    for (int i = 0; i < tp->slot_count; i++) {
      if (tp->states[i] != HND_SLOT_IN_USE) continue;
      C_TABLE_HANDLE* t = (C_TABLE_HANDLE*)hnd_pool_record(tp, i);
      // The low 16 bits of a handle are its slot: 0x00030005 names slot 5.
      int slot = t->volume_handle & 0xFFFF;
      // The sign test is needed because -1 masked to 16 bits would look like slot 65535. The slot
      // is compared with slot_count before it indexes bound, which has only that many entries.
      if (!t->table || t->volume_handle < 0 || slot >= vp->slot_count || !bound[(size_t)slot]) continue;
      set_mark(&t->reopen, 1);
      tables++;
    }
    wsp_spin_unlock(&tp->lock);
  }
  // Logging waits until both pool locks are released.
  if (volumes > 0)
    write_log_line(LOG_INFO, "volume %s(%d): %d volume handle%s being reopened.\n", v->name, v->id, volumes,
                   volumes > 1 ? "s" : "");
  if (tables > 0)
    write_log_line(LOG_INFO, "volume %s(%d): %d table handle%s being reopened.\n", v->name, v->id, tables,
                   tables > 1 ? "s" : "");
}
