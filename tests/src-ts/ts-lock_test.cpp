#include "src-ts/ts-lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-log_capture.h"

namespace {

const char* const kModeNames[] = {"FREE", "DIRTY_READ", "READ", "DIRTY_WRITE", "WRITE"};

// Flags that give each mode.
void mode_flags(int mode, int* w, int* d) {
  *w = mode == VLOCK_DIRTY_WRITE || mode == VLOCK_WRITE;
  *d = mode == VLOCK_DIRTY_READ || mode == VLOCK_DIRTY_WRITE;
}

// A session pool for the lock sets, whose texts go to session buffers. Made
// by each suite that takes sessions: a kernel's stop in another suite of the
// same program frees the process's pool.
class SessionPool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char msg[SY_MSG_SIZE];
    ASSERT_EQ(hnd_manager_init(msg, 8, 0), 0) << msg;
  }
  static void TearDownTestSuite() { hnd_manager_free(); }
};
class LockSet : public SessionPool {};
class Locks : public SessionPool {};

// Runs f on a thread and answers the clock milliseconds it took.
int64_t timed(const std::function<void()>& f) {
  int64_t t0 = sy_clock_ms();
  f();
  return sy_clock_ms() - t0;
}

// ---- compatibility --------------------------------------------------------

TEST(VolumeLock, CompatibilityTable) {
  // requested x held, in the order DIRTY_READ, READ, DIRTY_WRITE, WRITE.
  const int want[4][4] = {{1, 1, 1, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}};
  for (int req = VLOCK_DIRTY_READ; req <= VLOCK_WRITE; req++) {
    for (int held = VLOCK_DIRTY_READ; held <= VLOCK_WRITE; held++) {
      SCOPED_TRACE(std::string(kModeNames[req]) + " requested, " + kModeNames[held] + " held");
      C_VOLUME_LOCK lock;
      vlock_init(&lock, 0);  // fail at once: the answer is the table's
      char msg[SY_MSG_SIZE] = "";
      int w, d;
      int32_t h1 = 0, h2 = 0;
      mode_flags(held, &w, &d);
      ASSERT_EQ(vlock_acquire(&lock, msg, w, d, &h1), 0) << msg;
      mode_flags(req, &w, &d);
      int rc = vlock_acquire(&lock, msg, w, d, &h2);
      EXPECT_EQ(vlock_compatible(req, held), want[req - 1][held - 1]);
      if (want[req - 1][held - 1]) {
        ASSERT_EQ(rc, 0) << msg;
        EXPECT_EQ(h2, VLOCK_HANDLE(1, w, d));
        EXPECT_EQ(lock.m_slots[1], req);
        EXPECT_EQ(vlock_held_count(&lock), 2);
      } else {
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(std::string(msg), "volume busy (resources not available " + std::to_string(w) + ",0).");
        EXPECT_EQ(vlock_held_count(&lock), 1);
        EXPECT_EQ(lock.m_intent, 0);  // a failed writer withdraws its announcement
      }
      EXPECT_EQ(vlock_release(&lock, h1), 0);
      vlock_destroy(&lock);
    }
  }
}

TEST(VolumeLock, HandlesAndSlots) {
  C_VOLUME_LOCK lock;
  vlock_init(&lock, 0);
  char msg[SY_MSG_SIZE];
  int32_t h[VLOCK_SLOTS + 1];
  for (int i = 0; i < VLOCK_SLOTS; i++) {
    ASSERT_EQ(vlock_acquire(&lock, msg, 0, 1, &h[i]), 0) << i;
    EXPECT_EQ(h[i], (1 << 16) | (i + 1));
  }
  // Every slot held: a compatible request still has no room.
  EXPECT_EQ(vlock_acquire(&lock, msg, 0, 1, &h[VLOCK_SLOTS]), -1);
  EXPECT_EQ(vlock_release(&lock, h[7]), 7);
  EXPECT_EQ(vlock_acquire(&lock, msg, 0, 0, &h[7]), 0);
  EXPECT_EQ(h[7], 8);  // READ, in the freed slot
  EXPECT_EQ(vlock_release(&lock, 0), -1);  // an empty handle holds nothing
  EXPECT_EQ(vlock_release(&lock, 1 << 8), -1);
  EXPECT_EQ(vlock_held_count(&lock), VLOCK_SLOTS);
  vlock_destroy(&lock);
}

