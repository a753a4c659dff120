// The client handle manager: the session, volume and table handles of a
// local engine as 32-bit numbers, sequence << 16 | slot.
//
// Invariants:
// - a handle is valid exactly while its slot is in use and the entry's
//   sequence equals the handle's high half; a release frees the slot and
//   clears the sequence, so a released handle is refused at once, even
//   when a later owner of the same session takes the slot again (volume
//   and table handles carry their session's sequence);
// - sequences run 1 .. 65534 and wrap to 1: 0 never names a live entry;
// - slot states, the used count and the slot scan change only under the
//   table's spin lock, each idle counter under its slot's spin lock; those
//   holds are a few field updates long;
// - handle creation is serialised by the manager mutex, which is held
//   across the retry waits; a waiter sleeps on a condition variable that
//   every release signals, so no thread spins while a table is full;
// - touched and created times, slot states, idle counters and the entry
//   fields the owner fills in are read without locks: they are atomics,
//   read relaxed;
// - locks are taken in the order manager, table, slot.
#ifndef CLIENT_LOCAL_VRXC_HM_H
#define CLIENT_LOCAL_VRXC_HM_H

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "sys/sy-sync.h"

// The header every entry begins with.
struct T_VRXC_ENTRY_HEAD {
  std::atomic<int32_t> sequence;
  int32_t slot;
  std::atomic<int32_t> created;
  std::atomic<int32_t> touched;
};

// The fields past the header are written by the handle's owner after the
// create, outside every lock, and read by the handle monitor from another
// thread: they are atomics too.
struct T_VRXC_SESSION_ENTRY {
  T_VRXC_ENTRY_HEAD head;
  std::atomic<int32_t> link_id;
  std::atomic<int32_t> kernel_session;  // 0 once disconnected
};

struct T_VRXC_VOLUME_ENTRY {
  T_VRXC_ENTRY_HEAD head;
  std::atomic<int32_t> session;  // owning session handle
  std::atomic<int32_t> kernel_volume;  // 0 for an aggregated volume
  // The members of an aggregated volume (its record is in
  // client/local/vrxc-vvol.h); 0 for a plain volume. Set by every open.
  std::atomic<int32_t> member_count;
  // 1 while a transaction begun by VRXC_BeginTransaction is open on the
  // kernel volume: the table operations then run inside it.
  std::atomic<int32_t> spanning;
};

struct T_VRXC_TABLE_ENTRY {
  T_VRXC_ENTRY_HEAD head;
  std::atomic<int32_t> session;  // owning session handle
  std::atomic<int32_t> volume;   // owning volume handle
  std::atomic<int32_t> kernel_table;  // 0 for an aggregated table
  // As the volume's: 0 for a plain table.
  std::atomic<int32_t> member_count;
  // The kernel volume the table was opened through, which its record
  // changes need a transaction on; kept at the open, since nothing here
  // moves the table to another volume handle.
  std::atomic<int32_t> kernel_volume;
  // How many values a record write or read of this handle carries: the
  // table's field count at the open, then what each field list bound. The
  // engine daemon checks a request's value count against it before the
  // kernel reads that many.
  std::atomic<int32_t> bound_fields;
};

struct T_VRXC_HANDLE_TABLE {
  int32_t capacity = 0;
  int32_t entry_size = 0;
  unsigned char* entries = nullptr;  // capacity entries of entry_size bytes
  std::atomic<uint8_t>* states = nullptr;  // kSlotFree or kSlotUsed
  T_SPIN_LOCK lock = 0;
  int32_t used = 0;
  std::atomic<int32_t>* idle = nullptr;
  T_SPIN_LOCK* slot_locks = nullptr;
};

struct T_VRXC_HANDLE_MANAGER {
  std::mutex lock;  // held through a whole create, its waits included
  T_VRXC_HANDLE_TABLE volumes;
  T_VRXC_HANDLE_TABLE sessions;
  T_VRXC_HANDLE_TABLE tables;
  int32_t retry_time = 0;  // microseconds; 0 or less: wait until a slot is freed
  int32_t time_out = 0;    // idle count that reclaims a session; 0 or less: never
  int32_t sequence = 0;
  // Releases wake the creator waiting for a slot.
  std::mutex wait_lock;
  std::condition_variable released;
  uint64_t release_count = 0;
};

