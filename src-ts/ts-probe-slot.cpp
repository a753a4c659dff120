// The instance slot pool of the module adapters.
#include "src-ts/ts-probe-slot.h"

#include "sys/sy-clock.h"

void slot_pool_init(C_SLOT_POOL* p, int count) {
  p->count = count;
  for (auto& b : p->busy) b.store(0, std::memory_order_relaxed);
  p->draining.store(0, std::memory_order_relaxed);
  sy_spin_lock_init(&p->lock);
}

void slot_pool_destroy(C_SLOT_POOL* p) {
  sy_spin_lock_destroy(&p->lock);
  p->count = 0;
}

int slot_pool_count(const C_SLOT_POOL* p) {
  if (p->count > SLOT_POOL_MAX) return SLOT_POOL_MAX;
  return p->count < 1 ? 1 : p->count;
}

void slot_pool_acquire(C_SLOT_POOL* p, int* index) {
  int n = slot_pool_count(p);
  for (;;) {
    sy_spin_lock_lock(&p->lock);
    // Acquire order, and under the lock that undrain takes: what the drainer
    // did while drained (a replaced instance) is seen by the caller that
    // gets the next index.
    for (int i = 0; i < n && !p->draining.load(std::memory_order_acquire); i++) {
      if (p->busy[i].load(std::memory_order_acquire) == 0) {
        p->busy[i].store(1, std::memory_order_relaxed);
        sy_spin_lock_unlock(&p->lock);
        *index = i;
        return;
      }
    }
    sy_spin_lock_unlock(&p->lock);
    sy_sleep_ms(1);
  }
}

void slot_pool_release(C_SLOT_POOL* p, int index) {
  if (index < 0 || index >= SLOT_POOL_MAX) return;
  // Release order: the caller's work in the module is done before another
  // thread can take the index.
  p->busy[index].store(0, std::memory_order_release);
}

void slot_pool_drain(C_SLOT_POOL* p) {
  // Set under the lock, so that no scan that began before the mark can hand
  // out an index after the drainer has seen it free.
  sy_spin_lock_lock(&p->lock);
  p->draining.store(1, std::memory_order_relaxed);
  sy_spin_lock_unlock(&p->lock);
  for (;;) {
    bool idle = true;
    for (auto& b : p->busy) {
      if (b.load(std::memory_order_acquire) != 0) idle = false;
    }
    if (idle) return;
    sy_sleep_ms(100);
  }
}

void slot_pool_undrain(C_SLOT_POOL* p) {
  sy_spin_lock_lock(&p->lock);
  p->draining.store(0, std::memory_order_release);
  sy_spin_lock_unlock(&p->lock);
}