TEST_F(LockSet, GrantTable) {
  struct Case {
    const char* name;
    std::vector<int> held;  // modes of the holders already in, 1 shared 2 exclusive
    int exclusive;
    int granted;
  } cases[] = {
      {"shared on free", {}, 0, 1},
      {"exclusive on free", {}, 1, 1},
      {"shared beside shared", {1, 1, 1}, 0, 1},
      {"exclusive beside shared", {1}, 1, 0},
      {"shared beside exclusive", {2}, 0, 0},
      {"exclusive beside exclusive", {2}, 1, 0},
      {"33rd shared holder", std::vector<int>(32, 1), 0, 0},
      {"32nd shared holder", std::vector<int>(31, 1), 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C_LOCK_SET set;
    lockset_init(&set);
    for (size_t i = 0; i < c.held.size(); i++) ASSERT_EQ(lockset_acquire(&set, 100 + (int32_t)i, c.held[i] - 1, 0), 0);
    char msg[SY_MSG_SIZE] = "";
    WspTempSession s(msg);
    ASSERT_EQ(s.status(), 0) << msg;
    if (c.exclusive && !c.granted) {
      // Exclusive requests wait without limit: check the grant only after
      // the holders leave, from another thread.
      std::atomic<bool> done{false};
      std::thread t([&] {
        EXPECT_EQ(lockset_acquire(&set, s.handle(), 1, 0), 0);
        done = true;
      });
      SyClockSpeedScope fast(100);
      sy_sleep_ms(300);
      EXPECT_FALSE(done.load());
      for (size_t i = 0; i < c.held.size(); i++) lockset_release(&set, 100 + (int32_t)i);
      t.join();
      EXPECT_TRUE(done.load());
      EXPECT_EQ(set.m_modes[0], 2);
      EXPECT_EQ(set.m_holders[0], s.handle());
    } else {
      int rc = lockset_acquire(&set, s.handle(), c.exclusive, 0);
      EXPECT_EQ(rc, c.granted ? 0 : -1);
      EXPECT_STREQ(msg, c.granted ? "" : "resources not available.");
    }
    lockset_destroy(&set);
  }
}

TEST_F(LockSet, ReleaseFreesTheFirstSlotOfTheSession) {
  C_LOCK_SET set;
  lockset_init(&set);
  ASSERT_EQ(lockset_acquire(&set, 5, 0, 0), 0);
  ASSERT_EQ(lockset_acquire(&set, 6, 0, 0), 0);
  ASSERT_EQ(lockset_acquire(&set, 5, 0, 0), 0);
  lockset_release(&set, 5);
  EXPECT_EQ(set.m_holders[0], 0);
  EXPECT_EQ(set.m_modes[0], 0);
  EXPECT_EQ(set.m_holders[2], 5);
  lockset_release(&set, 99);  // holds nothing: nothing changes
  EXPECT_EQ(set.m_holders[1], 6);
  EXPECT_EQ(set.m_holders[2], 5);
  lockset_destroy(&set);
}

TEST(WaitLock, PolicyZeroTable) {
  struct Case {
    int held_exclusive;  // -1 nothing held
    int exclusive;
    int granted;
  } cases[] = {{-1, 0, 1}, {-1, 1, 1}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "held " << c.held_exclusive << " asked " << c.exclusive);
    C_WAIT_LOCK lock;
    rwlock_init(&lock);
    lock.m_policy = RWLOCK_NO_WAIT;
    char msg[SY_MSG_SIZE] = "";
    if (c.held_exclusive >= 0) {
      ASSERT_EQ(rwlock_acquire(&lock, msg, c.held_exclusive), 0);
    }
    EXPECT_EQ(rwlock_acquire(&lock, msg, c.exclusive), c.granted ? 0 : -1);
    EXPECT_STREQ(msg, c.granted ? "" : "resources not available temporarily.");
    EXPECT_EQ(lock.m_count, (c.held_exclusive >= 0) + c.granted);
    rwlock_release(&lock);
    rwlock_release(&lock);
    rwlock_release(&lock);  // one too many: the count stays at 0
    EXPECT_EQ(lock.m_count, 0);
    rwlock_destroy(&lock);
  }
}

// ---- wait limits in waited time -------------------------------------------

// The clock microseconds that the requests of a thread that counts ask to
// sleep or wait, seen through the clock's sleep seam: what a request asks
// for does not depend on how late the machine schedules it.
thread_local bool t_counts_sleeps = false;
std::atomic<int64_t> g_asked_us{0};
std::atomic<int> g_asked{0};
void count_asked_sleeps(int64_t us) {
  if (!t_counts_sleeps) return;
  g_asked++;
  // A wait without limit counts as longer than any limit here.
  int64_t add = us > INT64_MAX / 4 ? INT64_MAX / 4 : us;
  g_asked_us.fetch_add(add, std::memory_order_relaxed);
}
// Counts the sleeps and waits the calling thread asks for while it lives.
struct AskedSleeps {
  AskedSleeps() {
    g_asked_us = 0;
    g_asked = 0;
    t_counts_sleeps = true;
    sy_clock_set_sleep_observer(count_asked_sleeps);
  }
  ~AskedSleeps() {
    sy_clock_set_sleep_observer(nullptr);
    t_counts_sleeps = false;
  }
};