// The largest table: a slot must fit the 16 low bits of a handle.
constexpr int32_t VRXC_HM_MAX_SLOTS = 65536;
// The wait between two scans of a full table, in clock milliseconds.
constexpr int32_t VRXC_HM_RETRY_STEP_MS = 100;

// The manager of this process's local engine.
T_VRXC_HANDLE_MANAGER* vrxc_handle_manager(void);

// Builds the three tables (sizes above VRXC_HM_MAX_SLOTS are cut to it,
// below 1 refused); -1 with a message, the manager then reset.
int vrxc_hm_initialize(T_VRXC_HANDLE_MANAGER* m, char* err, int sessions, int volumes, int tables, int retry_time,
                       int time_out);
// Frees the tables; harmless on a manager never built. 0.
int vrxc_hm_reset(T_VRXC_HANDLE_MANAGER* m);

int vrxc_hm_create_session_handle(T_VRXC_HANDLE_MANAGER* m, char* err, int* handle);
int vrxc_hm_create_volume_handle(T_VRXC_HANDLE_MANAGER* m, char* err, int session, int* handle);
int vrxc_hm_create_table_handle(T_VRXC_HANDLE_MANAGER* m, char* err, int session, int volume, int* handle);

// The entry of a live handle, its touched time (and its owners') refreshed;
// null with "connection time out (C106|C107|C108)." otherwise.
T_VRXC_SESSION_ENTRY* vrxc_hm_find_session(T_VRXC_HANDLE_MANAGER* m, char* err, int handle);
T_VRXC_VOLUME_ENTRY* vrxc_hm_find_volume(T_VRXC_HANDLE_MANAGER* m, char* err, int handle);
T_VRXC_TABLE_ENTRY* vrxc_hm_find_table(T_VRXC_HANDLE_MANAGER* m, char* err, int handle);
// The same without refreshing anything.
T_VRXC_SESSION_ENTRY* vrxc_hm_peek_session(T_VRXC_HANDLE_MANAGER* m, char* err, int handle);
T_VRXC_VOLUME_ENTRY* vrxc_hm_peek_volume(T_VRXC_HANDLE_MANAGER* m, char* err, int handle);
T_VRXC_TABLE_ENTRY* vrxc_hm_peek_table(T_VRXC_HANDLE_MANAGER* m, char* err, int handle);

// Frees a live handle's slot; -1 with "connection time out (C103|C104|C105)."
// otherwise.
int vrxc_hm_release_session(T_VRXC_HANDLE_MANAGER* m, char* err, int handle);
int vrxc_hm_release_volume(T_VRXC_HANDLE_MANAGER* m, char* err, int handle);
int vrxc_hm_release_table(T_VRXC_HANDLE_MANAGER* m, char* err, int handle);

// One slot in use as a monitor shows it, copied under its table's lock so
// that no row mixes a released entry with the next owner of its slot.
struct T_VRXC_HANDLE_ROW {
  int32_t slot = 0, created = 0, touched = 0;
  int32_t link_id = 0;  // session rows
  int32_t session = 0;  // volume and table rows: the owning session handle
  int32_t volume = 0;   // table rows: the owning volume handle
  int32_t kernel = 0;   // the kernel session, volume or table handle
};
enum VrxcHandleKind { VRXC_HM_SESSIONS, VRXC_HM_VOLUMES, VRXC_HM_TABLES };
// The rows of one table's slots in use, in slot order; gives the table's
// slot count. Refreshes nothing.
int vrxc_hm_copy_rows(T_VRXC_HANDLE_MANAGER* m, VrxcHandleKind kind, std::vector<T_VRXC_HANDLE_ROW>* rows);

// Adds step to the idle counter of every slot in use.
void vrxc_hm_age(T_VRXC_HANDLE_MANAGER* m, int step);
int vrxc_hm_count_free_sessions(T_VRXC_HANDLE_MANAGER* m);
// Bytes that entry arrays of those sizes take.
int64_t vrxc_hm_memory_size(T_VRXC_HANDLE_MANAGER* m, int sessions, int volumes, int tables);

#endif
