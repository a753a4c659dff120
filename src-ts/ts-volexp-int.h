// What the volume exports share with each other and with the workspace's
// start-up (not for callers of the kernel).
#ifndef SRC_TS_TS_VOLEXP_INT_H
#define SRC_TS_TS_VOLEXP_INT_H

#include <stdint.h>

#include "src-ts/ts-hnd.h"

// The transaction mark of a handle opened with flag 4: such a transaction
// holds no lock slot, so it gets a value the volume lock never makes (its
// tickets use bits 0-23).
#define VOLEXP_TX_UNLOCKED 0x1000000
// The bound of the waits of a rollback and of waiting until no transaction
// runs, when VOLUME_WAIT_TIME does not give one.
#define VOLEXP_DEFAULT_WAIT_S 60

// The wait bound in microseconds.
int64_t volexp_wait_limit_us(void);

// Rolls back the transaction the handle still holds (bounded as above);
// 0 when none was open or the rollback succeeded.
int volexp_end_open_transaction(C_VOLUME_HANDLE* h);

// The volume close hook for disconnect and idle reclaim (hnd_set_close_hooks):
// rolls back the handle's open transaction and unbinds it. A rollback that
// fails is logged; the handle is unbound in every case, since its slot is
// about to be freed.
void volexp_close_hook(C_VOLUME_HANDLE* h);

#endif