// Each blocked request fails after its limit, measured on the kernel clock
// and not stretched by the sleeps between tries: the sleeps it asks for add
// up to no more than its limit (a step that sleeps past the deadline asks
// for more), which holds however late its thread wakes from each.
TEST_F(Locks, WaitLimitsExpireOnTime) {
  // Compressed enough to be quick, not so much that a busy machine's
  // scheduling delays stretch into whole seconds of clock time.
  SyClockSpeedScope fast(20);
  struct Case {
    const char* name;
    int64_t limit_ms;
    std::function<int(char*)> blocked;  // makes a blocked request, answers its result
    std::string text;
    std::function<void()> release;  // of the hold that blocks it
  };
  C_VOLUME_LOCK v1, v5;
  vlock_init(&v1, 1 * 1000000);
  vlock_init(&v5, 5 * 1000000);  // the volume's default wait time
  int32_t hv1, hv5, h;
  char m[SY_MSG_SIZE];
  ASSERT_EQ(vlock_acquire(&v1, m, 1, 0, &hv1), 0);
  ASSERT_EQ(vlock_acquire(&v5, m, 1, 0, &hv5), 0);
  C_LOCK_SET set;
  lockset_init(&set);
  ASSERT_EQ(lockset_acquire(&set, 77, 1, 0), 0);
  C_WAIT_LOCK rw;
  rwlock_init(&rw);
  rw.m_policy = 300000;
  ASSERT_EQ(rwlock_acquire(&rw, m, 1), 0);

  Case cases[] = {
      {"volume READ, limit 1 s", 1000, [&](char* msg) { return vlock_acquire(&v1, msg, 0, 0, &h); },
       "volume busy (resources not available 0,", [&] { vlock_release(&v1, hv1); }},
      {"volume DIRTY_READ, limit 5 s", 5000, [&](char* msg) { return vlock_acquire(&v5, msg, 0, 1, &h); },
       "volume busy (resources not available 0,", [&] { vlock_release(&v5, hv5); }},
      {"lock set shared, 2 s", 2000,
       [&](char* msg) {
         WspTempSession s(msg);
         return lockset_acquire(&set, s.handle(), 0, 2);
       },
       "resources not available.", [&] { lockset_release(&set, 77); }},
      {"wait lock shared, 300 ms", 300, [&](char* msg) { return rwlock_acquire(&rw, msg, 0); },
       "resources not available too long time.", [&] { rwlock_release(&rw); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char msg[SY_MSG_SIZE] = "";
    std::atomic<int> rc{1};
    // A request that never gives up is let in at last, so that it shows
    // as a failure rather than a hang; the margin (five real seconds) is
    // for a request that does give up, however late it is scheduled.
    std::thread watchdog([&] {
      int64_t t0 = sy_clock_ms();
      while (rc.load() == 1 && sy_clock_ms() - t0 < c.limit_ms + 100000) sy_sleep_ms(10);
      if (rc.load() == 1) c.release();
    });
    int64_t took = 0;
    {
      AskedSleeps asked;
      took = timed([&] { rc = c.blocked(msg); });
    }
    watchdog.join();
    ASSERT_EQ(rc.load(), -1) << "granted only when the holder left, after " << took << " ms";
    EXPECT_EQ(std::string(msg).substr(0, c.text.size()), c.text);
    EXPECT_GE(took, c.limit_ms);
    EXPECT_GT(g_asked.load(), 0) << "the request spun instead of sleeping";
    // A wait of n clock microseconds really lasts n / speed, rounded down
    // to whole microseconds: a few clock microseconds of the limit may be
    // asked again.
    EXPECT_LE(g_asked_us.load(), c.limit_ms * 1000 + 1000) << "slept past its limit";
  }
  // The volume texts end with the waited time and the limit.
  char msg[SY_MSG_SIZE];
  ASSERT_EQ(vlock_acquire(&v1, msg, 0, 0, &h), -1);
  int w = -1, waited = -1, limit = -1;
  ASSERT_EQ(sscanf(msg, "volume busy (resources not available %d,%d,%d).", &w, &waited, &limit), 3) << msg;
  EXPECT_EQ(w, 0);
  EXPECT_GE(waited, 1000000);
  EXPECT_EQ(limit, 1000000);
  // Failed requests left the locks as they were.
  EXPECT_EQ(vlock_held_count(&v1), 1);
  EXPECT_EQ(vlock_held_count(&v5), 1);
  EXPECT_EQ(rw.m_count, 1);
  EXPECT_EQ(set.m_holders[1], 0);
  vlock_destroy(&v1);
  vlock_destroy(&v5);
  lockset_destroy(&set);
  rwlock_destroy(&rw);
}

TEST(VolumeLock, TimeoutWritesTheHeldSlotsToTheLog) {
  SyClockSpeedScope fast(100);
  LogCapture log("lock");
  C_VOLUME_LOCK lock;
  vlock_init(&lock, 1000000);
  char msg[SY_MSG_SIZE];
  int32_t dr = 0, dw = 0, h = 0;
  ASSERT_EQ(vlock_acquire(&lock, msg, 0, 1, &dr), 0);
  ASSERT_EQ(vlock_acquire(&lock, msg, 1, 1, &dw), 0);
  ASSERT_EQ(vlock_acquire(&lock, msg, 0, 0, &h), -1);
  EXPECT_EQ(log.text(), std::string("lock 0: DIRTY_READ\nlock 1: DIRTY_WRITE\n") + msg + "\n");
  vlock_release(&lock, dw);
  lock.m_wait_limit = 0;
  ASSERT_EQ(vlock_acquire(&lock, msg, 1, 0, &h), -1);
  EXPECT_STREQ(msg, "volume busy (resources not available 1,0).");
  EXPECT_NE(log.text().find("volume busy (resources not available 1,0).\n"), std::string::npos);
  vlock_destroy(&lock);
}

TEST_F(Locks, ZeroLimitsFailAtTheFirstConflict) {
  C_LOCK_SET set;
  lockset_init(&set);
  ASSERT_EQ(lockset_acquire(&set, 9, 1, 0), 0);
  char msg[SY_MSG_SIZE] = "";
  WspTempSession s(msg);
  int rc = 0;
  {
    AskedSleeps asked;
    rc = lockset_acquire(&set, s.handle(), 0, 0);
  }
  EXPECT_EQ(g_asked.load(), 0) << "the request slept before it failed";
  EXPECT_EQ(rc, -1);
  EXPECT_STREQ(msg, "resources not available.");
  lockset_destroy(&set);
}

// ---- waiters sleep ----------------------------------------------------

// A blocked request sleeps instead of spinning on the lock: the wait and
// set locks sleep between tries (the lock is released only once the waiter
// has slept a few times, seen through the clock's sleep seam), and the
// volume lock's waiter waits once, until the release wakes it, instead of
// sleeping in steps. A waiter that spins never sleeps; one that polls
// sleeps more than once. Counting sleeps, not processor time, keeps the
// machine's load out of it.
thread_local bool t_is_waiter = false;
std::atomic<int> g_waiter_sleeps{0};
void count_waiter_sleeps(int64_t) {
  if (t_is_waiter) g_waiter_sleeps.fetch_add(1, std::memory_order_relaxed);
}

TEST_F(Locks, BlockedRequestsSleepUntilTheHolderLeaves) {
  struct Case {
    const char* name;
    std::function<void()> hold, release;
    std::function<void()> blocked;
    int sleeps;     // the waiter has slept at least this often before the release
    bool exact;     // and no more, however long the holder stays
  };
  C_LOCK_SET set;
  C_VOLUME_LOCK vol, vol5;
  C_WAIT_LOCK rw;
  lockset_init(&set);
  vlock_init(&vol, -1);
  vlock_init(&vol5, 5 * 1000000);
  rwlock_init(&rw);
  char m[SY_MSG_SIZE];
  int32_t hv = 0, h2 = 0;
  Case cases[] = {
      {"lock set exclusive behind a reader", [&] { lockset_acquire(&set, 3, 0, 0); }, [&] { lockset_release(&set, 3); },
       [&] {
         EXPECT_EQ(lockset_acquire(&set, 4, 1, 0), 0);
         lockset_release(&set, 4);
       },
       5, false},
      {"lock set shared without limit", [&] { lockset_acquire(&set, 3, 1, 0); }, [&] { lockset_release(&set, 3); },
       [&] {
         EXPECT_EQ(lockset_acquire(&set, 4, 0, LOCKSET_NO_LIMIT), 0);
         lockset_release(&set, 4);
       },
       5, false},
      {"volume READ without limit", [&] { vlock_acquire(&vol, m, 1, 0, &hv); }, [&] { vlock_release(&vol, hv); },
       [&] {
         EXPECT_EQ(vlock_acquire(&vol, nullptr, 0, 0, &h2), 0);
         vlock_release(&vol, h2);
       },
       1, true},
      {"volume READ within 5 s", [&] { vlock_acquire(&vol5, m, 1, 0, &hv); }, [&] { vlock_release(&vol5, hv); },
       [&] {
         char msg[SY_MSG_SIZE] = "";
         EXPECT_EQ(vlock_acquire(&vol5, msg, 0, 0, &h2), 0) << msg;
         vlock_release(&vol5, h2);
       },
       1, true},
      {"volume WRITE behind a reader", [&] { vlock_acquire(&vol, m, 0, 0, &hv); }, [&] { vlock_release(&vol, hv); },
       [&] {
         EXPECT_EQ(vlock_acquire(&vol, nullptr, 1, 0, &h2), 0);
         vlock_release(&vol, h2);
       },
       1, true},
      {"wait lock without limit", [&] { rwlock_acquire(&rw, m, 1); }, [&] { rwlock_release(&rw); },
       [&] {
         EXPECT_EQ(rwlock_acquire(&rw, nullptr, 1), 0);
         rwlock_release(&rw);
       },
       5, false},
  };
  sy_clock_set_sleep_observer(count_waiter_sleeps);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_waiter_sleeps = 0;
    std::atomic<bool> done{false};
    c.hold();
    std::thread t([&] {
      t_is_waiter = true;
      c.blocked();
      done = true;
    });
    // The real-time bound only ends the wait for a waiter that spins.
    for (int k = 0; k < 60000 && g_waiter_sleeps.load() < c.sleeps; k++) usleep(1000);
    EXPECT_GE(g_waiter_sleeps.load(), c.sleeps);
    if (c.exact) {
      usleep(100000);  // a waiter that polls would sleep again meanwhile
      EXPECT_EQ(g_waiter_sleeps.load(), c.sleeps);
    }
    EXPECT_FALSE(done.load());
    c.release();
    t.join();
  }
  sy_clock_set_sleep_observer(nullptr);
  lockset_destroy(&set);
  vlock_destroy(&vol);
  vlock_destroy(&vol5);
  rwlock_destroy(&rw);
}

// ---- writer priority and upgrade ------------------------------------------

// Reads one field of the lock under its slot lock.
int32_t under_lock(C_VOLUME_LOCK* lock, const int32_t* field) {
  sy_spin_lock_lock(&lock->m_slot_lock);
  int32_t v = *field;
  sy_spin_lock_unlock(&lock->m_slot_lock);
  return v;
}

TEST(VolumeLock, NewReadersWaitBehindAPendingWriter) {
  SyClockSpeedScope fast(100);
  C_VOLUME_LOCK lock;
  vlock_init(&lock, -1);
  char msg[SY_MSG_SIZE];
  int32_t r1 = 0;
  ASSERT_EQ(vlock_acquire(&lock, msg, 0, 0, &r1), 0);
  std::atomic<int> order{0}, writer_at{0}, reader_at{0};
  std::thread writer([&] {
    char m[SY_MSG_SIZE];
    int32_t h = 0;
    EXPECT_EQ(vlock_acquire(&lock, m, 1, 0, &h), 0);
    writer_at = ++order;
    sy_sleep_ms(300);
    vlock_release(&lock, h);
  });
  while (__atomic_load_n(&lock.m_intent, __ATOMIC_RELAXED) == 0) sy_sleep_ms(1);
  std::thread reader([&] {
    char m[SY_MSG_SIZE];
    int32_t h = 0;
    EXPECT_EQ(vlock_acquire(&lock, m, 0, 0, &h), 0);
    reader_at = ++order;
    vlock_release(&lock, h);
  });
  // The reader is in the queue behind the announced writer, however late
  // its thread came to the lock.
  while (under_lock(&lock, &lock.m_readers_waiting) == 0) sy_sleep_ms(1);
  sy_sleep_ms(1000);
  EXPECT_EQ(order.load(), 0);  // neither the writer nor the new reader got in
  vlock_release(&lock, r1);
  writer.join();
  reader.join();
  EXPECT_EQ(writer_at.load(), 1);
  EXPECT_EQ(reader_at.load(), 2);
  EXPECT_EQ(lock.m_intent, 0);
  vlock_destroy(&lock);
}

// Waits (real time, bounded only so that a state never reached fails
// instead of hanging) until f holds; answers whether it did.
bool eventually(const std::function<bool()>& f) {
  for (int i = 0; i < 60000; i++) {
    if (f()) return true;
    usleep(1000);
  }
  return f();
}

// A thread that takes the volume lock, holds it until told, then leaves.
struct Holder {
  C_VOLUME_LOCK* lock;
  int w, d;
  std::atomic<bool> in{false}, leave{false}, out{false};
  std::thread t;
  Holder(C_VOLUME_LOCK* l, int write, int dirty) : lock(l), w(write), d(dirty) {
    t = std::thread([this] {
      char msg[SY_MSG_SIZE] = "";
      int32_t h = 0;
      EXPECT_EQ(vlock_acquire(lock, msg, w, d, &h), 0) << msg;
      in = true;
      while (!leave.load()) usleep(500);
      vlock_release(lock, h);
      out = true;
    });
  }
  ~Holder() {
    if (t.joinable()) release_and_join();
  }
  void release_and_join() {
    leave = true;
    t.join();
  }
};

// Phase-fair: the readers that waited through a write hold get in before
// the writer that announced itself during that hold, so a reader waits for
// one write hold at most; a reader that comes after that release still
// waits behind the announced writer.
TEST(VolumeLock, ReadersWaitingThroughAWriteGoBeforeTheNextWriter) {
  C_VOLUME_LOCK lock;
  vlock_init(&lock, -1);
  char msg[SY_MSG_SIZE];
  int32_t w1 = 0;
  ASSERT_EQ(vlock_acquire(&lock, msg, 1, 0, &w1), 0);
  {
    // Every holder is told to leave at the end of the block, whatever
    // failed, so that a wrong order shows as a failure and not a hang.
    Holder r1(&lock, 0, 0), r2(&lock, 0, 0);
    EXPECT_TRUE(eventually([&] { return under_lock(&lock, &lock.m_readers_waiting) == 2; }));
    Holder w2(&lock, 1, 0);
    EXPECT_TRUE(eventually([&] { return under_lock(&lock, &lock.m_intent) == 1; }));
    vlock_release(&lock, w1);
    EXPECT_TRUE(eventually([&] { return r1.in && r2.in; })) << "the next writer went first";
    EXPECT_FALSE(w2.in.load());
    Holder r3(&lock, 0, 0);
    EXPECT_TRUE(eventually([&] { return under_lock(&lock, &lock.m_readers_waiting) == 1; }));
    r1.leave = true;
    r2.leave = true;
    EXPECT_TRUE(eventually([&] { return w2.in.load(); }));
    usleep(20000);
    EXPECT_FALSE(r3.in.load()) << "a reader after the release went before the announced writer";
    w2.leave = true;
  }
  EXPECT_EQ(vlock_held_count(&lock), 0);
  EXPECT_EQ(lock.m_intent, 0);
  EXPECT_EQ(lock.m_readers_waiting, 0);
  EXPECT_EQ(lock.m_passed, 0);
  vlock_destroy(&lock);
}

// A writer that shares its commit lets the readers in, the waiting ones at
// once, as the release of its write hold would, also past a writer that
// announced itself during the hold (phase-fair), and new ones while no
// writer waits; a reader that comes while another writer waits stays
// behind that writer, and no writer gets in until the commit's slot is
// freed. Both write modes share alike.
TEST(VolumeLock, ASharedCommitLetsReadersInAndKeepsWritersOut) {
  for (int dirty : {0, 1}) {
    for (bool pending : {false, true}) {
      SCOPED_TRACE(std::string(dirty ? "DIRTY_WRITE" : "WRITE") + (pending ? ", a writer waiting" : ""));
      C_VOLUME_LOCK lock;
      vlock_init(&lock, -1);
      char msg[SY_MSG_SIZE];
      int32_t w1 = 0;
      ASSERT_EQ(vlock_acquire(&lock, msg, 1, dirty, &w1), 0);
      {
        Holder r1(&lock, 0, 0), d1(&lock, 0, 1);
        // Beside a dirty write the dirty reader is in at once; it must be
        // before the second writer announces itself, or it waits behind it.
        EXPECT_TRUE(eventually([&] {
          return under_lock(&lock, &lock.m_readers_waiting) == (dirty ? 1 : 2) && (!dirty || d1.in.load());
        }));
        std::unique_ptr<Holder> w2;
        if (pending) {
          w2 = std::make_unique<Holder>(&lock, 1, 0);
          EXPECT_TRUE(eventually([&] { return under_lock(&lock, &lock.m_intent) == 1; }));
        }
        vlock_share_commit(&lock, w1);
        EXPECT_TRUE(eventually([&] { return r1.in && d1.in; })) << "the waiting readers stayed out";
        Holder r2(&lock, 0, 0);
        if (pending) {
          EXPECT_TRUE(eventually([&] { return under_lock(&lock, &lock.m_readers_waiting) == 1; }));
        } else {
          EXPECT_TRUE(eventually([&] { return r2.in.load(); })) << "a reader after the share waited";
          w2 = std::make_unique<Holder>(&lock, 1, 0);
          EXPECT_TRUE(eventually([&] { return under_lock(&lock, &lock.m_intent) == 1; }));
          r2.leave = true;
        }
        r1.leave = d1.leave = true;
        EXPECT_TRUE(eventually([&] { return r1.out && d1.out; }));
        usleep(20000);
        EXPECT_FALSE(w2->in.load()) << "a writer went in beside the commit";
        EXPECT_EQ(vlock_release(&lock, w1), 0);
        EXPECT_TRUE(eventually([&] { return w2->in.load(); }));
        if (pending) {
          usleep(20000);
          EXPECT_FALSE(r2.in.load()) << "a reader went before the announced writer";
        }
        w2->leave = true;
        w2->release_and_join();
      }
      EXPECT_EQ(vlock_held_count(&lock), 0);
      EXPECT_EQ(lock.m_passed, 0);
      EXPECT_EQ(lock.m_committing, 0);
      vlock_destroy(&lock);
    }
  }
}

// A commit that fails after sharing takes its hold back: vlock_upgrade
// raises the slot to WRITE, which keeps new readers out at once, and
// returns once the readers that came in have left; a bounded upgrade that
// finds them staying gives the slot back as it was. Read handles and a
// write hold that was not shared are not raised.
TEST(VolumeLock, AFailedSharedCommitTakesItsHoldBack) {
  SyClockSpeedScope fast(100);
  C_VOLUME_LOCK lock;
  vlock_init(&lock, 0);
  char msg[SY_MSG_SIZE];
  int32_t w = 0, r1 = 0, r2 = 0, up = -7;
  ASSERT_EQ(vlock_acquire(&lock, msg, 1, 0, &w), 0);
  vlock_share_commit(&lock, w);
  ASSERT_EQ(vlock_acquire(&lock, msg, 0, 0, &r1), 0);
  ASSERT_EQ(vlock_upgrade_within(&lock, w, &up, 1000), -10);
  EXPECT_EQ(up, -7);
  ASSERT_EQ(vlock_acquire(&lock, msg, 0, 0, &r2), 0) << "the slot stayed raised after the bounded upgrade";
  vlock_release(&lock, r2);
  vlock_upgrade(&lock, r1, &up);  // a read handle is not raised
  EXPECT_EQ(up, -7);
  std::atomic<bool> done{false};
  std::thread t([&] {
    vlock_upgrade(&lock, w, &up);
    done = true;
  });
  // Raised once a request that would go beside the shared slot is refused.
  EXPECT_TRUE(eventually([&] {
    int32_t probe = 0;
    if (vlock_acquire(&lock, msg, 0, 1, &probe) == -1) return true;
    vlock_release(&lock, probe);
    return false;
  }));
  usleep(20000);
  EXPECT_FALSE(done.load());
  vlock_release(&lock, r1);
  t.join();
  EXPECT_EQ(up, VLOCK_HANDLE(0, 1, 0));
  EXPECT_EQ(vlock_acquire(&lock, msg, 0, 1, &r2), -1);
  EXPECT_EQ(vlock_release(&lock, up), 0);
  // A write hold that was not shared stays as it is.
  ASSERT_EQ(vlock_acquire(&lock, msg, 1, 0, &w), 0);
  up = -7;
  vlock_upgrade(&lock, w, &up);
  EXPECT_EQ(up, -7);
  vlock_release(&lock, w);
  vlock_destroy(&lock);
}

// A pending writer holds back only the requests its mode excludes:
// DIRTY_READ goes beside a held DIRTY_WRITE although another DIRTY_WRITE
// waits, but not past a waiting WRITE. The answers are taken with a limit of
// 0, so that a request that would wait fails at once.
TEST(VolumeLock, DirtyReadsPassAPendingDirtyWriter) {
  struct Case {
    int held, pending;  // modes
    int requested;
    int granted;
  } cases[] = {
      {VLOCK_DIRTY_WRITE, VLOCK_DIRTY_WRITE, VLOCK_DIRTY_READ, 1},
      {VLOCK_DIRTY_WRITE, VLOCK_DIRTY_WRITE, VLOCK_READ, 0},
      {VLOCK_READ, VLOCK_DIRTY_WRITE, VLOCK_DIRTY_READ, 1},
      {VLOCK_READ, VLOCK_DIRTY_WRITE, VLOCK_READ, 0},
      {VLOCK_DIRTY_READ, VLOCK_WRITE, VLOCK_DIRTY_READ, 0},
      {VLOCK_DIRTY_READ, VLOCK_WRITE, VLOCK_READ, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kModeNames[c.requested]) + " with " + kModeNames[c.held] + " held, " +
                 kModeNames[c.pending] + " pending");
    C_VOLUME_LOCK lock;
    vlock_init(&lock, -1);
    char msg[SY_MSG_SIZE] = "";
    int w, d;
    int32_t held = 0, h = 0;
    mode_flags(c.held, &w, &d);
    ASSERT_EQ(vlock_acquire(&lock, msg, w, d, &held), 0);
    mode_flags(c.pending, &w, &d);
    Holder pending(&lock, w, d);
    ASSERT_TRUE(eventually([&] { return under_lock(&lock, &lock.m_intent) == 1; }));
    sy_spin_lock_lock(&lock.m_slot_lock);
    lock.m_wait_limit = 0;
    sy_spin_lock_unlock(&lock.m_slot_lock);
    mode_flags(c.requested, &w, &d);
    int rc = vlock_acquire(&lock, msg, w, d, &h);
    EXPECT_EQ(rc, c.granted ? 0 : -1) << msg;
    // The pending writer waits on, without limit.
    sy_spin_lock_lock(&lock.m_slot_lock);
    lock.m_wait_limit = -1;
    sy_spin_lock_unlock(&lock.m_slot_lock);
    if (rc == 0) vlock_release(&lock, h);
    vlock_release(&lock, held);
    pending.release_and_join();
    EXPECT_EQ(vlock_held_count(&lock), 0);
    vlock_destroy(&lock);
  }
}

