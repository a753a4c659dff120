// Short-update locks of the page store, on the support library's spin lock:
// nothing that sleeps or does I/O runs under one.
#ifndef SRC_TS_TS_WSP_SPIN_H
#define SRC_TS_TS_WSP_SPIN_H

#include "sys/sy-sync.h"

typedef T_SPIN_LOCK T_WSP_SPIN;

static inline void wsp_spin_init(T_WSP_SPIN* l) { sy_spin_lock_init(l); }
static inline void wsp_spin_lock(T_WSP_SPIN* l) { sy_spin_lock_lock(l); }
// 0 when taken, -1 when held by someone.
static inline int wsp_spin_try(T_WSP_SPIN* l) { return sy_spin_lock_try(l); }
static inline void wsp_spin_unlock(T_WSP_SPIN* l) { sy_spin_lock_unlock(l); }

#endif
