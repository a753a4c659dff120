// The open-file table and segment-file sets.
//
// C_OPEN_FILE_TABLE is the kernel's one table of open descriptors, shared by
// every volume and kept in least-recently-used order: a file that is needed
// and not open takes over the least recently used entry, closing what that
// entry held. Owners learn of an eviction only when oftab_reacquire fails for
// their cell; they then reopen the file by path.
//
// C_SEGMENT_FILES is the set of numbered files "ts%05d.<ext>" of one volume
// disk over its device directories. segfiles_acquire binds a file number to
// an open entry for one read or write and returns with the file's lock and
// the entry's lock held until segfiles_release, so a file is used by one
// thread at a time and an entry in use is never evicted.
//
// Every write and force of a segment file goes through oftab_write and
// oftab_flush, and from there through the file seam (sys/sy-file-seam.h),
// so that a crash test can see it. A segment file that segfiles_ensure
// makes has its folder forced before the call returns, so its name is as
// durable as the pages later forced into it.
//
// Reads of a page come from a read-only mapping of the entry's file when
// the page lies inside it (src-ts/ts-oftab-map.h), else from pread; either
// way the bytes land in the caller's buffer, which the caller checks as it
// checks any read. The mapping is made with the entry's descriptor (open,
// create) and dropped with it (eviction of the entry, oftab_close_all),
// always under the entry's lock, which a read holds: a copy never meets an
// unmap. A copy that faults is read again by pread, whose result (bytes or
// error) is the read's. Writes never go through the mapping.
//
// Lock order: file lock, then table lock, then entry lock. The table lock is
// a short spin lock never held across I/O; file and entry locks are held
// across I/O and are therefore mutexes.
#ifndef SRC_TS_TS_OFTAB_H
#define SRC_TS_TS_OFTAB_H

#include <stdint.h>

#include <mutex>

#include "src-ts/ts-oftab-map.h"
#include "src-ts/ts-wsp-spin.h"

// One entry of the open-file table.
struct T_OPEN_FILE {
  int fd;            // -1 when the entry holds no file
  T_OFTAB_MAP map;   // of fd's file; empty when fd is -1
  int64_t position;  // offset after the last transfer; -1 when unknown
  int16_t* owner;    // the cell that holds this entry's number, or null
  std::mutex lock;   // held by whoever reads or writes through the entry
  int prev, next;    // use order: head is the most recent
};

struct C_OPEN_FILE_TABLE {
  T_WSP_SPIN lock;  // guards the order and the owner fields
  int count;
  T_OPEN_FILE* entries;
  int head, tail;
};

// Builds the table of count entries; the process's descriptor limit is
// raised to count + 128. 0, or -1 with "'max_no_of_open_files' too large.".
int oftab_init(char* msg, C_OPEN_FILE_TABLE* t, int count);
// Closes every owned entry and frees the table. Always 0.
int oftab_finalize(C_OPEN_FILE_TABLE* t);

// The least recently used entry, locked and moved to the head; waits (1 ms
// sleeps) while that entry is in use.
int oftab_take_slot(C_OPEN_FILE_TABLE* t);

// Opens an existing file (read-only in read-only mode) for the owner cell;
// 0 with the entry number and the entry locked, or -1.
int oftab_open(char* msg, C_OPEN_FILE_TABLE* t, const char* path, int16_t* cell, int* out);
// Creates (or opens) a file for reading and writing; 0 with the entry
// number, the entry left unlocked; refused in read-only mode.
int oftab_create(char* msg, C_OPEN_FILE_TABLE* t, const char* path, int16_t* cell, int* out);
// When the entry still belongs to the cell: locks it, moves it to the head,
// returns its number. Otherwise -1 and the entry stays unlocked.
int oftab_reacquire(C_OPEN_FILE_TABLE* t, int entry, int16_t* cell);
// Clears the owner when it is the cell; the file stays open.
void oftab_forget(C_OPEN_FILE_TABLE* t, int entry, int16_t* cell);
// Unlocks the entry when it belongs to the cell.
void oftab_release(C_OPEN_FILE_TABLE* t, int entry, int16_t* cell);
// Closes every file and resets every entry.
void oftab_close_all(C_OPEN_FILE_TABLE* t);

// Positioned transfers through a locked entry (absolute positions).
int oftab_read(char* msg, C_OPEN_FILE_TABLE* t, int entry, int64_t pos, void* buf, int size);
int oftab_write(char* msg, C_OPEN_FILE_TABLE* t, int entry, int64_t pos, const void* buf, int size);
// count * size neighbouring bytes from pos into count buffers of size bytes
// each (at most 64), with one system call: 0 when every byte came, -1
// otherwise (an end of file, an interruption, a failure: nothing is retried
// or logged, the caller reads the pages one by one instead).
int oftab_read_scattered(C_OPEN_FILE_TABLE* t, int entry, int64_t pos, void* const* bufs, int count, int size);
// Commits the file's data to the disk; -1 with "disk flush error.".
int oftab_flush(char* msg, C_OPEN_FILE_TABLE* t, int entry);
// Asks the system to start writing a written range to the disk now, so that
// a later flush has less to wait for. Only a hint: nothing fails.
void oftab_start_writeback(C_OPEN_FILE_TABLE* t, int entry, int64_t pos, int64_t size);