TEST(VolumeLock, UpgradeWaitsForDirtyReadersToLeave) {
  SyClockSpeedScope fast(100);
  C_VOLUME_LOCK lock;
  vlock_init(&lock, 5000000);
  char msg[SY_MSG_SIZE];
  int32_t dw = 0, dr1 = 0, dr2 = 0, up = -7;
  ASSERT_EQ(vlock_acquire(&lock, msg, 1, 1, &dw), 0);
  ASSERT_EQ(vlock_acquire(&lock, msg, 0, 1, &dr1), 0);  // DIRTY_READ beside DIRTY_WRITE
  ASSERT_EQ(vlock_acquire(&lock, msg, 0, 1, &dr2), 0);
  int32_t rd = 0;
  ASSERT_EQ(vlock_acquire(&lock, msg, 0, 0, &rd), -1);  // READ is not granted
  std::atomic<bool> done{false};
  std::thread t([&] {
    vlock_upgrade(&lock, dw, &up);
    done = true;
  });
  // The upgrade raises the slot first, then waits.
  auto slot0 = [&] {
    sy_spin_lock_lock(&lock.m_slot_lock);
    int m = lock.m_slots[0];
    sy_spin_lock_unlock(&lock.m_slot_lock);
    return m;
  };
  for (int i = 0; i < 10000 && slot0() != VLOCK_WRITE; i++) sy_sleep_ms(10);
  EXPECT_EQ(slot0(), VLOCK_WRITE);
  sy_sleep_ms(500);
  EXPECT_FALSE(done.load());
  int32_t dr3 = 0;
  EXPECT_EQ(vlock_acquire(&lock, msg, 0, 1, &dr3), -1);  // no new reader once raised
  vlock_release(&lock, dr1);
  sy_sleep_ms(500);
  EXPECT_FALSE(done.load());
  vlock_release(&lock, dr2);
  t.join();
  EXPECT_EQ(up, VLOCK_HANDLE(0, 1, 0));
  // A handle in another mode changes nothing.
  int32_t same = -7;
  vlock_upgrade(&lock, dr1, &same);
  EXPECT_EQ(same, -7);
  vlock_destroy(&lock);
}

