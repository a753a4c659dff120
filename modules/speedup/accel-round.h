// The rounds of the accelerator's workers: the controller opens a round,
// every one of the n workers takes it once and finishes it, and the next
// round opens only when all n have finished.
//
// Each round has a generation number. A worker waits for the generation to
// move past the last one it took, not for a flag or a count that the next
// round resets, so a worker that is slow to wake still takes each round
// exactly once, and a fast one cannot pass two rounds while the others are
// in one. The generation can be at most one ahead of any worker, so its
// wrapping at 2^32 does no harm.
//
// Workers sleep on the generation word itself (a futex wait), so a round
// costs one wake per worker and no lock; only the controller, which may
// give up after a while, waits on a condition variable for the close.
// What the controller stores before it opens a round is seen by every
// worker that takes it; what a worker stores before it finishes is seen by
// the controller once the round is closed.
#ifndef MODULES_SPEEDUP_ACCEL_ROUND_H
#define MODULES_SPEEDUP_ACCEL_ROUND_H

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

struct C_ACCEL_ROUND {
  int n;                             // workers in a round
  std::atomic<int> finished;         // of the current round; n when none is open
  std::atomic<uint32_t> generation;  // rounds opened (and the end)
  std::atomic<bool> end;             // no more rounds
  std::mutex lock;                   // the controller's wait for the close
  std::condition_variable closed;
};

void accel_round_init(C_ACCEL_ROUND* round, int n);
// Waits at most `patience` for the current round to close: true when it
// is (or none was open), false when it still runs.
bool accel_round_wait_closed(C_ACCEL_ROUND* round, std::chrono::milliseconds patience);
// Opens the next round; the current one must be closed.
void accel_round_open(C_ACCEL_ROUND* round);
// A worker: waits for a round after the generation *seen and takes it
// (true, *seen updated), or returns false at the end.
bool accel_round_take(C_ACCEL_ROUND* round, uint32_t* seen);
// A worker has finished the round it took.
void accel_round_finish(C_ACCEL_ROUND* round);
// Ends the rounds: workers waiting for one leave.
void accel_round_end(C_ACCEL_ROUND* round);

#endif
