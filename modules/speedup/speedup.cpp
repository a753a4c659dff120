// The accelerator module: ACCEL_THREADS worker threads that run one job of
// the kernel's on all of them at once, each with its own worker index.
//
// Invariants:
// - One context per process, from accel_initialize to accel_finalize.
// - A job is one round (modules/speedup/accel-round.h): it runs from
//   accel_use_turbo_engine until every worker's callback has returned, and
//   only then can the next start; each worker runs each job exactly once.
// - The start-up and end counts of the context are read and written under
//   its lock; the job is stored before its round opens and read after.
// - Workers sleep between jobs; nothing polls.
// - The kernel tags its log lines by stack range, so a worker reports its
//   own stack as its work block.
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "modules/speedup/accel-round.h"
#include "src-ts/ts-mod-accel.h"
#include "sys/sy-msg.h"
#include "sys/sy-thread.h"

#define ACCEL_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

// The stack of every worker thread.
const size_t kStackSize = 2097152;
// How long a job start waits for the previous job: 101 waits of 100 ms.
const auto kBusyWait = std::chrono::milliseconds(10100);

enum { kIdle = 0, kRunning = 1, kEnded = 2 };

// Set by the worker when it starts, except its state and job count, which
// it keeps up to date for the kernel's status queries.
struct T_WORKER {
  int slot;
  int process_id;
  std::atomic<int> state;
  std::atomic<int> jobs;
  unsigned long stack_base;
  int stack_size;
};

struct C_ACCEL_CONTEXT {
  C_THREAD_TABLE threads;
  T_WORKER workers[ACCEL_THREADS];
  T_ACCEL_JOB job;
  void* argument;
  C_ACCEL_ROUND round;
  std::mutex lock;
  std::condition_variable changed;  // a worker started or ended
  int started;                      // workers that have recorded themselves
  int ended;                        // workers whose threads have left
};

C_ACCEL_CONTEXT* g_ctx = nullptr;

void run_worker(C_ACCEL_CONTEXT* c, int index) {
  T_WORKER* w = &c->workers[index];
  uint32_t seen = 0;
  while (accel_round_take(&c->round, &seen)) {
    w->state.store(kRunning, std::memory_order_relaxed);
    c->job(index, c->argument);
    // The job is counted before the worker shows idle, and the release
    // pairs with the status query's acquire: a query that sees the worker
    // idle after a job sees that job in its count.
    w->jobs.fetch_add(1, std::memory_order_relaxed);
    w->state.store(kIdle, std::memory_order_release);
    accel_round_finish(&c->round);
  }
  w->state.store(kEnded, std::memory_order_relaxed);
  std::lock_guard<std::mutex> hold(c->lock);
  c->ended++;
  c->changed.notify_all();
}

void worker_main(void* arg) {
  const int32_t* words = (const int32_t*)arg;
  int slot = words[0];
  int index_plus_one = 0;
  C_ACCEL_CONTEXT* c = g_ctx;
  sy_thread_get_args(&c->threads, slot, &slot, &index_plus_one, nullptr);
  int index = index_plus_one - 1;
  // An interrupt at the console is the host's to handle, on its own
  // threads; blocking it here leaves the process's handling as it is.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
  void* base = nullptr;
  size_t size = 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
  }
  {
    std::lock_guard<std::mutex> hold(c->lock);
    T_WORKER* w = &c->workers[index];
    w->process_id = (int)getpid();
    w->state.store(kIdle, std::memory_order_relaxed);
    w->jobs.store(0, std::memory_order_relaxed);
    w->stack_base = (unsigned long)base;
    w->stack_size = (int)size;
    c->started++;
    c->changed.notify_all();
  }
  run_worker(c, index);
  sy_thread_exit(&c->threads, slot, 0);
}

// Ends the workers that have started and waits for their threads; the
// context stays for the caller to free.
void stop_workers(C_ACCEL_CONTEXT* c, int count) {
  accel_round_end(&c->round);
  {
    std::unique_lock<std::mutex> hold(c->lock);
    c->changed.wait(hold, [&] { return c->ended == count; });
  }
  for (int i = 0; i < count; i++) sy_thread_join(&c->threads, c->workers[i].slot);
  sy_thread_table_finalize(&c->threads);
}

}  // namespace

