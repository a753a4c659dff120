// sd_mutex: a lock made of a semaphore with initial and maximum count 1, so
// that it may be released by another thread than the one that took it.
// lock waits without limit and is not re-entrant; unlock releases one count
// and never raises the count above 1. Also the body of C_Mutex
// (websupport/ws-sock.h).
#ifndef WEBSUPPORT_SD_MUTEX_H
#define WEBSUPPORT_SD_MUTEX_H

#include <semaphore.h>

struct sd_mutex {
  int created;
  sem_t semaphore;
};

// Not created.
void sd_mutex_init(sd_mutex* m);
// Once; later calls succeed without action. "cannot create a mutex object
// (C5412)" and -1.
int sd_mutex_create(char* errbuf, sd_mutex* m);
// Closes it when created.
void sd_mutex_close(sd_mutex* m);
void sd_mutex_lock(sd_mutex* m);
void sd_mutex_unlock(sd_mutex* m);

#endif
