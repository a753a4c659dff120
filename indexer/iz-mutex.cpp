#include "indexer/iz-mutex.h"

#include <chrono>

#include "indexer/iz-log.h"

namespace {

template <class M>
int lockTimed(M& m, int timeoutMs) {
  if (timeoutMs < 0) {
    m.lock();
    return 0;
  }
  if (m.try_lock_for(std::chrono::milliseconds(timeoutMs))) return 0;
  writeLog("mtx time out", true, true);
  return 1;
}

}  // namespace

int lockMutex(std::timed_mutex& m, int timeoutMs) { return lockTimed(m, timeoutMs); }
int lockMutex(std::recursive_timed_mutex& m, int timeoutMs) { return lockTimed(m, timeoutMs); }
