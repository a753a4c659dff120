// Opening and closing a table through a table handle.
#include <string.h>

#include "src-ts/ts-disk.h"
#include "src-ts/ts-ftab.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-hnd-pool.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

namespace {

const int kReopenWaitMs = 10000;
const int kReopenRounds = 4;

// Table handles on the volume's tables that carry a reopen mark; with
// report set, one line for each. Called under the table pool lock.
int marked_handles(int volume_id, bool report) {
  C_HANDLE_POOL* tp = &wsp_current()->handles.table_pool;
  if (tp->records == nullptr) return 0;
  int n = 0;
  wsp_spin_lock(&tp->lock);
  for (int i = 0; i < tp->slot_count; i++) {
    if (tp->states[i] != HND_SLOT_IN_USE) continue;
    C_TABLE_HANDLE* t = (C_TABLE_HANDLE*)hnd_pool_record(tp, i);
    // The table is read once: a handle's table changes under the table
    // pool lock, which every caller holds.
    C_STORAGE_FILE* table = t->table;
    if (table == nullptr || table->volume_id != volume_id) continue;
    if (!__atomic_load_n(&t->reopen, __ATOMIC_RELAXED)) continue;
    n++;
    if (report) write_file_log_line_tagged(LOG_INFO, "ht %d/%d not reopened.\n", i, tp->slot_count);
  }
  wsp_spin_unlock(&tp->lock);
  return n;
}

const char* volume_name(int volume_id) {
  C_DISK* d = vol_get_disk(volume_id);
  return d != nullptr ? d->name : "";
}

// 1 when the name is a view's: a handle is never bound to one, and a view
// has no record store to open.
int names_view(int session, int volume_id, const char* name) {
  int file_no = -1;
  if (ftbl_find_table_file(session, volume_id, name, &file_no) != 0) return 0;
  T_FILE_ENTRY e;
  C_DISK* d = vol_get_disk(volume_id);
  return d != nullptr && disk_file_entry_io(d, session, &e, file_no, 0) == 0 && e.kind == 1 ? 1 : 0;
}

}  // namespace

int ftbl_open_table(int volume_id, C_TABLE_HANDLE* h, const char* table_name, int* declared_count) {
  int session = h->owner_session;
  __atomic_store_n(&h->reopen, 0, __ATOMIC_RELAXED);
  ftbl_pool_lock();
  for (int round = 1, n = marked_handles(volume_id, false); n > 0; round++) {
    ftbl_pool_unlock();
    sy_sleep_ms(kReopenWaitMs);
    const char* s = n >= 2 ? "s" : "";
    if (round < kReopenRounds) {
      write_file_log_line_tagged(LOG_INFO, "waiting %d handle%s for /%s/%s reopened ...\n", n, s,
                                 volume_name(volume_id), table_name);
      ftbl_pool_lock();
      n = marked_handles(volume_id, false);
      continue;
    }
    write_file_log_line_tagged(LOG_WARNING, "Warning: %d handle%s for /%s/%s still not reopened.\n", n, s,
                               volume_name(volume_id), table_name);
    ftbl_pool_lock();
    marked_handles(volume_id, true);
    break;
  }
  if (names_view(session, volume_id, table_name)) {
    session_message_buffer(session)[0] = 0;
    ftbl_pool_unlock();
    return 1;
  }
  C_STORAGE_FILE* t = nullptr;
  int r = ftbl_acquire_table(session, volume_id, table_name, &t);
  if (r == 0 && ftbl_is_view(t)) {
    ftbl_release_table(session, t);
    r = 1;
  } else if (r == 0) {
    if ((r = ftbl_attach_handle(h, t)) < 0)
      ftbl_release_table(session, t);
    else if (declared_count)
      *declared_count = ftbl_schema(t)->declared_count;
  }
  ftbl_pool_unlock();
  return r;
}

int ftbl_close_table(C_TABLE_HANDLE* h) {
  ftbl_pool_lock();
  C_STORAGE_FILE* t = h->table;
  if (t != nullptr) {
    ftbl_detach_handle(h);
    ftbl_release_table(h->owner_session, t);
  }
  __atomic_store_n(&h->reopen, 0, __ATOMIC_RELAXED);
  ftbl_pool_unlock();
  return 0;
}

void ftbl_close_hook(C_TABLE_HANDLE* h) { ftbl_close_table(h); }

const char* ftbl_handle_table_name(C_TABLE_HANDLE* h) {
  C_TABLE_SCHEMA* s = h != nullptr ? ftbl_schema(h->table) : nullptr;
  return s != nullptr ? s->table_name : nullptr;
}
