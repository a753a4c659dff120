#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "sys/sy-sync.h"

#include <string.h>

namespace {

int32_t read_posts(C_SIGNAL* signal) {
  sy_spin_lock_lock(&signal->lock);
  int32_t posts = signal->posts;
  sy_spin_lock_unlock(&signal->lock);
  return posts;
}

void add_posts(C_SIGNAL* signal, int32_t delta) {
  sy_spin_lock_lock(&signal->lock);
  signal->posts += delta;
  sy_spin_lock_unlock(&signal->lock);
}

// Returns once the poster holds the semaphore: while it is free a short wait
// takes it, so it is handed back and tried again a moment later.
void wait_until_poster_holds(C_SIGNAL* signal) {
  while (sy_semaphore_wait_100ms(&signal->semaphore) == 0) {
    sy_semaphore_release(&signal->semaphore);
    sy_sleep_ms(1);
  }
}

}  // namespace

int sy_signal_init(char* msg, C_SIGNAL* signal) {
  memset(signal, 0, sizeof *signal);
  if (sy_semaphore_create(msg, &signal->semaphore) < 0) return -1;
  sy_spin_lock_init(&signal->lock);
  return 0;
}

int sy_signal_finalize(C_SIGNAL* signal) {
  sy_semaphore_close(&signal->semaphore);
  sy_spin_lock_init(&signal->lock);
  return 0;
}

void sy_signal_post(C_SIGNAL* signal) {
  sy_semaphore_wait(&signal->semaphore);
  add_posts(signal, 1);
  // Passes only once the consumer has seen the post and let go.
  sy_semaphore_wait(&signal->semaphore);
}

void sy_signal_consume(C_SIGNAL* signal) {
  wait_until_poster_holds(signal);
  while (read_posts(signal) <= 0) sy_sleep_ms(1);
  sy_semaphore_release(&signal->semaphore);
  add_posts(signal, -1);
  wait_until_poster_holds(signal);
  sy_semaphore_release(&signal->semaphore);
}

int64_t sy_signal_poll_sleep_ms(int pass) {
  int64_t ms = 10 + 10 * (int64_t)(pass < 1 ? 1 : pass);
  return ms < 100 ? ms : 100;
}

void sy_signal_wait_posted(C_SIGNAL* signal) {
  for (int pass = 1; read_posts(signal) <= 0;) {
    sy_sleep_ms(sy_signal_poll_sleep_ms(pass));
    if (pass < 100) ++pass;  // the sleep is capped long before
  }
}
