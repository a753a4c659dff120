#include "sys/sy-thread.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <string.h>
#include <unistd.h>

#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

namespace {

const int kRingSize = SY_THREAD_SLOTS + 1;
const int kSlotPollMs = 5;

enum : uint8_t { kFree = 0, kReserved = 1, kStarted = 2, kRunning = 3, kExiting = 4 };

bool valid_slot(int slot) { return slot >= 0 && slot < SY_THREAD_SLOTS; }

// -1 when the ring is empty, else a free slot number.
int ring_pop(C_THREAD_TABLE* t) {
  int slot = -1;
  sy_spin_lock_lock(&t->ring_lock);
  if (t->ring_read != t->ring_write) {
    slot = t->ring[t->ring_read];
    t->ring_read = (t->ring_read + 1) % kRingSize;
  }
  sy_spin_lock_unlock(&t->ring_lock);
  return slot;
}

// Puts the slot back into the ring and marks it free, both under the ring's
// lock, so that the slot is free exactly from when a start can take it.
// -2 when the ring is full (never, while each slot number is given back
// once), else 0.
int ring_push(C_THREAD_TABLE* t, int slot) {
  int rc = -2;
  sy_spin_lock_lock(&t->ring_lock);
  if ((t->ring_write + 1) % kRingSize != t->ring_read) {
    t->ring[t->ring_write] = slot;
    t->ring_write = (t->ring_write + 1) % kRingSize;
    rc = 0;
  }
  t->states[slot].store(kFree, std::memory_order_release);
  sy_spin_lock_unlock(&t->ring_lock);
  return rc;
}

int take_free_slot(C_THREAD_TABLE* t) {
  int slot = ring_pop(t);
  if (slot >= 0) return slot;
  if (t->blocking.load(std::memory_order_relaxed) == 0) return -10;
  int limit = t->wait_limit.load(std::memory_order_relaxed);
  for (int retries = 0;; retries++) {
    if (limit > 0 && retries >= limit) return -10;
    slot = ring_pop(t);
    if (slot >= 0) return slot;
    sy_sleep_ms(kSlotPollMs);
  }
}

void give_back(C_THREAD_TABLE* t, int slot) { ring_push(t, slot); }

void* trampoline(void* arg) {
  // Copied out first: once the routine has called sy_thread_exit, the slot
  // and the table may be reused or gone.
  T_THREAD_LAUNCH launch = *(const T_THREAD_LAUNCH*)arg;
  launch.routine(launch.arg);
  return nullptr;
}

int start(C_THREAD_TABLE* t, sy_thread_routine routine, size_t stack_size, bool with_args, va_list values) {
  int slot = take_free_slot(t);
  if (slot < 0) return slot;
  t->started[slot].store(0, std::memory_order_relaxed);
  t->states[slot].store(kReserved, std::memory_order_relaxed);
  int32_t* words = t->args[slot];
  int n = 0;
  if (with_args) words[n++] = slot;
  for (;;) {
    int value = va_arg(values, int);
    if (value == 0) break;
    if (n == SY_THREAD_ARGS) {
      give_back(t, slot);
      return -11;
    }
    words[n++] = value;
  }
  t->exit_codes[slot].store(0, std::memory_order_relaxed);
  T_THREAD_LAUNCH* launch = &t->launches[slot];
  launch->table = t;
  launch->routine = routine;
  launch->arg = with_args ? (void*)words : (void*)(intptr_t)slot;

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    give_back(t, slot);
    return -1;
  }
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_size > 0) {
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    size_t size = stack_size < (size_t)PTHREAD_STACK_MIN ? (size_t)PTHREAD_STACK_MIN : stack_size;
    pthread_attr_setstacksize(&attr, (size + page - 1) / page * page);
  }
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, trampoline, launch);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    give_back(t, slot);
    return -1;
  }
  // Only a slot still reserved becomes started: the thread may already
  // have taken its arguments, or even exited and freed the slot, and
  // writing over either would leave a joiner waiting for a thread that
  // never comes.
  uint8_t reserved = kReserved;
  t->states[slot].compare_exchange_strong(reserved, kStarted, std::memory_order_acq_rel);
  return slot;
}

}  // namespace

int sy_thread_table_init(char* msg, C_THREAD_TABLE* t) {
  t->blocking.store(1, std::memory_order_relaxed);
  t->wait_limit.store(0, std::memory_order_relaxed);
  t->exiting.store(0, std::memory_order_relaxed);
  sy_spin_lock_init(&t->ring_lock);
  t->ring_read = 0;
  t->ring_write = 0;
  for (int slot = 0; slot < SY_THREAD_SLOTS; slot++) {
    t->semaphores[slot].handle = nullptr;
    t->states[slot].store(kFree, std::memory_order_relaxed);
    t->started[slot].store(0, std::memory_order_relaxed);
    t->exit_codes[slot].store(0, std::memory_order_relaxed);
    t->process_ids[slot] = 0;
    memset(t->args[slot], 0, sizeof t->args[slot]);
    ring_push(t, slot);
  }
  for (int slot = 0; slot < SY_THREAD_SLOTS; slot++) {
    if (sy_semaphore_create(msg, &t->semaphores[slot]) < 0) {
      for (int k = 0; k < slot; k++) sy_semaphore_close(&t->semaphores[k]);
      return -1;
    }
  }
  return 0;
}