// ---- many threads ---------------------------------------------------------

// Threads taking each lock shared and exclusive at random never see an
// exclusive holder beside another holder, and every request is granted.
TEST_F(Locks, HoldersExcludeEachOtherUnderContention) {
  SyClockSpeedScope fast(1000);
  C_LOCK_SET set;
  C_WAIT_LOCK rw;
  C_VOLUME_LOCK vol;
  lockset_init(&set);
  rwlock_init(&rw);
  vlock_init(&vol, -1);
  struct Watch {
    std::atomic<int> readers{0}, writers{0}, bad{0}, grants{0};
    void enter(bool excl) {
      if (excl) {
        if (writers.fetch_add(1) != 0 || readers.load() != 0) bad++;
      } else {
        readers.fetch_add(1);
        if (writers.load() != 0) bad++;
      }
      grants++;
    }
    void leave(bool excl) {
      if (excl)
        writers.fetch_sub(1);
      else
        readers.fetch_sub(1);
    }
  } w_set, w_rw, w_vol;
  const int kThreads = 8, kRounds = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      char msg[SY_MSG_SIZE];
      WspTempSession s(msg);
      ASSERT_EQ(s.status(), 0) << msg;
      std::mt19937 rng(t);
      for (int i = 0; i < kRounds; i++) {
        bool excl = rng() % 4 == 0;
        switch (i % 3) {
          case 0:
            ASSERT_EQ(lockset_acquire(&set, s.handle(), excl, LOCKSET_NO_LIMIT), 0);
            w_set.enter(excl);
            sy_sleep_us(rng() % 200);
            w_set.leave(excl);
            lockset_release(&set, s.handle());
            break;
          case 1:
            ASSERT_EQ(rwlock_acquire(&rw, msg, excl), 0) << msg;
            w_rw.enter(excl);
            sy_sleep_us(rng() % 200);
            w_rw.leave(excl);
            rwlock_release(&rw);
            break;
          case 2: {
            // READ and WRITE exclude each other like shared and exclusive.
            int32_t h = 0;
            ASSERT_EQ(vlock_acquire(&vol, msg, excl, 0, &h), 0) << msg;
            w_vol.enter(excl);
            sy_sleep_us(rng() % 200);
            w_vol.leave(excl);
            vlock_release(&vol, h);
            break;
          }
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (Watch* w : {&w_set, &w_rw, &w_vol}) {
    EXPECT_EQ(w->bad.load(), 0);
    EXPECT_EQ(w->grants.load(), kThreads * kRounds / 3);
  }
  EXPECT_EQ(vlock_held_count(&vol), 0);
  EXPECT_EQ(vol.m_intent, 0);
  EXPECT_EQ(rw.m_count, 0);
  for (int i = 0; i < LOCKSET_SLOTS; i++) EXPECT_EQ(set.m_holders[i], 0);
  lockset_destroy(&set);
  rwlock_destroy(&rw);
  vlock_destroy(&vol);
}

}  // namespace
