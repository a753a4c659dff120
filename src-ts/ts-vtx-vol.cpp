// Transaction operations of a volume and of volume handles.
#include "src-ts/ts-vtx-vol.h"

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-disk-sum.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

namespace {
int check_writable(C_VOLUME* v, int session) { return vol_check_writable(v, session_message_buffer(session)); }

int ticket_is_write(int32_t ticket) { return (ticket >> 8 & 255) != 0; }

void count_running(C_VOLUME_TX* tx, int step) {
  sy_spin_lock_lock(&tx->running_lock);
  tx->running.store(tx->running.load(std::memory_order_relaxed) + step, std::memory_order_relaxed);
  sy_spin_lock_unlock(&tx->running_lock);
}

int no_volume(C_VOLUME_HANDLE* h) { return !h->volume || !h->volume->open; }

// Rolls back a transaction left by a session that went (C_VOLUME's
// rollback_left) once no one holds the volume, under a lock of its own so
// that no one begins meanwhile. While holders stay, a dirty reader may
// begin; anyone else would see pages about to be taken back and is refused.
int finish_left_rollback(C_VOLUME* v, int session, int dirty_read) {
  char* msg = session_message_buffer(session);
  if (vlock_held_count(&v->tx.vlock) > 0) {
    if (dirty_read) return 0;
    return sy_msg(msg, "volume '%s' not consistent (rollback pending).", v->name);
  }
  int32_t ticket = 0;
  if (vlock_acquire(&v->tx.vlock, msg, 1, 0, &ticket) < 0) return -1;
  int r = 0;
  if (v->rollback_left.load()) {
    int n = 0;
    r = vol_rollback(v, session, &n);
    if (r == 0) v->rollback_left.store(0);
  }
  vlock_release(&v->tx.vlock, ticket);
  return r;
}
}  // namespace

int vol_start_logging(C_VOLUME* v, int session) {
  if (!v->open) return -13;
  if (check_writable(v, session) < 0) return -1;
  return voltx_start_logging(&v->tx, session, disk_last_page_id(&v->disk), 0);
}

int vol_start_batch_logging(C_VOLUME* v, int session) {
  if (!v->open) return -13;
  if (check_writable(v, session) < 0) return -1;
  if (disk_segment_count(&v->disk) < 2) return sy_msg(session_message_buffer(session), "volume not created.");
  int last = -1;
  if (disk_last_used_page(&v->disk, session, &last) < 0) return -1;
  return voltx_start_logging(&v->tx, session, last, 1);
}

int vol_end_logging(C_VOLUME* v, int session) {
  if (!v->open) return -13;
  return voltx_end_logging(&v->tx, session);
}

int vol_commit(C_VOLUME* v, int session) {
  if (!v->open) return -13;
  return bcache_sync_volume(wsp_bcache(), session, v->id);
}

int vol_rollback(C_VOLUME* v, int session, int* count) {
  *count = 0;
  if (!v->open) return -13;
  int r = voltx_rollback(&v->tx, session, count);
  v->recovery_failed = r == 0 ? 0 : 1;
  return r;
}

int vol_undo(C_VOLUME* v, int session) {
  if (!v->open) return -13;
  int n = 0;
  return voltx_undo(&v->tx, session, &n);
}

int vol_redo(C_VOLUME* v, int session) {
  if (!v->open) return -13;
  return voltx_redo(&v->tx, session);
}

int vol_check_consistency(C_VOLUME* v, int session, int* flag) {
  if (vol_is_consistent(v, session_message_buffer(session), flag) < 0) return -1;
  int damaged = 0;
  if (disk_check_page_sums(&v->disk, session, &damaged) < 0) return -1;
  if (damaged) *flag = 0;
  return 0;
}

int vol_format_log_file(C_VOLUME* v, int session, int which, int n, char* out, int size, int* length) {
  int r = voltx_format_log_file(&v->tx, session_message_buffer(session), which, n, out, size);
  if (r < 0) return r;
  if (length) *length = r;
  return 0;
}

int vol_notify_volume_change(void) { return 0; }
int vol_create_change_log_files(void) { return 0; }

