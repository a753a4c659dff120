// A small accelerator build: ACCEL_THREADS worker threads that each run a
// job once when it is handed over, and report their state.
#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#define ACCEL_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

typedef void (*T_JOB)(int, void*);

// A changed serial, not a non-null job, tells a worker that there is work; lock guards job,
// argument, serial, jobs and stop.
struct Pool {
  std::mutex lock;
  std::condition_variable wake;
  std::vector<std::thread> threads;
  T_JOB job = nullptr;
  void* argument = nullptr;
  int serial = 0;
  int jobs[ACCEL_THREADS] = {};
  bool stop = false;
};

Pool* pool = nullptr;

void worker(int index) {
  int seen = 0;
  std::unique_lock<std::mutex> hold(pool->lock);
  for (;;) {
    // The condition is tested before sleeping, so a wake-up sent while this worker was busy is not
    // lost. If serial goes from 1 to 3 during a run, the worker runs just the latest job, once.
    pool->wake.wait(hold, [&] { return pool->stop || pool->serial != seen; });
    if (pool->stop) return;
    seen = pool->serial;
    T_JOB job = pool->job;
    void* arg = pool->argument;
    // Unlocked, so that the workers' jobs can overlap; job and arg are copies because the next
    // hand-over may replace the fields.
    hold.unlock();
    job(index, arg);
    hold.lock();
    pool->jobs[index]++;
  }
}

}  // namespace

ACCEL_ENTRY int accel_initialize(char* msg) {
  (void)msg;
  // Set before the threads start, since each worker locks it at once.
  pool = new Pool();
  for (int i = 0; i < ACCEL_THREADS; i++) pool->threads.emplace_back(worker, i);
  return 0;
}

ACCEL_ENTRY int accel_finalize(void) {
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    pool->stop = true;
  }
  pool->wake.notify_all();
  // A running job is finished first; the pool must outlive every worker's last use of lock.
  for (auto& t : pool->threads) t.join();
  delete pool;
  pool = nullptr;
  return 0;
}

// Returns without waiting for the workers, so argument must stay valid until their jobs end.
ACCEL_ENTRY int accel_use_turbo_engine(char* msg, T_JOB job, void* argument) {
  (void)msg;
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    pool->job = job;
    pool->argument = argument;
    pool->serial++;
  }
  pool->wake.notify_all();
  return 0;
}

ACCEL_ENTRY int accel_get_thread_count(int* count) {
  *count = ACCEL_THREADS;
  return ACCEL_THREADS;
}

ACCEL_ENTRY void accel_get_thread_info(int index, int* process_id, int* state, int* job_count,
                                       unsigned long* stack_base, int* stack_size) {
  std::lock_guard<std::mutex> hold(pool->lock);
  *process_id = (int)getpid();
  *state = 0;
  *job_count = pool->jobs[index];
  *stack_base = 0x1000UL * (unsigned long)(index + 1);
  *stack_size = 2097152;
}