// Read-only mode of the kernel: opens become read-only, writes and creates
// are refused with "access denied (read-only mode).".
int oftab_read_only(void);
void oftab_set_read_only(int on);

// Longest device directory the sets accept, and room of a segment path.
#define SEGFILES_MAX_DIR 1024

struct C_SEGMENT_FILES {
  C_OPEN_FILE_TABLE* oftab;
  int16_t* cells;        // per file number: the entry that last opened it, or -1
  std::mutex* locks;     // per file number, held while a handle is out
  int capacity;          // file numbers 0 .. capacity - 1
  int row_mask;          // always 0: one row of cells
  int path_length;       // longest device directory + 13
  int64_t* sizes;        // byte sizes as last read
  char** paths;          // null for a number never seen
  int file_count;        // one more than the highest number known to exist
  const char* const* devices;
  int device_count;
  char extension[4];
};

// Builds an empty set for capacity file numbers over the caller's device
// directories (kept by pointer, they must outlive the set).
int segfiles_init(char* msg, C_SEGMENT_FILES* s, int capacity, const char* const* devices,
                  int device_count, const char* extension, C_OPEN_FILE_TABLE* oftab);
int segfiles_finalize(C_SEGMENT_FILES* s);
// Closes every open file of the kernel (owners reopen on next use) and
// forgets this set's entries.
void segfiles_close_all(C_SEGMENT_FILES* s);

// Binds the file number to an open entry; 0 with the handle (file number in
// the low 16 bits) and both locks held, or -1 with the text in msg.
int segfiles_acquire(char* msg, C_SEGMENT_FILES* s, int session, int file_no, int* handle);
void segfiles_release(C_SEGMENT_FILES* s, int handle);
int segfiles_read(char* msg, C_SEGMENT_FILES* s, int handle, int64_t pos, void* buf, int size);
int segfiles_read_scattered(C_SEGMENT_FILES* s, int handle, int64_t pos, void* const* bufs, int count, int size);
int segfiles_write(char* msg, C_SEGMENT_FILES* s, int handle, int64_t pos, const void* buf,
                   int size);
int segfiles_flush(char* msg, C_SEGMENT_FILES* s, int handle);
void segfiles_start_writeback(C_SEGMENT_FILES* s, int handle, int64_t pos, int64_t size);

// "ts" + five digits (number mod 100000) + "." + extension; out has 16 bytes.
char* segfiles_file_name(const C_SEGMENT_FILES* s, char* out, int file_no);
char* segfiles_join_path(char* out, int out_size, const char* dir, const char* name);
// The first device directory holding the file readable, or null.
char* segfiles_find(const C_SEGMENT_FILES* s, char* out, int out_size, int file_no, int* device);
char* segfiles_find_name(const C_SEGMENT_FILES* s, char* out, int out_size, const char* name,
                         int* device);
int segfiles_exists(const C_SEGMENT_FILES* s, int file_no);
int segfiles_device_has_room(const C_SEGMENT_FILES* s, int device, int64_t bytes);
// Where a new file of that size goes: next to its predecessor when that
// device has room, else the first device with room; null with "disk full.".
char* segfiles_choose_path(char* msg, const C_SEGMENT_FILES* s, char* out, int out_size,
                           int64_t bytes, int file_no);
// 0 when found and recorded, 1 when the file is on no device, -1 on memory.
int segfiles_register(char* msg, C_SEGMENT_FILES* s, int file_no);
// Makes sure the file exists, creating it on a device with room for bytes.
int segfiles_ensure(char* msg, C_SEGMENT_FILES* s, int session, int file_no, int64_t bytes);
void segfiles_refresh_size(C_SEGMENT_FILES* s, int file_no);
int segfiles_alloc_paths(char* msg, C_SEGMENT_FILES* s, int count);
void segfiles_set_path(C_SEGMENT_FILES* s, int file_no, const char* path);
int64_t segfiles_free_space_mb(const C_SEGMENT_FILES* s);

static inline int segfiles_file_count(const C_SEGMENT_FILES* s) { return s->file_count; }
static inline void segfiles_set_file_count(C_SEGMENT_FILES* s, int n) { s->file_count = n; }
static inline int64_t segfiles_file_size(const C_SEGMENT_FILES* s, int f) { return s->sizes[f]; }
static inline void segfiles_set_file_size(C_SEGMENT_FILES* s, int f, int64_t n) { s->sizes[f] = n; }
static inline const char* segfiles_path(const C_SEGMENT_FILES* s, int f) { return s->paths[f]; }
static inline int segfiles_capacity(const C_SEGMENT_FILES* s) { return s->capacity; }

#endif