ACCEL_ENTRY int accel_initialize(char* msg) {
  if (g_ctx) return sy_msg(msg, "accelerator already initialized.");
  C_ACCEL_CONTEXT* c = new (std::nothrow) C_ACCEL_CONTEXT();
  if (!c) return sy_msg(msg, "cannot allocate %d byte.", (int)sizeof(C_ACCEL_CONTEXT));
  if (sy_thread_table_init(msg, &c->threads) < 0) {
    delete c;
    return -1;
  }
  accel_round_init(&c->round, ACCEL_THREADS);
  g_ctx = c;
  for (int i = 0; i < ACCEL_THREADS; i++) {
    // Worker index 0 cannot travel as an argument word (0 ends the list),
    // so the words carry index + 1.
    int slot = sy_thread_start_with_args(&c->threads, worker_main, nullptr, kStackSize, i + 1, 0);
    if (slot < 0) {
      std::unique_lock<std::mutex> hold(c->lock);
      c->changed.wait(hold, [&] { return c->started == i; });
      hold.unlock();
      stop_workers(c, i);
      g_ctx = nullptr;
      delete c;
      return sy_msg(msg, "cannot begin a thread (C5724).");
    }
    c->workers[i].slot = slot;
  }
  std::unique_lock<std::mutex> hold(c->lock);
  c->changed.wait(hold, [&] { return c->started == ACCEL_THREADS; });
  return 0;
}

ACCEL_ENTRY int accel_finalize(void) {
  C_ACCEL_CONTEXT* c = g_ctx;
  if (!c) return 0;
  stop_workers(c, ACCEL_THREADS);
  g_ctx = nullptr;
  delete c;
  return 0;
}

ACCEL_ENTRY int accel_use_turbo_engine(char* msg, T_ACCEL_JOB job, void* argument) {
  C_ACCEL_CONTEXT* c = g_ctx;
  if (!c) return sy_msg(msg, "accelerator not initialized.");
  if (!accel_round_wait_closed(&c->round, kBusyWait))
    return sy_msg(msg, "accelerator busy (%d,%d).", c->round.finished.load(), ACCEL_THREADS);
  // Stored only once the round before is closed: every worker has read
  // that round's job by then.
  c->job = job;
  c->argument = argument;
  accel_round_open(&c->round);
  return 0;
}

ACCEL_ENTRY int accel_get_thread_count(int* count) {
  if (count) *count = ACCEL_THREADS;
  return ACCEL_THREADS;
}

ACCEL_ENTRY void accel_get_thread_info(int index, int* process_id, int* state, int* jobs_out,
                                       unsigned long* block, int* block_size) {
  C_ACCEL_CONTEXT* c = g_ctx;
  if (!c || index < 0 || index >= ACCEL_THREADS) return;
  std::lock_guard<std::mutex> hold(c->lock);
  const T_WORKER* w = &c->workers[index];
  if (process_id) *process_id = w->process_id;
  // The state first: see run_worker.
  int now = w->state.load(std::memory_order_acquire);
  if (state) *state = now;
  if (jobs_out) *jobs_out = w->jobs.load(std::memory_order_relaxed);
  if (block) *block = w->stack_base;
  if (block_size) *block_size = w->stack_size;
}

ACCEL_ENTRY const char* accel_get_build_time(void) {
  static char text[48];
  static std::once_flag once;
  std::call_once(once, [] {
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* date = __DATE__;  // "Mmm dd yyyy"
    char name[4] = {date[0], date[1], date[2], 0};
    const char* at = strstr(kMonths, name);
    int month = at ? (int)(at - kMonths) / 3 + 1 : 0;
    snprintf(text, sizeof text, "%.4s-%02d-%02d %s", date + 7, month, atoi(date + 4), __TIME__);
  });
  return text;
}
