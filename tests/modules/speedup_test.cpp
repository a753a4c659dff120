// The accelerator module loaded through the kernel's adapter: jobs on the
// worker threads, the wait for a running job, the workers' reports, their
// log tags, and many rounds of 8 workers without one passing a job twice.
#include <pthread.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "src-ts/ts-log.h"
#include "src-ts/ts-mod-accel.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-mod_fixture.h"

namespace {

// A one-shot gate that jobs wait at until the test opens it.
struct Latch {
  std::mutex lock;
  std::condition_variable opened_cv;
  bool opened = false;
  void open() {
    std::lock_guard<std::mutex> hold(lock);
    opened = true;
    opened_cv.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> hold(lock);
    opened_cv.wait(hold, [&] { return opened; });
  }
};

// The adapter over a data location holding the product's builds.
class Accelerator {
 public:
  explicit Accelerator(int threads) : conf_(threads, true) {
    for (const char* f : {"vrx011.mod", "vrx012.mod", "vrx013.mod", "vrx019.mod", "vrx014.mod"})
      dir_.install_product(f);
    mod_accel_init(&a_, dir_.path());
  }
  ~Accelerator() { mod_accel_free(&a_); }
  C_ACCEL_MODULE* get() { return &a_; }
  int threads() {
    char msg[SY_MSG_SIZE] = "";
    int n = -1;
    EXPECT_EQ(mod_accel_thread_count(msg, &a_, &n), 0) << msg;
    return n;
  }
  int run(T_ACCEL_JOB job, void* argument, char* msg) { return mod_accel_run(msg, &a_, job, argument); }
  // Starts an empty job: it starts only once the one before has finished,
  // so afterwards every worker's report of that job is in.
  void settle() {
    char msg[SY_MSG_SIZE] = "";
    ASSERT_EQ(run([](int, void*) {}, nullptr, msg), 0) << msg;
  }
  void info(int index, int* state, int* jobs) {
    int pid = 0, size = 0;
    unsigned long base = 0;
    a_.accel_get_thread_info(index, &pid, state, jobs, &base, &size);
  }