int vol_bot(C_VOLUME_HANDLE* h, int write, int batch, int dirty) {
  if (h->open_mode & VOL_OPEN_NO_TRANSACTION) return 0;
  if (no_volume(h)) return -13;
  C_VOLUME* v = h->volume;
  int session = h->owner_session;
  char* msg = session_message_buffer(session);
  int use_dirty = dirty && conf_live(ts_conf()->allow_dirty_read);
  if (v->rollback_left.load() && finish_left_rollback(v, session, use_dirty && !write) < 0) return -1;
  int32_t ticket = 0;
  if (vlock_acquire(&v->tx.vlock, msg, write, use_dirty, &ticket) < 0) return -1;
  if (ticket_is_write(ticket)) {
    int r = batch ? vol_start_batch_logging(v, session) : vol_start_logging(v, session);
    if (r < 0) {
      vlock_release(&v->tx.vlock, ticket);
      return r;
    }
  }
  count_running(&v->tx, 1);
  hnd_store_shared(&h->transaction_no, ticket);
  return 0;
}

int vol_eot(C_VOLUME_HANDLE* h) {
  if (h->open_mode & VOL_OPEN_NO_TRANSACTION) return 0;
  if (no_volume(h)) return -13;
  C_VOLUME* v = h->volume;
  int session = h->owner_session;
  int32_t ticket = h->transaction_no;
  if (ticket == 0) return sy_msg(session_message_buffer(session), "no transaction begun on volume '%s'.", v->name);
  if (ticket_is_write(ticket)) {
    // Readers come in once the commit has made its last change and wait
    // no longer for its forces; the next writer still waits for them.
    auto share = [](void* lock_and_ticket) {
      auto* h = (C_VOLUME_HANDLE*)lock_and_ticket;
      vlock_share_commit(&h->volume->tx.vlock, h->transaction_no);
    };
    int r = voltx_end_logging_sharing(&v->tx, session, share, h);
    if (r < 0) {
      // The transaction stays to be rolled back or ended again, under an
      // exclusive hold again once the readers that came in have left (they
      // saw what a rollback takes back, as dirty readers do). When they
      // stay past the wait limit, the rollback waits for them once more.
      const int32_t limit = v->tx.vlock.m_wait_limit;
      vlock_upgrade_within(&v->tx.vlock, ticket, &h->transaction_no, limit);
      return r;
    }
  }
  vlock_release(&v->tx.vlock, ticket);
  hnd_store_shared(&h->transaction_no, 0);
  count_running(&v->tx, -1);
  return 0;
}

int vol_rbt(C_VOLUME_HANDLE* h) {
  if (h->open_mode & VOL_OPEN_NO_TRANSACTION) return 0;
  if (no_volume(h)) return -13;
  C_VOLUME* v = h->volume;
  int session = h->owner_session;
  int32_t ticket = h->transaction_no;
  if (ticket == 0) return sy_msg(session_message_buffer(session), "no transaction begun on volume '%s'.", v->name);
  int r = 0;
  if (ticket_is_write(ticket)) {
    // Readers of a dirty write see pages the rollback is about to take back.
    vlock_upgrade(&v->tx.vlock, ticket, &ticket);
    int n = 0;
    r = vol_rollback(v, session, &n);
    // A rollback that failed (its undo could not write: a full disk) is
    // taken up again by the next begin that finds the volume free, as one
    // a session left; until then only dirty readers come in.
    if (r < 0) v->rollback_left.store(1);
  }
  vlock_release(&v->tx.vlock, ticket);
  hnd_store_shared(&h->transaction_no, 0);
  count_running(&v->tx, -1);
  return r;
}

void vol_wait_until_no_transaction(C_VOLUME_HANDLE* h) {
  if (!h->volume) return;
  while (h->volume->tx.running.load(std::memory_order_relaxed) > 0) sy_sleep_ms(500);
}

int volmgr_transaction_count(C_VOLUME_MANAGER* m) {
  int n = 0;
  for (int i = 0; i < m->count; i++)
    if (m->volumes[i] && m->volumes[i]->open) n += vlock_held_count(&m->volumes[i]->tx.vlock);
  return n;
}
