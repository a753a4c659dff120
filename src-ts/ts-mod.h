// The common pieces of the module adapters: the slot head, the load
// protocol's file steps and the binding of entries by name.
//
// Every adapter loads its module file on first use from the data location
// (DATA_LOCATION) under a fixed file name of the kernel's own: no name from
// record data or configuration text ever becomes a path, so a module can
// only come from that one folder. Loading is:
//   lock; already loaded? done; "<data location>/<file>" readable? else
//   "not installed"; load; else "corrupted"; bind every entry; a missing
//   required one is the adapter's message; initialise; mark loaded; unlock.
// A failure after the load releases the library before the lock goes, so
// the adapter is left unloaded and the next use runs the protocol again.
//
// The load lock is a mutex, not a spin lock: it is held across the loader,
// the module's initialise entry and, for some adapters, data-file loads.
// The loaded mark is read without the lock by callers (acquire) and set
// under it (release), so a module is loaded once by concurrent first uses.
#ifndef SRC_TS_TS_MOD_H
#define SRC_TS_TS_MOD_H

#include <atomic>
#include <mutex>

#include "src-ts/ts-probe-slot.h"

// Room of a module path; a data location that makes a longer path gives
// "not installed".
#define MOD_PATH_SIZE 512

// The head of the adapters whose module keeps state (language, summary,
// clustering, suggestion, synonym, word weight, HTML filter).
struct C_MODULE_SLOT {
  void* library;              // null while not loaded
  const char* data_location;  // borrowed from the configuration
  const char* file_name;      // borrowed from the adapter
  std::mutex lock;            // loading and unloading
  void* instance;             // what the module's initialise entry returned
  std::atomic<int> loaded;    // 1 after a complete load
};

// The shorter head of the code converter, zip, MARC, parser and attribute
// adapters: the library handle alone tells whether the module is loaded.
struct C_MODULE_SHORT_HEAD {
  std::atomic<void*> library;
  const char* data_location;
  std::mutex lock;
};

void mod_slot_init(C_MODULE_SLOT* slot, const char* data_location, const char* file_name);
void mod_slot_set_loaded(C_MODULE_SLOT* slot, int flag);
// Releases the library if one is still held.
void mod_slot_free(C_MODULE_SLOT* slot);

// Releases a module that keeps per-caller state: under the slot's lock and
// with the pool drained, a loaded module's finalise entry gets its handle
// (when it has one), the library goes and the loaded flag is cleared; then
// the head and the pool are finalised.
typedef void (*T_MOD_FINALIZE)(void* handle);
void mod_slot_release_pooled(C_MODULE_SLOT* slot, C_SLOT_POOL* pool, T_MOD_FINALIZE finalize);

void mod_short_init(C_MODULE_SHORT_HEAD* head, const char* data_location);
// Releases the library if one is still held.
void mod_short_free(C_MODULE_SHORT_HEAD* head);
void mod_slot_lock(C_MODULE_SHORT_HEAD* head);
void mod_slot_unlock(C_MODULE_SHORT_HEAD* head);

// Results of mod_open_library.
#define MOD_OPENED 0
#define MOD_NOT_INSTALLED 1  // no readable file at the path
#define MOD_CORRUPTED 2      // the loader refused the file

// The file steps of the protocol: builds "<data location>/<file>", tests it
// for reading, loads it. On MOD_CORRUPTED the line "Error: %s\n" with the
// loader's reason has gone to the log at level 8.
int mod_open_library(const char* data_location, const char* file, void** library);

// One entry to bind: its name and where its address goes.
struct T_MOD_ENTRY {
  const char* name;
  void** address;
  bool required;
};
// Binds the entries in order; an optional one that is missing becomes null.
// The index of the first missing required entry, or -1 when all are bound.
int mod_bind_entries(void* library, const T_MOD_ENTRY* entries, int count);

// An adapter's texts for the three load failures.
struct T_MOD_TEXTS {
  const char* not_installed;
  const char* corrupted;
  const char* missing_entry;
};

// What an adapter does once its entries are bound, before the module counts
// as loaded (its initialise entry, a log line): 0, or a negative result that
// is returned with the message it wrote.
typedef int (*T_MOD_AFTER_BIND)(char* msg, void* adapter, void* library);

// The whole protocol for either head: 0 when the module is loaded (now or
// before), else -1 (or the after-bind result) with the message in msg and
// nothing held. after may be null.
int mod_short_load(char* msg, C_MODULE_SHORT_HEAD* head, const char* file,
                   const T_MOD_ENTRY* entries, int count, const T_MOD_TEXTS* texts,
                   T_MOD_AFTER_BIND after, void* adapter);
int mod_slot_load(char* msg, C_MODULE_SLOT* slot, const T_MOD_ENTRY* entries, int count,
                  const T_MOD_TEXTS* texts, T_MOD_AFTER_BIND after, void* adapter);

#endif
