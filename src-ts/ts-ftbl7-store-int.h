// The storing job that the walking thread and the workers of document
// storing share, and the worker's own state (ts-ftbl7-store.h).
//
// Under the job's mutex: the slot (full flag and the three names), the
// closed flag (no more files), the abandoned flag (workers that have not
// started yet must leave at once), the started, ready, failed-to-start and
// finished counts, the reference count and the saved worker message. The
// common result, the largest rowid and the stored count seen by the walk
// are atomics: any thread reads them without the mutex.
#ifndef SRC_TS_TS_FTBL7_STORE_INT_H
#define SRC_TS_TS_FTBL7_STORE_INT_H

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "src-ts/ts-bop.h"
#include "src-ts/ts-ftbl7-store.h"
#include "sys/sy-msg.h"

#define STORING_PATH_SIZE 4096

struct C_STORING_JOB {
  int session;  // the caller's
  C_STORAGE_FILE* table;
  C_RECORD_IMAGE* caller_img;
  T_STORING_ARGS args;
  int32_t first_rowid;
  SYSTEMTIME start;
  int worker_count;
  bool threaded;
  bool progress;  // INFO lines on and TRACE_INTERVAL_STORING above 0
  char master_tag[32];
  int master_link;  // the caller's task id, so that an abort reaches the workers

  std::mutex lock;
  std::condition_variable changed;  // any of the counts or the slot
  bool slot_full = false;
  char path[STORING_PATH_SIZE];
  size_t root_length = 0;  // the directory and its separator
  const char* name = nullptr;  // inside path
  bool closed = false;
  bool abandoned = false;
  int started = 0, ready = 0, start_failed = 0, finished = 0;
  int refs = 0;
  char worker_msg[SY_MSG_SIZE];
  bool worker_msg_failure = false;

  int32_t stored_count = 0;  // the record store's, under the CLOB lock
  std::atomic<int32_t> stored_seen{0};
  std::atomic<int32_t> largest_rowid{-1};
  std::atomic<int> common{0};  // 0, the first failure, or 1 at the limit
};

struct T_STORING_WORKER {
  C_STORING_JOB* job;
  int index;
  char msg[SY_MSG_SIZE];
  int session = -1;
  C_RECORD_IMAGE img;
  bool img_ready = false;
  void* parser = nullptr;
  int own = 0;  // this worker's result
  char* path = nullptr;
  char* rel = nullptr;
  char* name = nullptr;
  size_t sizes[3] = {0, 0, 0};
  const char** values = nullptr;  // one per bound field
  int32_t* lengths = nullptr;
  char** marc_tags = nullptr;  // MARC: the start texts ended by a null
};

// The common result: a failure replaces 0 or the limit, the limit only 0.
void storing_set_common(C_STORING_JOB* job, int code);

// A worker's set-up (session, image, parser); 0 or its failure.
int storing_worker_start(T_STORING_WORKER* w, C_STORING_JOB* job, int index);
// Stores one file (the worker's copied names).
void storing_worker_file(T_STORING_WORKER* w);
// Frees what the set-up made.
void storing_worker_end(T_STORING_WORKER* w);
// The body an accelerator thread runs (argument: the job).
void storing_worker_body(int index, void* argument);
// Drops one reference; the last frees the job.
void storing_job_release(C_STORING_JOB* job);
// Copies the slot's names into the worker's buffers (under the job's
// mutex); -1 with the worker's message when memory is short.
int storing_worker_copy(T_STORING_WORKER* w);

#endif
