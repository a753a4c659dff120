/*
 * Keeps a lock in a POSIX semaphore whose count is 1 when free and 0 when held; until
 * sd_mutex_create succeeds, lock, unlock and close do nothing.
 */
#include "websupport/sd-mutex.h"

#include <errno.h>

#include "websupport/sd-msg.h"

void sd_mutex_init(sd_mutex* m) { m->created = 0; }

int sd_mutex_create(char* errbuf, sd_mutex* m) {
  if (m->created) return 0;
  if (sem_init(&m->semaphore, 0, 1) != 0) return sd_msg(errbuf, "cannot create a mutex object (C5412)");
  m->created = 1;
  return 0;
}

void sd_mutex_close(sd_mutex* m) {
  if (!m->created) return;
  sem_destroy(&m->semaphore);
  m->created = 0;
}

void sd_mutex_lock(sd_mutex* m) {
  if (!m->created) return;
  // A signal can end sem_wait with EINTR without taking the lock, so the wait starts again.
  while (sem_wait(&m->semaphore) != 0 && errno == EINTR) {
  }
}

void sd_mutex_unlock(sd_mutex* m) {
  if (!m->created) return;
  int value = 0;
  // The maximum count is 1: a release of a free lock does nothing.
  if (sem_getvalue(&m->semaphore, &value) == 0 && value >= 1) return;
  sem_post(&m->semaphore);
}
