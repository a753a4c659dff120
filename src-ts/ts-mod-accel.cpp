// The accelerator adapter.
#include "src-ts/ts-mod-accel.h"

#include <string.h>

#include "src-ts/ts-mod-accel-plan.h"

#include "src-ts/ts-conf.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-mod.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-visibility.h"
#include "sys/sy-dl.h"
#include "sys/sy-msg.h"

namespace {

// Loads one accelerator build on first need and hands jobs to its threads. mod_accel_run and
// mod_accel_thread_count look at thread_count first and enter mod_accel_load only while it is 0;
// the loader tries builds under the adapter's lock and binds their entry points. Its release store
// of thread_count comes last, so a reader whose acquire load sees a nonzero count also sees the
// bound entry pointers. mod_accel_init has to run before anything else here.
struct T_BUILD {
  const char* file;
  int threads;
};
// Largest first: the selection walks down from what the configuration
// allows.
const T_BUILD kBuilds[] = {
    {"vrx014.mod", 8}, {"vrx019.mod", 6}, {"vrx013.mod", 4}, {"vrx012.mod", 2}, {"vrx011.mod", 1}};

}  // namespace

void mod_accel_init(C_ACCEL_MODULE* a, const char* data_location) {
  a->data_location = data_location;
  a->thread_count.store(0, std::memory_order_relaxed);
  a->library = nullptr;
  a->accel_initialize = nullptr;
  a->accel_finalize = nullptr;
  a->accel_use_turbo_engine = nullptr;
  a->accel_get_thread_count = nullptr;
  a->accel_get_thread_info = nullptr;
}

void mod_accel_free(C_ACCEL_MODULE* a) {
  std::lock_guard<std::mutex> hold(a->lock);
  if (a->library) {
    a->accel_finalize();
    sy_dl_close(a->library);
    a->library = nullptr;
  }
  a->thread_count.store(0, std::memory_order_relaxed);
}

int mod_accel_try_load(char* msg, C_ACCEL_MODULE* a, const char* file) {
  if (!ts_conf()->create_accelerator_threads) return sy_msg(msg, "accelerators disabled.");
  void* lib;
  int r = mod_open_library(a->data_location, file, &lib);
  if (r == MOD_NOT_INSTALLED) {
    sy_msg(msg, "accelerator module not installed.");
    return 1;
  }
  if (r == MOD_CORRUPTED) return sy_msg(msg, "accelerator module corrupted.");
  const T_MOD_ENTRY entries[] = {
      {"accel_initialize", (void**)&a->accel_initialize, true},
      {"accel_finalize", (void**)&a->accel_finalize, true},
      {"accel_use_turbo_engine", (void**)&a->accel_use_turbo_engine, true},
      {"accel_get_thread_count", (void**)&a->accel_get_thread_count, true},
      {"accel_get_thread_info", (void**)&a->accel_get_thread_info, true},
  };
  // A result of 0 or more counts as a failed bind. The 5 must follow the length of entries when
  // one is added or removed.
  if (mod_bind_entries(lib, entries, 5) >= 0) {
    sy_dl_close(lib);
    return sy_msg(msg, "accelerator module not properly installed.");
  }
  r = a->accel_initialize(msg);
  if (r < 0) {
    sy_dl_close(lib);
    return r;
  }
  // Set only after accel_initialize succeeded, because mod_accel_free takes a non-null library as
  // the sign that accel_finalize is due.
  a->library = lib;
  return 0;
}

// With a setting of 5, the builds of 8 and 6 threads are passed over and the one of 4 is tried
// first, then 2, then 1. A setting of 0 or less fits no build and ends as not installed.
int mod_accel_load(char* msg, C_ACCEL_MODULE* a) {
  int n = ts_conf()->no_of_parallel_task;
  if (n > 8) n = 8;
  std::lock_guard<std::mutex> hold(a->lock);
  // Another thread may have finished the load while this one waited for the lock; a second load
  // would overwrite the bound entries.
  if (a->library) return 0;
  int loaded = -1;
  for (const T_BUILD& b : kBuilds) {
    if (b.threads > n) continue;
    int r = mod_accel_try_load(msg, a, b.file);
    // Only a missing file lets the walk go on; a corrupted or failing build ends it, even if a
    // smaller one is present.
    if (r < 0) return r;
    if (r == 0) {
      loaded = b.threads;
      break;
    }
  }
  if (loaded < 0) return sy_msg(msg, "accelerator module not installed.");
  // Each worker's stack is registered as A0, A1 and so on before the count is published.
  for (int i = 0; i < loaded; i++) {
    int pid = 0, state = 0, jobs = 0, stack_size = 0;
    unsigned long stack_base = 0;
    a->accel_get_thread_info(i, &pid, &state, &jobs, &stack_base, &stack_size);
    char tag[16];
    snprintf(tag, sizeof tag, "A%d", i);
    thread_ctx_register(tag, (void*)stack_base, (size_t)stack_size);
  }
  write_file_log_line_tagged(LOG_INFO, "%d accelerator%s created.\n", loaded,
                             loaded > 1 ? "s" : "");
  a->thread_count.store(loaded, std::memory_order_release);
  return 0;
}

int mod_accel_run(char* msg, C_ACCEL_MODULE* a, T_ACCEL_JOB job, void* argument) {
  if (a->thread_count.load(std::memory_order_acquire) == 0 && mod_accel_load(msg, a) < 0)
    return -1;
  std::lock_guard<std::mutex> hold(a->run_lock);
  return a->accel_use_turbo_engine(msg, job, argument);
}

int mod_accel_thread_count(char* msg, C_ACCEL_MODULE* a, int* count) {
  if (a->thread_count.load(std::memory_order_acquire) == 0) {
    int r = mod_accel_load(msg, a);
    if (r < 0) return r;
  }
  *count = a->thread_count.load(std::memory_order_acquire);
  return 0;
}

int mod_accel_plan(char* msg, C_ACCEL_MODULE* accel, int* count, bool* threaded) {
  *count = 1;
  *threaded = false;
  if (accel == nullptr) return 0;
  int n = 0;
  if (mod_accel_thread_count(msg, accel, &n) == 0 && n > 0) {
    *count = n;
    *threaded = true;
    return 0;
  }
  // The two harmless cases are told apart by their text alone, so these strings must match those
  // in mod_accel_try_load and mod_accel_load exactly. Another failure, such as a corrupted module,
  // keeps its msg and returns -1.
  if (strcmp(msg, "accelerator module not installed.") == 0 || strcmp(msg, "accelerators disabled.") == 0) {
    msg[0] = '\0';
    return 0;
  }
  return -1;
}

// Unlike mod_accel_thread_count this never triggers a load: it gives 0 until a build is in, or
// when there is no module table.
TS_EXPORT void ts_mod_acc_get_thread_count(int* count) {
  C_MODULE_TABLE* t = mod_table();
  if (count) *count = t ? t->accel.thread_count.load(std::memory_order_acquire) : 0;
}

TS_EXPORT void ts_mod_acc_get_thread_info(int index, int* process_id, int* state, int* job_count,
                                          unsigned long* stack_base, int* stack_size) {
  C_MODULE_TABLE* t = mod_table();
  // On a bad argument or index the outputs are left as the caller set them.
  if (!t || !process_id || !state || !job_count || !stack_base || !stack_size) return;
  int n = t->accel.thread_count.load(std::memory_order_acquire);
  // The module does not check the index; a caller's slip must not reach it.
  if (index < 0 || index >= n) return;
  t->accel.accel_get_thread_info(index, process_id, state, job_count, stack_base, stack_size);
}
