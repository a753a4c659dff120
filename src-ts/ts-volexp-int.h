// What the volume exports share with each other and with the workspace's
// start-up (not for callers of the kernel).
#ifndef SRC_TS_TS_VOLEXP_INT_H
#define SRC_TS_TS_VOLEXP_INT_H

#include <stdint.h>

#include <initializer_list>

#include "src-ts/ts-hnd.h"

// The transaction mark of a handle opened with flag 4: such a transaction
// holds no lock slot, so it gets a value the volume lock never makes (its
// tickets use bits 0-23).
#define VOLEXP_TX_UNLOCKED 0x1000000
// The bound of the waits of a rollback and of waiting until no transaction
// runs, when VOLUME_WAIT_TIME does not give one.
#define VOLEXP_DEFAULT_WAIT_S 60

// An output argument of an export and its name for the refusal.
struct VolexpOut {
  const void* p;
  const char* what;
};
// 0 when name and every output are given; else -1 with "no volume name
// given." or "no place for the %s." for the first one missing. A null name
// of an export that takes one counts as missing (pass it as such); exports
// check this before anything else, so a refusal changes nothing.
int volexp_need_name(char* msg, const char* name);
int volexp_need(char* msg, std::initializer_list<VolexpOut> outs);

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

// Forgets every open directory cursor (their records go with the working
// memory at finalisation), so that none of them is taken for one of the
// next run.
void volexp_dir_forget_cursors(void);

#endif
