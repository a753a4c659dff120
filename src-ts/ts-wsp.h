// The kernel workspace and its sessions: the one global state record of the
// kernel and the session slots through which storage code finds the message
// buffer of the call in progress.
//
// Every kernel operation reaches its state through the current-workspace
// pointer (wsp_current()). The static instance is all zero at load; a second
// copy of the kernel code in the same process is handed the first one's
// workspace with ts_sys_set_workspace so that both share one state.
//
// Sessions: a session handle is generation << 16 | slot. Storage and posting
// operations take a session number instead of a message buffer and write
// their failure texts through session_message_buffer(session number).
//
// Invariants: a slot is free (state 2) or in use (state 1); the pool's in-use
// count equals the number of slots in state 1; a slot's generation changes
// only while it is taken, under the manager and pool locks, so lookups compare
// generations without a lock.
#ifndef SRC_TS_TS_WSP_H
#define SRC_TS_TS_WSP_H

#include <stdint.h>
#include <time.h>

#include <atomic>
#include <mutex>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-fork.h"
#include "src-ts/ts-oftab.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"
#include "src-ts/hwzl.h"
#include "src-ts/ts-wsp-env.h"
#include "src-ts/ts-wsp-spin.h"

// Room of the workspace's default message buffer: as much as any message
// buffer, since kernel texts are written with that bound.
#define WSP_DEFAULT_MSG_SIZE SY_MSG_SIZE

// Pool slot states.
#define HND_SLOT_IN_USE 1
#define HND_SLOT_FREE 2

// The allocation retry time the configuration answers by default, in
// microseconds: a full pool is tried three times over about 200 ms.
#define HND_DEFAULT_RETRY_TIME 200000

// The handle texts read other sessions' records while their owners go on:
// they copy a record under its pool's lock, and the fields that owners write
// outside that lock (link id, transaction ticket, volume id, volume handle,
// table file number) are stored and loaded through these relaxed atomics.
inline void hnd_store_shared(int* field, int value) {
  std::atomic_ref<int>(*field).store(value, std::memory_order_relaxed);
}
inline int hnd_load_shared(const int* field) {
  return std::atomic_ref<int>(*const_cast<int*>(field)).load(std::memory_order_relaxed);
}

// The slot record of a kernel session.
struct C_SESSION {
  uint16_t generation;
  int slot_no;                   // set once at pool creation
  int link_id;                   // the caller's task id; -1 when none
  char* message;                 // buffer of the call in progress
  std::atomic<uint8_t> aborted;  // abort mark of the task
  int task_id;                   // -1 when the thread has no context
  int calls;                     // calls in progress; guarded by the pool lock
};

// A pool of slots; the record type is the pool's kind (C_SESSION,
// C_VOLUME_HANDLE or C_TABLE_HANDLE of src-ts/ts-hnd.h).
struct C_HANDLE_POOL {
  int slot_count;
  void* records;
  size_t record_size;
  uint8_t* states;
  T_WSP_SPIN lock;
  int in_use;
  int* idle_counts;
  T_WSP_SPIN* slot_locks;
};

// The handle manager of the workspace.
struct C_HANDLE_MANAGER {
  // Held while a handle is created, across the waits for a free slot, so a
  // mutex rather than a spin lock.
  std::mutex lock;
  C_HANDLE_POOL volume_pool;
  C_HANDLE_POOL session_pool;
  C_HANDLE_POOL table_pool;
  int retry_time;  // microseconds
  int generation;  // counter; issued values run 1 .. 65534
};

// Capacity of the volume registry by default.
#define WSP_MAX_VOLUMES 128

struct C_DISK;
struct C_MODULE_TABLE;
struct C_THREAD_TABLE;
struct C_STORAGE_FILE_POOL;
struct C_VOLUME_MANAGER;

// Life of the workspace.
#define WSP_LOADED 0       // all zero, or finalised
#define WSP_INITIALIZED 1  // ts_sys_initialize succeeded
#define WSP_SERVICES 2     // ts_sys_start_services ran

// The kernel's single global state record. The configuration record is the
// kernel's one C_CONF (ts_conf()). The members that ts_sys_initialize builds
// behind pointers are null before start-up and after finalisation; they are
// allocated, not held by value, so that their layers' headers stay free to
// include this one. The disks of open volumes are also found by volume id in
// the table here.
struct C_WORKSPACE {
  time_t standard_time;  // through std::atomic_ref: the accessors of ts-sys-info.cpp
  char default_message[WSP_DEFAULT_MSG_SIZE];
  C_MODULE_TABLE* modules;
  C_THREAD_TABLE* threads;
  C_BUFFER_CACHE bcache;
  C_STORAGE_FILE_POOL* sfpool;
  C_OPEN_FILE_TABLE oftab;
  C_HANDLE_MANAGER handles;
  C_VOLUME_MANAGER* volumes;
  C_PAGE_HEAP heap;  // working memory; usable while heap_built
  C_FORK_CONTROLLER fork;
  int heap_built;
  int bcache_built;
  int oftab_built;
  int state;  // WSP_LOADED, WSP_INITIALIZED, WSP_SERVICES
  C_DISK* disks[WSP_MAX_VOLUMES];
};

// The volume registry of the current workspace, null while the kernel is
// not initialised.
C_VOLUME_MANAGER* wsp_volumes(void);
// The storage-file pool of the current workspace, null likewise.
C_STORAGE_FILE_POOL* wsp_sfpool(void);

// The current workspace (never null). Inline: every export reaches its state
// through it, so it is one load rather than a call.
extern std::atomic<C_WORKSPACE*> g_wsp_current;
static inline C_WORKSPACE* wsp_current(void) { return g_wsp_current.load(std::memory_order_acquire); }


// Creates the volume, session and table pools of the current workspace with
// the given slot counts and retry time (microseconds, 0 or less: wait
// without limit). Every session's message pointer starts at the default
// message buffer. 0, or -1 with the text in msg; a failure leaves no pool
// behind.
int hnd_manager_init_pools(char* msg, int volume_count, int session_count, int table_count, int retry_time);

// The same with session_count sessions and the volume and table pool sizes
// of the configuration (session_count each when the configuration has none).
int hnd_manager_init(char* msg, int session_count, int retry_time);

// Frees the pools; accepts pools never created. Always 0.
int hnd_manager_free(void);

// Marks a call of the session in progress (0), or -1 with the (C106) text;
// a session inside a call is never reclaimed as idle. Every successful
// enter is paired with one leave.
int hnd_session_enter(char* msg, int handle);
void hnd_session_leave(int handle);

// The session record after the generation check (and its idle count
// cleared), or null with "invalid session handle %d,%d,%d (C106).".
C_SESSION* hnd_find_session(char* msg, int handle);

// The record of the handle's slot without a generation check; clears its
// idle count. Null for a slot outside the pool.
C_SESSION* hnd_session_record(int handle);


// The slot number stored in the session's record, -1 outside the pool.
int hnd_table_session_no(int session_no);



#endif
