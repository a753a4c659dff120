// Volume handle exports: open, close, transactions and volume creation.
#include "src-ts/hwzl.h"

#include <stdio.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-frame.h"
#include "src-ts/ts-hnd-pool.h"
#include "src-ts/ts-lock.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-volexp-int.h"
#include "src-ts/ts-volmgr-handle.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-vtx-vol.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

namespace {

int ticket_is_write(int32_t ticket) { return ticket != VOLEXP_TX_UNLOCKED && (ticket >> 8 & 255) != 0; }

void count_running(C_VOLUME_TX* tx, int step) {
  sy_spin_lock_lock(&tx->running_lock);
  tx->running.store(tx->running.load(std::memory_order_relaxed) + step, std::memory_order_relaxed);
  sy_spin_lock_unlock(&tx->running_lock);
}

int not_bound(TsFrame& f) { return f.finish(sy_msg(f.msg(), "volume closed or not opened."), 0); }

// Rollback of the handle's transaction. A dirty write is raised to an
// exclusive hold first, so that no reader sees pages being taken back; that
// wait is bounded, and when readers stay the transaction is kept for a
// later try.
int rollback(C_VOLUME_HANDLE* h) {
  if (h->open_mode & VOL_OPEN_NO_TRANSACTION) {
    if (h->transaction_no == VOLEXP_TX_UNLOCKED) {
      hnd_store_shared(&h->transaction_no, 0);
      count_running(&h->volume->tx, -1);
    }
    return 0;
  }
  int32_t ticket = h->transaction_no;
  if (ticket_is_write(ticket)) {
    C_VOLUME* v = h->volume;
    if (v->open && vlock_upgrade_within(&v->tx.vlock, ticket, &ticket, volexp_wait_limit_us()) < 0)
      return sy_msg(session_message_buffer(h->owner_session), "volume '%s' busy (rollback waits for other holders).",
                    v->name);
    hnd_store_shared(&h->transaction_no, ticket);
  }
  return vol_rbt(h);
}

}  // namespace

int volexp_need_name(char* msg, const char* name) {
  return name ? 0 : sy_msg(msg, "no volume name given.");
}

int volexp_need(char* msg, std::initializer_list<VolexpOut> outs) {
  for (const VolexpOut& o : outs)
    if (!o.p) return sy_msg(msg, "no place for the %s.", o.what);
  return 0;
}

int64_t volexp_wait_limit_us(void) {
  int s = conf_live(ts_conf()->volume_wait_time);
  return (int64_t)(s > 0 ? s : VOLEXP_DEFAULT_WAIT_S) * 1000000;
}

int volexp_end_open_transaction(C_VOLUME_HANDLE* h) {
  if (!h->volume || h->transaction_no == 0) return 0;
  return rollback(h);
}

namespace {

// Gives up the handle's write transaction without its rollback: its lock
// slot and its count go, so that nobody waits for a transaction nobody
// holds, and the volume is marked. Its log stays unfinished: the next begin
// that finds the volume free rolls it back (ts-vtx-vol.cpp), and the next
// attach recovers it should the kernel stop first.
void leave_for_recovery(C_VOLUME_HANDLE* h) {
  C_VOLUME* v = h->volume;
  v->recovery_failed = 1;
  v->rollback_left.store(1);
  vlock_release(&v->tx.vlock, h->transaction_no);
  hnd_store_shared(&h->transaction_no, 0);
  count_running(&v->tx, -1);
}

}  // namespace

void volexp_close_hook(C_VOLUME_HANDLE* h) {
  // The handle is about to go: its rollback waits for the readers of a
  // dirty write once more before it gives up.
  int r = volexp_end_open_transaction(h);
  if (r < 0 && h->volume && h->transaction_no != 0) r = volexp_end_open_transaction(h);
  if (r < 0) {
    write_log_line(LOG_ERROR, "volume handle %d: open transaction not rolled back (%s).\n", h->slot_no,
                   session_message_buffer(h->owner_session));
    if (h->volume && h->transaction_no != 0) {
      write_log_line(LOG_ERROR, "volume %s left for recovery.\n", h->volume->name);
      leave_for_recovery(h);
    }
  }
  vol_close_for_handle(h);
}

int ts_sys_create_volume(char* err, char* name, int mode) {
  char* msg = frame_resolve(err);
  if (volexp_need_name(msg, name) < 0) return -1;
  C_VOLUME_MANAGER* m = volmgr_current();
  if (!m) return sy_msg(msg, "volume '%s' not exists.", name);
  int r = volmgr_create_volume(msg, m, name, mode);
  return r > 0 ? -1 : r;
}

