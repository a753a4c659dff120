// The work dispenser of the batch build's tasks.
#include "src-ts/ts-tins2.h"

void disp_init(C_WORK_DISPENSER* d) {
  d->next = 0;
  d->limit = 0;
  sy_spin_lock_init(&d->lock);
}

void disp_finalize(C_WORK_DISPENSER* d) { sy_spin_lock_destroy(&d->lock); }

void disp_reset(C_WORK_DISPENSER* d, int32_t n) {
  sy_spin_lock_lock(&d->lock);
  d->next = 0;
  d->limit = n;
  sy_spin_lock_unlock(&d->lock);
}

int32_t disp_take(C_WORK_DISPENSER* d) {
  sy_spin_lock_lock(&d->lock);
  // The counter stays put once it reaches the limit, so further takes keep giving -1. A limit of 3
  // gives 0, 1, 2, then -1.
  int32_t n = d->next < d->limit ? d->next++ : -1;
  sy_spin_lock_unlock(&d->lock);
  return n;
}

void disp_stop(C_WORK_DISPENSER* d) {
  sy_spin_lock_lock(&d->lock);
  // Numbers already taken are not called back; their tasks finish them.
  d->limit = 0;
  sy_spin_lock_unlock(&d->lock);
}

int32_t disp_limit(C_WORK_DISPENSER* d) {
  sy_spin_lock_lock(&d->lock);
  int32_t n = d->limit;
  sy_spin_lock_unlock(&d->lock);
  return n;
}
