// Work outside any transaction run under the volume's log all the same
// (the disk's logged-work hook): a transaction of the work's own, begun
// under the volume's write lock and committed at the work's end, so that a
// kill in the middle is rolled back by recovery like any transaction.
//
// Invariants: it begins only while no transaction runs and none logs; the
// lock it takes is given back at its end whatever the commit gave; a
// commit that fails is rolled back, so the volume is never left logging.
#include <stdio.h>

#include "src-ts/ts-vtx.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

int voltx_logged_work(void* ctx, int session, int step, int32_t* ticket) {
  C_VOLUME_TX* tx = (C_VOLUME_TX*)ctx;
  char* msg = session_message_buffer(session);
  if (step == 0) {
    *ticket = 0;
    // A running transaction's rules stand: its log takes the work's pages,
    // or its session chose to work without one.
    if (tx->logging || tx->running.load() > 0) return 0;
    int32_t t = 0;
    if (vlock_acquire(&tx->vlock, msg, 1, 0, &t) < 0) return -1;
    int r = voltx_start_logging(tx, session, disk_last_page_id(tx->disk), 0);
    if (r < 0) {
      vlock_release(&tx->vlock, t);
      return r;
    }
    *ticket = t;
    return 1;
  }
  int r = voltx_end_logging(tx, session);
  if (r < 0 && tx->logging) {
    char keep[SY_MSG_SIZE];
    snprintf(keep, sizeof keep, "%s", msg);
    int n = 0;
    voltx_rollback(tx, session, &n);
    snprintf(msg, SY_MSG_SIZE, "%s", keep);
  }
  vlock_release(&tx->vlock, *ticket);
  return r;
}
