// The batch build's parts: the work dispenser that hands consecutive
// numbers to parallel tasks, the build context the master and its tasks
// share, and the steps each side runs at a rendezvous.
//
// Rendezvous, one per phase (the field number, the fill, the store, the
// last one): the master waits for every task to announce itself, runs its
// step before the phase, lets the tasks go and, once the last has
// arrived back, runs its step after the phase. With an accelerator module
// the tasks run on its threads and meet the master at a task barrier
// (sys/sy-sync.h); without one the single task's step runs on the caller's
// thread between the master's two steps, which is the order the barrier
// gives. Either way a phase's work is split only by the dispenser, so the
// inverted files do not depend on the task count: the store phase puts
// every key's posts in rowid order whatever order the tasks posted them in.
//
// Shared state: the master writes the context only while the tasks wait at
// a rendezvous, except the status, which a failing task sets (first
// failure wins). Each task has its own session, message buffer and record
// image.
#ifndef SRC_TS_TS_TINS2_H
#define SRC_TS_TS_TINS2_H

#include <stdint.h>

#include <atomic>

#include "src-ts/ts-bop.h"
#include "src-ts/ts-fpst-bulk.h"
#include "src-ts/ts-mod-accel.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-trec0.h"
#include "sys/sy-msg.h"
#include "sys/sy-sync.h"

// ---- work dispenser ----------------------------------------------------------

struct C_WORK_DISPENSER {
  int32_t next;
  int32_t limit;
  T_SPIN_LOCK lock;
};

void disp_init(C_WORK_DISPENSER* d);
void disp_finalize(C_WORK_DISPENSER* d);
// next = 0, limit = n.
void disp_reset(C_WORK_DISPENSER* d, int32_t n);
// The next number below the limit, or -1.
int32_t disp_take(C_WORK_DISPENSER* d);
// Every later take gives -1.
void disp_stop(C_WORK_DISPENSER* d);
int32_t disp_limit(C_WORK_DISPENSER* d);

// ---- build context -------------------------------------------------------------

enum { TINS_MEET_FIELD = 0, TINS_MEET_FILL = 1, TINS_MEET_STORE = 2, TINS_MEET_LAST = 3 };

struct T_BUILD_TASK {
  int session;  // -1 until made
  char msg[SY_MSG_SIZE];
  int failed;
};

struct T_BUILD {
  C_STORAGE_FILE* table;
  int master_session;
  C_WORK_DISPENSER dispenser;
  char* master_msg;
  SYSTEMTIME build_start, field_start, last_progress;
  int32_t records;
  std::atomic<int32_t> field;  // -1: the tasks finish
  std::atomic<int> status;     // 0, or the first failure
  char master_tag[32];
  C_TASK_BARRIER barrier;
  int task_count;
  bool threaded;     // tasks on accelerator threads; else one on the caller's
  bool progress;     // INFO lines on and TRACE_INTERVAL_INDEXING above 0
  T_BUILD_TASK* tasks;
  // The current field's state, the master's.
  bool fill_begun, store_begun;
  int32_t key_count;
  bool task_msg_copied;      // a failing task's text is in master_msg
  int master_failed;        // the failure remembered from a master step
  char master_fail[SY_MSG_SIZE];
  T_FPST_TEXT_WRITER text_sink;  // write-backs of the bulk caches
  T_FPST_ROWID_SINK rowid_sink;
  const T_CPOST_SINK* sink;       // the one of the current field
};

// The master's steps around a phase of the current field.
void tins_master_before(T_BUILD* b, int meet);
void tins_master_after(T_BUILD* b, int meet);
// A task's share of a phase; TINS_MEET_LAST gives its session back.
void tins_task_step(T_BUILD* b, int task, int meet);
// A task's session and buffer; the task fails the build when it cannot
// have them.
void tins_task_start(T_BUILD* b, int task);
// The body an accelerator thread runs (argument: the build).
void tins_task_body(int task, void* argument);

// The time text of a progress line: "<since field start> [<since build
// start>]".
void tins_time_text(const T_BUILD* b, char* out, size_t size);
// The volume's disk use ("" when it cannot be had).
void tins_disk_text(const T_BUILD* b, int session, char* out, size_t size);

// The parallel build of the listed fields (all indexed, marks 0) through
// the accelerator adapter (null: the task on the caller's thread). The
// marks are set only when every field was built.
int tins_build_fields(int session, C_STORAGE_FILE* table, const int32_t* fields, int count, C_ACCEL_MODULE* accel);

#endif