 private:
  AccelConf conf_;
  ModuleDir dir_;
  C_ACCEL_MODULE a_;
};

struct OneRun {
  Latch go;
  Latch ran;
  std::atomic<int> calls{0};
  std::atomic<int> index{-1};
  pthread_t thread{};
};

TEST(Speedup, OneWorkerRunsTheJobOnceOnItsOwnThreadAndTheStartDoesNotWait) {
  Accelerator acc(1);
  ASSERT_EQ(acc.threads(), 1);
  OneRun r;
  char msg[SY_MSG_SIZE] = "";
  ASSERT_EQ(acc.run(
                [](int index, void* arg) {
                  auto* r = static_cast<OneRun*>(arg);
                  r->index = index;
                  r->thread = pthread_self();
                  r->calls++;
                  r->go.wait();
                  r->ran.open();
                },
                &r, msg),
            0)
      << msg;
  // The start came back while the job still waits for the gate.
  r.go.open();
  r.ran.wait();
  acc.settle();
  EXPECT_EQ(r.calls.load(), 1);
  EXPECT_EQ(r.index.load(), 0);
  EXPECT_FALSE(pthread_equal(r.thread, pthread_self()));
}

TEST(Speedup, WorkersReportRunningDuringAJobAndIdleWithTheirCountAfter) {
  Accelerator acc(2);
  ASSERT_EQ(acc.threads(), 2);
  struct Held {
    Latch go;
    std::atomic<int> inside{0};
    Latch all_inside;
  } h;
  char msg[SY_MSG_SIZE] = "";
  ASSERT_EQ(acc.run(
                [](int, void* arg) {
                  auto* h = static_cast<Held*>(arg);
                  if (++h->inside == 2) h->all_inside.open();
                  h->go.wait();
                },
                &h, msg),
            0);
  h.all_inside.wait();
  for (int i = 0; i < 2; i++) {
    int state = -1, jobs = -1;
    acc.info(i, &state, &jobs);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(jobs, 0);
  }
  h.go.open();
  // Each worker turns idle, with the job counted, once its call returns.
  for (int i = 0; i < 2; i++) {
    int state = -1, jobs = -1;
    acc.info(i, &state, &jobs);
    for (int k = 0; k < 10000000 && state != 0; k++) {
      std::this_thread::yield();
      acc.info(i, &state, &jobs);
    }
    EXPECT_EQ(state, 0);
    EXPECT_EQ(jobs, 1);
  }
}

TEST(Speedup, AJobStartedDuringAnotherStartsWhenItFinishesOrFailsBusy) {
  Accelerator acc(1);
  ASSERT_EQ(acc.threads(), 1);
  OneRun first, second;
  auto job = [](int, void* arg) {
    auto* r = static_cast<OneRun*>(arg);
    r->calls++;
    r->go.wait();
    r->ran.open();
  };
  char msg[SY_MSG_SIZE] = "";
  ASSERT_EQ(acc.run(job, &first, msg), 0);
  // The second start waits for the first job and goes once it ends.
  int second_result = -2;
  std::thread starter([&] {
    char m[SY_MSG_SIZE] = "";
    second_result = acc.run(job, &second, m);
  });
  first.go.open();
  starter.join();
  EXPECT_EQ(second_result, 0);
  // The second job now holds the worker: a third start gives up after its
  // wait, naming the finished count and the worker count.
  EXPECT_EQ(acc.run(job, &first, msg), -1);
  EXPECT_STREQ(msg, "accelerator busy (0,1).");
  second.go.open();
  second.ran.wait();
  acc.settle();
  EXPECT_EQ(first.calls.load(), 1);
  EXPECT_EQ(second.calls.load(), 1);
}

TEST(Speedup, WorkersCarryTheirThreadTagsInTheKernelLog) {
  Accelerator acc(4);
  ASSERT_EQ(acc.threads(), 4);
  struct Tags {
    std::mutex lock;
    std::string seen[4];
  } t;
  char msg[SY_MSG_SIZE] = "";
  ASSERT_EQ(acc.run(
                [](int index, void* arg) {
                  auto* t = static_cast<Tags*>(arg);
                  std::lock_guard<std::mutex> hold(t->lock);
                  t->seen[index] = thread_ctx_tag();
                },
                &t, msg),
            0);
  acc.settle();
  // The tag may carry the thread's context number after a '/'.
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(t.seen[i].substr(0, t.seen[i].find('/')), "A" + std::to_string(i));
}

// Each job carries its number as its argument; a worker that ran a job
// twice, or ran into the next job early, sees its own count differ from it.
int g_calls[8];
std::atomic<int> g_mismatches{0};

TEST(Speedup, EightWorkersRunEachOfManyJobsExactlyOnce) {
  Accelerator acc(8);
  ASSERT_EQ(acc.threads(), 8);
  const int kRounds = 100000;
  auto job = [](int index, void* arg) {
    if (++g_calls[index] != (int)(intptr_t)arg) g_mismatches++;
  };
  char msg[SY_MSG_SIZE] = "";
  for (int k = 1; k <= kRounds; k++) ASSERT_EQ(acc.run(job, (void*)(intptr_t)k, msg), 0) << msg;
  acc.settle();
  EXPECT_EQ(g_mismatches.load(), 0);
  for (int i = 0; i < 8; i++) EXPECT_EQ(g_calls[i], kRounds) << "worker " << i;
}

// Two callers start jobs at the same time: each job runs once on every
// worker with its own argument, none is lost or handed the other's.
struct Starter {
  int owner;
  std::atomic<int> runs[2000];
  std::atomic<int> torn{0};
};

TEST(Speedup, JobsStartedAtOnceFromTwoThreadsNeverTear) {
  Accelerator acc(4);
  ASSERT_EQ(acc.threads(), 4);
  static Starter starters[2];
  struct Ticket {
    Starter* s;
    int k;
    int owner;
  };
  static Ticket tickets[2][2000];
  auto job_a = [](int, void* arg) {
    auto* t = static_cast<Ticket*>(arg);
    if (t->owner != 0) t->s->torn++;
    t->s->runs[t->k]++;
  };
  auto job_b = [](int, void* arg) {
    auto* t = static_cast<Ticket*>(arg);
    if (t->owner != 1) t->s->torn++;
    t->s->runs[t->k]++;
  };
  std::atomic<int> failures{0};
  std::thread threads[2];
  for (int who = 0; who < 2; who++) {
    starters[who].owner = who;
    threads[who] = std::thread([&, who] {
      char msg[SY_MSG_SIZE] = "";
      for (int k = 0; k < 2000; k++) {
        tickets[who][k] = {&starters[who], k, who};
        if (acc.run(who == 0 ? (T_ACCEL_JOB)job_a : (T_ACCEL_JOB)job_b, &tickets[who][k], msg) != 0) failures++;
      }
    });
  }
  for (auto& t : threads) t.join();
  acc.settle();
  EXPECT_EQ(failures.load(), 0);
  for (int who = 0; who < 2; who++) {
    EXPECT_EQ(starters[who].torn.load(), 0) << who;
    int wrong = 0;
    for (int k = 0; k < 2000; k++)
      if (starters[who].runs[k].load() != 4) wrong++;
    EXPECT_EQ(wrong, 0) << who;
  }
}

TEST(Speedup, FinalizeWithNoJobEverStartedEndsTheWorkers) {
  AccelConf conf(8, true);
  ModuleDir dir;
  dir.install_product("vrx014.mod");
  C_ACCEL_MODULE a;
  mod_accel_init(&a, dir.path());
  char msg[SY_MSG_SIZE] = "";
  int n = 0;
  ASSERT_EQ(mod_accel_thread_count(msg, &a, &n), 0) << msg;
  EXPECT_EQ(n, 8);
  mod_accel_free(&a);
  EXPECT_EQ(a.thread_count.load(), 0);
}

}  // namespace
