#include "indexer/iz-mutex.h"

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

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

struct IzMutex {
  std::timed_mutex m;
  std::atomic<std::thread::id> owner{};
};

int createMutex(IzMutex** out) {
  *out = new (std::nothrow) IzMutex();
  return *out == nullptr ? 1 : 0;
}

int lockMutex(IzMutex* m, int timeoutMs) {
  if (m == nullptr || lockTimed(m->m, timeoutMs) != 0) return 1;
  m->owner.store(std::this_thread::get_id());
  return 0;
}

int unlockMutex(IzMutex* m) {
  if (m == nullptr || m->owner.load() != std::this_thread::get_id()) return 1;
  m->owner.store(std::thread::id());
  m->m.unlock();
  return 0;
}

int closeMutex(IzMutex** m) {
  if (*m == nullptr) return 0;
  if ((*m)->owner.load() != std::thread::id()) return 1;
  delete *m;
  *m = nullptr;
  return 0;
}
