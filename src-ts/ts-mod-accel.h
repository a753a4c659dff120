// The accelerator adapter: the worker threads of the accelerator module,
// through which the record layer runs one piece of work per thread.
//
// Builds of the module differ only in their thread count; the largest that
// NO_OF_ACCELERATORS allows is tried first and each missing file falls
// through to the next smaller build. Once a build is loaded it stays, with
// its threads and count, until the module table goes.
#ifndef SRC_TS_TS_MOD_ACCEL_H
#define SRC_TS_TS_MOD_ACCEL_H

#include <atomic>
#include <mutex>

// What every accelerator thread runs once per job.
typedef void (*T_ACCEL_JOB)(int thread_index, void* argument);

typedef int (*T_ACCEL_INITIALIZE)(char* msg);
typedef int (*T_ACCEL_FINALIZE)(void);
typedef int (*T_ACCEL_USE_TURBO)(char* msg, T_ACCEL_JOB job, void* argument);
typedef int (*T_ACCEL_THREAD_COUNT)(int* count);
typedef void (*T_ACCEL_THREAD_INFO)(int index, int* process_id, int* state, int* job_count,
                                    unsigned long* stack_base, int* stack_size);

struct C_ACCEL_MODULE {
  const char* data_location;
  std::atomic<int> thread_count;  // of the loaded build; 0 while none is
  void* library;
  T_ACCEL_INITIALIZE accel_initialize;
  T_ACCEL_FINALIZE accel_finalize;
  T_ACCEL_USE_TURBO accel_use_turbo_engine;
  T_ACCEL_THREAD_COUNT accel_get_thread_count;
  T_ACCEL_THREAD_INFO accel_get_thread_info;
  std::mutex lock;  // held across the loader and accel_initialize
  // Held across a job's start: the module takes one job and argument at a
  // time, and two starts at once would tear them.
  std::mutex run_lock;
};

void mod_accel_init(C_ACCEL_MODULE* a, const char* data_location);
// accel_finalize when a build is loaded, then the library goes.
void mod_accel_free(C_ACCEL_MODULE* a);
// One build: 0 loaded, 1 not installed (try the next), negative failure.
// Runs under the adapter's lock.
int mod_accel_try_load(char* msg, C_ACCEL_MODULE* a, const char* file);
// Picks and loads a build (the largest the configuration allows): 0 or -1.
int mod_accel_load(char* msg, C_ACCEL_MODULE* a);
// Loads when needed, then hands the job to every thread; starts made at
// once go one after the other.
int mod_accel_run(char* msg, C_ACCEL_MODULE* a, T_ACCEL_JOB job, void* argument);
// Loads when needed; the loaded build's thread count.
int mod_accel_thread_count(char* msg, C_ACCEL_MODULE* a, int* count);

#endif
