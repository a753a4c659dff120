// Holds a pthread mutex for the life of a scope, so that every early return
// of a long function gives the lock back.
#ifndef SYS_SY_MUTEX_GUARD_H
#define SYS_SY_MUTEX_GUARD_H

#include <pthread.h>

struct SyMutexGuard {
  pthread_mutex_t* m;
  explicit SyMutexGuard(pthread_mutex_t* mutex) : m(mutex) { pthread_mutex_lock(m); }
  ~SyMutexGuard() { pthread_mutex_unlock(m); }
  SyMutexGuard(const SyMutexGuard&) = delete;
  SyMutexGuard& operator=(const SyMutexGuard&) = delete;
};

#endif
