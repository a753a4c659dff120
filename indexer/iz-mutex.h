// Mutexes with a time-out for the indexing engine's shared state. The
// settings lock is re-entrant, the others are not. A wait that runs out logs
// "mtx time out" and fails; an owner that ends without unlocking cannot occur,
// since every holder uses a scoped guard.
#ifndef INDEXER_IZ_MUTEX_H
#define INDEXER_IZ_MUTEX_H

#include <mutex>

// No limit for lockMutex.
constexpr int kMutexInfinite = -1;

// 0 when owned, 1 after the time-out (logged) in milliseconds.
int lockMutex(std::timed_mutex& m, int timeoutMs);
int lockMutex(std::recursive_timed_mutex& m, int timeoutMs);

#endif
