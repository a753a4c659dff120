// Volume and table handles, idle reclaim and the handle reports.
//
// A volume or table handle is generation << 16 | slot like a session
// handle. Each takes a fresh generation of its own from the manager's
// counter, so a handle kept after its slot was freed and taken again is
// refused; the owning session is kept as its full handle in the record, and
// reclaim and disconnect find a session's handles by that owner alone.
//
// Closing a handle's open volume or table belongs to the volume registry and
// the table layer; they register one close hook each (hnd_set_close_hooks),
// which reclaim and disconnect call before the slot is released.
#ifndef SRC_TS_TS_HND_H
#define SRC_TS_TS_HND_H

#include <stdint.h>

#include "src-ts/hwzl.h"
#include "src-ts/ts-wsp.h"

struct C_VOLUME;
struct C_STORAGE_FILE;

// The slot record of a volume handle.
struct C_VOLUME_HANDLE {
  uint16_t generation;
  int slot_no;            // set once at pool creation
  int volume_id;          // registry index of the volume
  int reopen;             // reopen mark of the export frame
  int owner_session;      // full session handle
  C_VOLUME* volume;       // null while not bound to a volume
  int open_mode;          // the mode the volume was opened with
  int transaction_no;     // set by the volume code when it begins one
};

// The slot record of a table handle: the fields the handle manager sets;
// the table layer owns the rest of the open table through `table`.
struct C_TABLE_HANDLE {
  uint16_t generation;
  uint16_t word;          // 0 at creation
  int owner_session;      // full session handle
  int volume_handle;
  C_STORAGE_FILE* table;  // null while not bound to an open table
  int file_no;            // the bound table's file number, -1 while unbound
  int reopen;
  // The table layer's state of a bound handle (selections, select
  // condition, ...), from the kernel heap; null while unbound.
  struct C_HANDLE_STATE* state;
};

// Room that the format functions write into.
#define HND_FORMAT_SIZE 64

// Creates a volume handle owned by the session: 0 with *out, or -1 with
// "cannot create a volume handle." (or the session's (C106) text).
int new_volume_handle(char* msg, int session_handle, int* out);
// Creates a table handle owned by the session on the volume handle: 0 with
// *out, or -1 with "cannot create a table handle. (C84152)".
int new_table_handle(char* msg, int session_handle, int volume_handle, int* out);

// Release after the generation check: 0, or -1 with "invalid volume handle
// %d,%d,%d (C104)." / "invalid table handle %d,%d,%d (C104).".
int hnd_free_volume(char* msg, int handle);
int hnd_free_table(char* msg, int handle);

// Lookups after the generation check; they clear the idle counts of the slot
// and of the owner session. Null with "(C107)" / "(C108)" texts.
C_VOLUME_HANDLE* find_volume_handle(char* msg, int handle);
C_TABLE_HANDLE* find_table_handle(char* msg, int handle);

// The record of the handle's slot without a generation check (idle count
// cleared); null outside the pool.
C_VOLUME_HANDLE* hnd_get_volume_handle(int handle);
C_TABLE_HANDLE* hnd_table_handles(void);
int hnd_table_handle_count(void);

// Close hooks: unbind a handle's volume / close its table. Null: nothing to
// close. The hooks run outside every handle lock.
typedef void (*HND_VOLUME_CLOSE)(C_VOLUME_HANDLE* h);
typedef void (*HND_TABLE_CLOSE)(C_TABLE_HANDLE* h);
void hnd_set_close_hooks(HND_VOLUME_CLOSE volume_close, HND_TABLE_CLOSE table_close);

// Closes and releases every table and volume handle owned by the session
// handle (tables first: they stand on volume handles).
void hnd_close_owned_handles(int session_handle);

// Releases the in-use session with the lowest slot whose idle count reached
// limit and that is not inside a call; its handle, or -1 when none.
// Its volume and table handles are left for hnd_close_owned_handles.
int hnd_reclaim_pick(int limit);

// Takes a slot of the pool, under the manager lock the caller holds, giving
// up one idle session when the pool is full and CONNECTION_TIME_OUT allows.
// The slot, or negative with the pool's text. *victim is the reclaimed
// session (left alone when none): the caller closes its handles with
// hnd_close_owned_handles once the lock is dropped, since closing may write.
int hnd_take_slot_with_reclaim(char* msg, C_HANDLE_POOL* p, int* victim);

// Releases one idle session (as above) and closes its volume and table
// handles. 0 when one was reclaimed, -1 when none was idle that long.
int hnd_reclaim_expired_session(char* msg, int limit);

// Ends a session: closes its volume and table handles, then frees it.
// 0, or -1 with the (C103) text for a stale handle.
int hnd_disconnect_session(char* msg, int session_handle);

// One line describing the slot into buf (HND_FORMAT_SIZE bytes); buf.
char* hnd_format_session(char* buf, int handle);
char* hnd_format_volume(char* buf, int handle);
char* hnd_format_table(char* buf, int handle);

// The memory that pools of these counts take.
size_t hnd_manager_memory_size(int volume_count, int session_count, int table_count);

#endif
