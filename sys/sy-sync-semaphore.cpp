/*
 * Builds a binary semaphore from a mutex, a condition variable and a flag, kept on the heap behind
 * the handle. A wait sleeps until the flag is true and clears it; a release sets it and wakes one
 * waiter. The mutex is held only around the flag, never between a wait and its release.
 */
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "sys/sy-sync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace {

// A binary semaphore without an owner: the signal's consumer releases what
// its poster took, which a mutex would not allow.
struct SemaphoreState {
  std::mutex mutex;
  std::condition_variable changed;
  bool available = true;
};

SemaphoreState* state_of(C_SEMAPHORE* semaphore) { return static_cast<SemaphoreState*>(semaphore->handle); }

}  // namespace

int sy_semaphore_create(char* msg, C_SEMAPHORE* semaphore) {
  SemaphoreState* state = new (std::nothrow) SemaphoreState;
  if (state == nullptr) {
    semaphore->handle = nullptr;
    return sy_msg(msg, "cannot create a mutex object.");
  }
  semaphore->handle = state;
  return 0;
}

int sy_semaphore_close(C_SEMAPHORE* semaphore) {
  delete state_of(semaphore);
  semaphore->handle = nullptr;
  return 0;
}

int sy_semaphore_wait(C_SEMAPHORE* semaphore) {
  SemaphoreState* state = state_of(semaphore);
  if (state == nullptr) return -1;
  std::unique_lock<std::mutex> lock(state->mutex);
  // The predicate covers spurious wake-ups and a release that came before this wait.
  state->changed.wait(lock, [state] { return state->available; });
  state->available = false;
  return 0;
}

int sy_semaphore_wait_100ms(C_SEMAPHORE* semaphore) {
  SemaphoreState* state = state_of(semaphore);
  if (state == nullptr) return -1;
  std::unique_lock<std::mutex> lock(state->mutex);
  // The condition variable waits in real time, so the 100 clock milliseconds are converted first.
  std::chrono::microseconds limit(sy_clock_real_us(100));
  if (!state->changed.wait_for(lock, limit, [state] { return state->available; })) return -1;
  state->available = false;
  return 0;
}

void sy_semaphore_release(C_SEMAPHORE* semaphore) {
  SemaphoreState* state = state_of(semaphore);
  if (state == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->available = true;
  }
  // One waiter is enough, since only one can take the semaphore.
  state->changed.notify_one();
}