int ts_volume_replace_disk_files(char* err, char* volume_name, char* segment_suffix, int segment_count,
                                 char* age_suffix, int age_count) {
  char* msg = frame_resolve(err);
  if (volexp_need_name(msg, volume_name) < 0) return -1;
  C_VOLUME_MANAGER* m = volmgr_current();
  if (!m) return sy_msg(msg, "volume '%s' not exists.", volume_name);
  int r = volmgr_replace_disk_files(msg, m, volume_name, segment_suffix, segment_count, age_suffix, age_count);
  return r > 0 ? -1 : r;
}

int ts_volume_open(char* err, int session, char* name, int flags, int* handle) {
  char* msg = frame_resolve(err);
  if (volexp_need_name(msg, name) < 0 || volexp_need(msg, {{handle, "volume handle"}}) < 0) return -1;
  int h = -1;
  if (new_volume_handle(msg, session, &h) < 0) return -1;
  char scratch[SY_MSG_SIZE];
  TsFrame f;
  int r = f.enter_volume(msg, h, FRAME_LOOKUP_ONLY);
  if (r < 0) {
    hnd_free_volume(scratch, h);
    return r;
  }
  hnd_store_shared(&f.volume()->transaction_no, 0);
  if ((r = vol_open_for_handle(f.msg(), f.volume(), name, flags)) < 0) {
    f.finish(r, 0);
    hnd_free_volume(scratch, h);
    return r;
  }
  *handle = h;
  return f.finish(0, 0);
}

int ts_volume_close(char* err, int handle) {
  char* msg = frame_resolve(err);
  TsFrame f;
  if (f.enter_volume(msg, handle, FRAME_LOOKUP_ONLY) < 0) {
    // A stale handle must not unbind the slot's new owner: only the free's
    // own check and text.
    msg[0] = 0;
    return hnd_free_volume(msg, handle);
  }
  C_VOLUME_HANDLE* h = f.volume();
  int r = volexp_end_open_transaction(h);
  if (r < 0) return f.finish(r, 0);
  vol_close_for_handle(h);
  f.finish(0, 0);
  return hnd_free_volume(msg, handle);
}

int ts_volume_bot(char* err, int handle, int write, int batch, int dirty) {
  TsFrame f;
  int r = f.enter_volume(err, handle, FRAME_LOOKUP_ONLY);
  if (r < 0) return r;
  C_VOLUME_HANDLE* h = f.volume();
  if (!h->volume) return not_bound(f);
  // A second begin would overwrite the ticket of the first, whose lock
  // slot and log could then never be ended.
  if (h->transaction_no != 0)
    return f.finish(sy_msg(f.msg(), "transaction already begun on volume '%s'.", h->volume->name), 0);
  if (h->open_mode & VOL_OPEN_NO_TRANSACTION) {
    count_running(&h->volume->tx, 1);
    hnd_store_shared(&h->transaction_no, VOLEXP_TX_UNLOCKED);
    return f.finish(0, 0);
  }
  return f.finish(vol_bot(h, write, batch, dirty), 0);
}

int ts_volume_eot(char* err, int handle) {
  TsFrame f;
  int r = f.enter_volume(err, handle, FRAME_LOOKUP_ONLY);
  if (r < 0) return r;
  C_VOLUME_HANDLE* h = f.volume();
  if (!h->volume) return not_bound(f);
  if (h->open_mode & VOL_OPEN_NO_TRANSACTION) {
    if (h->transaction_no == VOLEXP_TX_UNLOCKED) {
      hnd_store_shared(&h->transaction_no, 0);
      count_running(&h->volume->tx, -1);
    }
    return f.finish(0, 0);
  }
  return f.finish(vol_eot(h), 0);
}

int ts_volume_rbt(char* err, int handle) {
  TsFrame f;
  int r = f.enter_volume(err, handle, FRAME_LOOKUP_ONLY);
  if (r < 0) return r;
  C_VOLUME_HANDLE* h = f.volume();
  if (!h->volume) return not_bound(f);
  return f.finish(rollback(h), 0);
}

int ts_volume_wait_until_no_transaction(char* err, int handle) {
  TsFrame f;
  int r = f.enter_volume(err, handle, FRAME_LOOKUP_ONLY);
  if (r < 0) return r;
  C_VOLUME_HANDLE* h = f.volume();
  if (!h->volume) return not_bound(f);
  C_VOLUME* v = h->volume;
  int64_t limit_ms = volexp_wait_limit_us() / 1000, start = sy_clock_ms();
  for (;;) {
    int n = v->tx.running.load(std::memory_order_relaxed);
    if (n <= 0) return f.finish(0, 0);
    int64_t left = limit_ms - (sy_clock_ms() - start);
    if (left <= 0) return f.finish(sy_msg(f.msg(), "volume '%s' busy (%d transactions running).", v->name, n), 0);
    sy_sleep_ms(left < 500 ? left : 500);
  }
}