int sy_thread_table_finalize(C_THREAD_TABLE* t) {
  // A joiner returns as soon as its thread has released the semaphore; the
  // thread still gives its slot back after that.
  while (t->exiting.load(std::memory_order_acquire) > 0) sy_sleep_ms(1);
  for (int slot = 0; slot < SY_THREAD_SLOTS; slot++) sy_semaphore_close(&t->semaphores[slot]);
  return 0;
}

void sy_thread_set_blocking(C_THREAD_TABLE* t, int blocking, int longest_wait_ms) {
  t->blocking.store(blocking, std::memory_order_relaxed);
  t->wait_limit.store(longest_wait_ms / kSlotPollMs, std::memory_order_relaxed);
}

int sy_thread_start(C_THREAD_TABLE* t, sy_thread_routine routine, void*, size_t stack_size, ...) {
  va_list values;
  va_start(values, stack_size);
  int rc = start(t, routine, stack_size, false, values);
  va_end(values);
  return rc;
}

int sy_thread_start_with_args(C_THREAD_TABLE* t, sy_thread_routine routine, void*, size_t stack_size, ...) {
  va_list values;
  va_start(values, stack_size);
  int rc = start(t, routine, stack_size, true, values);
  va_end(values);
  return rc;
}

int sy_thread_get_args(C_THREAD_TABLE* t, int slot, ...) {
  if (!valid_slot(slot)) return -1;
  t->process_ids[slot] = (int32_t)getpid();
  t->started[slot].store(1, std::memory_order_release);
  t->states[slot].store(kStarted, std::memory_order_release);
  sy_semaphore_wait(&t->semaphores[slot]);
  t->states[slot].store(kRunning, std::memory_order_release);
  va_list out;
  va_start(out, slot);
  for (int k = 0; k < SY_THREAD_ARGS; k++) {
    int* p = va_arg(out, int*);
    if (p == nullptr) break;
    *p = t->args[slot][k];
  }
  va_end(out);
  return 0;
}

void sy_thread_exit(C_THREAD_TABLE* t, int slot, int exit_code) {
  if (!valid_slot(slot)) return;
  t->exiting.fetch_add(1, std::memory_order_acq_rel);
  t->exit_codes[slot].store(exit_code, std::memory_order_relaxed);
  t->states[slot].store(kExiting, std::memory_order_release);
  t->started[slot].store(0, std::memory_order_release);
  sy_semaphore_release(&t->semaphores[slot]);
  ring_push(t, slot);  // free from here: a joiner waits for it
  t->exiting.fetch_sub(1, std::memory_order_acq_rel);  // the table's last use by this thread
}

int sy_thread_join(C_THREAD_TABLE* t, int slot) {
  if (!valid_slot(slot)) return -1;
  for (;;) {
    uint8_t state = t->states[slot].load(std::memory_order_acquire);
    if (state != kReserved && state != kStarted) break;
    sy_sleep_ms(1);
  }
  sy_semaphore_wait(&t->semaphores[slot]);
  int code = t->exit_codes[slot].load(std::memory_order_relaxed);
  sy_semaphore_release(&t->semaphores[slot]);
  while (t->states[slot].load(std::memory_order_acquire) == kExiting) sy_sleep_ms(0);
  return code;
}

int sy_thread_join_all(C_THREAD_TABLE* t, int count) {
  if (count > SY_THREAD_SLOTS) count = SY_THREAD_SLOTS;
  for (int slot = 0; slot < count; slot++) sy_thread_join(t, slot);
  return 0;
}

int sy_thread_exit_code(C_THREAD_TABLE* t, int slot) {
  if (!valid_slot(slot)) return -1;
  return t->exit_codes[slot].load(std::memory_order_relaxed);
}

int sy_thread_wait_started(C_THREAD_TABLE* t, int slot, int64_t microseconds) {
  if (!valid_slot(slot)) return -1;
  // Polls every thousandth of the time, between 1 and 5 ms, until the time
  // has passed on the clock. Counting a fixed number of polls instead would
  // stretch every wait under a second to a whole second, because no poll
  // sleeps less than 1 ms.
  int64_t step_us = microseconds / 1000;
  if (step_us < 1000) step_us = 1000;
  if (step_us > 5000) step_us = 5000;
  int64_t deadline = sy_clock_us() + microseconds;
  for (;;) {
    if (t->started[slot].load(std::memory_order_acquire) == 1) return 0;
    int64_t left = deadline - sy_clock_us();
    if (left <= 0) return -1;
    sy_sleep_us(left < step_us ? left : step_us);
  }
}

void sy_ignore_interrupts(void) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

void sy_ignore_interrupts2(void) { sy_ignore_interrupts(); }

void sy_set_interrupt_handler(void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}
