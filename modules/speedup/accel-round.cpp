// The generation-numbered rounds of the accelerator's workers.
#include "modules/speedup/accel-round.h"

#include <sched.h>

namespace {
// Looks at the generation before a worker goes to sleep on it.
const int kLook = 64;
}  // namespace

void accel_round_init(C_ACCEL_ROUND* round, int n) {
  round->n = n;
  round->finished.store(n, std::memory_order_relaxed);
  round->generation.store(0, std::memory_order_relaxed);
  round->end.store(false, std::memory_order_relaxed);
}

bool accel_round_wait_closed(C_ACCEL_ROUND* round, std::chrono::milliseconds patience) {
  auto closed = [&] { return round->finished.load(std::memory_order_acquire) == round->n; };
  if (closed()) return true;
  std::unique_lock<std::mutex> hold(round->lock);
  return round->closed.wait_for(hold, patience, closed);
}

void accel_round_open(C_ACCEL_ROUND* round) {
  round->finished.store(0, std::memory_order_relaxed);
  round->generation.fetch_add(1, std::memory_order_release);
  round->generation.notify_all();
}

bool accel_round_take(C_ACCEL_ROUND* round, uint32_t* seen) {
  uint32_t now;
  // Jobs that come in a quick series find the workers still looking.
  for (int k = 0; k < kLook && (now = round->generation.load(std::memory_order_acquire)) == *seen; k++)
    sched_yield();
  while ((now = round->generation.load(std::memory_order_acquire)) == *seen)
    round->generation.wait(*seen, std::memory_order_acquire);
  if (round->end.load(std::memory_order_acquire)) return false;
  *seen = now;
  return true;
}

void accel_round_finish(C_ACCEL_ROUND* round) {
  if (round->finished.fetch_add(1, std::memory_order_acq_rel) + 1 != round->n) return;
  // Under the lock, so that a controller between its test and its sleep
  // cannot miss the close.
  std::lock_guard<std::mutex> hold(round->lock);
  round->closed.notify_all();
}

void accel_round_end(C_ACCEL_ROUND* round) {
  round->end.store(true, std::memory_order_release);
  round->generation.fetch_add(1, std::memory_order_release);
  round->generation.notify_all();
}
