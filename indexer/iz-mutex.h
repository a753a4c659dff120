// Mutexes with a time-out for the indexing engine's shared state. The
// settings lock is re-entrant, the others are not. A wait that runs out logs
// "mtx time out" and fails; an owner that ends without unlocking cannot occur
// for the engine's own locks, since every holder uses a scoped guard.
#ifndef INDEXER_IZ_MUTEX_H
#define INDEXER_IZ_MUTEX_H

#include <mutex>

// No limit for lockMutex.
constexpr int kMutexInfinite = -1;

// 0 when owned, 1 after the time-out (logged) in milliseconds.
int lockMutex(std::timed_mutex& m, int timeoutMs);
int lockMutex(std::recursive_timed_mutex& m, int timeoutMs);

// The mutex trio over a handle: a non-recursive mutex with a time-out that
// also knows its owner, so that only the thread holding it releases it.
// An owner that ends holding it keeps it: a later wait runs out.
struct IzMutex;
// 0 with a new unlocked mutex in *out, or 1 (*out null) when none can be made.
int createMutex(IzMutex** out);
// 0 when owned, 1 after the time-out (logged "mtx time out") in
// milliseconds (kMutexInfinite: no limit), or for a null handle.
int lockMutex(IzMutex* m, int timeoutMs);
// 0, or 1 when the calling thread does not hold it (nothing released).
int unlockMutex(IzMutex* m);
// Frees the mutex and clears the handle; 0, or 1 while a thread holds it
// (the handle is kept). A null handle is accepted.
int closeMutex(IzMutex** m);

#endif
