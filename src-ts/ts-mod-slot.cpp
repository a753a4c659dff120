// The adapter heads and the file steps of the load protocol.
#include "src-ts/ts-mod.h"

#include <stdio.h>
#include <unistd.h>

#include "src-ts/ts-log.h"
#include "sys/sy-dl.h"
#include "sys/sy-msg.h"

// Opens module libraries, binds their entries by name and publishes them so that callers on
// several threads load each one once. Both load functions test an atomic without the lock, test it
// again under the head's mutex, and then share load_under_lock for the file, binding and
// after-bind steps. The two heads differ in what they publish: the short head its library pointer,
// the slot a separate loaded flag beside library and instance. A failed load publishes nothing, so
// the next call starts over. A head has to be initialised before its first load, and its users
// must be done before it is freed.
void mod_slot_init(C_MODULE_SLOT* slot, const char* data_location, const char* file_name) {
  slot->library = nullptr;
  slot->data_location = data_location;
  slot->file_name = file_name;
  slot->instance = nullptr;
  slot->loaded.store(0, std::memory_order_relaxed);
}

// The release store pairs with the acquire load in mod_slot_load: a thread that reads 1 also sees
// the entries, library and instance written before it.
void mod_slot_set_loaded(C_MODULE_SLOT* slot, int flag) {
  slot->loaded.store(flag, std::memory_order_release);
}

void mod_slot_free(C_MODULE_SLOT* slot) {
  std::lock_guard<std::mutex> hold(slot->lock);
  sy_dl_close(slot->library);
  slot->library = nullptr;
  slot->instance = nullptr;
  slot->loaded.store(0, std::memory_order_relaxed);
}

// Draining the pool waits out the calls in progress, so the instance is finalised with no index in
// use, and while the library holding finalize is still open.
void mod_slot_release_pooled(C_MODULE_SLOT* slot, C_SLOT_POOL* pool, T_MOD_FINALIZE finalize) {
  {
    std::lock_guard<std::mutex> hold(slot->lock);
    slot_pool_drain(pool);
    if (slot->loaded.load(std::memory_order_relaxed) && slot->instance && finalize)
      finalize(slot->instance);
    slot->instance = nullptr;
    sy_dl_close(slot->library);
    slot->library = nullptr;
    mod_slot_set_loaded(slot, 0);
    slot_pool_undrain(pool);
  }
  // The block above has ended because mod_slot_free takes the same mutex, which is not recursive.
  // It finds the library already null.
  mod_slot_free(slot);
  slot_pool_destroy(pool);
}

void mod_short_init(C_MODULE_SHORT_HEAD* head, const char* data_location) {
  head->library.store(nullptr, std::memory_order_relaxed);
  head->data_location = data_location;
}

void mod_short_free(C_MODULE_SHORT_HEAD* head) {
  std::lock_guard<std::mutex> hold(head->lock);
  sy_dl_close(head->library.exchange(nullptr));
}

void mod_slot_lock(C_MODULE_SHORT_HEAD* head) { head->lock.lock(); }
void mod_slot_unlock(C_MODULE_SHORT_HEAD* head) { head->lock.unlock(); }

int mod_open_library(const char* data_location, const char* file, void** library) {
  *library = nullptr;
  char path[MOD_PATH_SIZE];
  int n = snprintf(path, sizeof path, "%s/%s", data_location ? data_location : "", file);
  // A path that does not fit counts as not installed, like a file that cannot be read. Only a
  // readable file that the loader refuses is reported as corrupted and logged.
  if (n < 0 || (size_t)n >= sizeof path || access(path, R_OK) != 0) return MOD_NOT_INSTALLED;
  char why[256];
  void* lib = sy_dl_open(path, why, sizeof why);
  if (!lib) {
    write_log_line(LOG_ERROR, "Error: %s\n", why);
    return MOD_CORRUPTED;
  }
  *library = lib;
  return MOD_OPENED;
}

// Returns the index of the first required entry that is missing, or -1. The loop goes on after a
// miss, so all addresses are written; a missing optional entry is left null for the after-bind
// step to judge.
int mod_bind_entries(void* library, const T_MOD_ENTRY* entries, int count) {
  int missing = -1;
  for (int i = 0; i < count; i++) {
    *entries[i].address = sy_dl_entry(library, entries[i].name);
    if (!*entries[i].address && entries[i].required && missing < 0) missing = i;
  }
  return missing;
}

namespace {

// The load under the caller's lock: the file opened (not installed, or
// corrupted), every entry bound by name, the adapter's own step after the
// binding; the library on success, null with the message on failure.
void* load_under_lock(char* msg, const char* data_location, const char* file,
                      const T_MOD_ENTRY* entries, int count, const T_MOD_TEXTS* texts,
                      T_MOD_AFTER_BIND after, void* adapter, int* result) {
  void* lib;
  *result = -1;
  int r = mod_open_library(data_location, file, &lib);
  if (r == MOD_NOT_INSTALLED) {
    sy_msg(msg, "%s", texts->not_installed);
    return nullptr;
  }
  if (r == MOD_CORRUPTED) {
    sy_msg(msg, "%s", texts->corrupted);
    return nullptr;
  }
  if (mod_bind_entries(lib, entries, count) >= 0) {
    sy_dl_close(lib);
    sy_msg(msg, "%s", texts->missing_entry);
    return nullptr;
  }
  if (after) {
    r = after(msg, adapter, lib);
    // The step's own negative result and message reach the caller, whereas the failures above give
    // -1. A positive result counts as success.
    if (r < 0) {
      sy_dl_close(lib);
      *result = r;
      return nullptr;
    }
  }
  *result = 0;
  return lib;
}

}  // namespace

int mod_short_load(char* msg, C_MODULE_SHORT_HEAD* head, const char* file,
                   const T_MOD_ENTRY* entries, int count, const T_MOD_TEXTS* texts,
                   T_MOD_AFTER_BIND after, void* adapter) {
  if (head->library.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> hold(head->lock);
  // Another thread may have finished the load while this one waited for the lock; without this
  // second test the library would be opened twice.
  if (head->library.load(std::memory_order_relaxed)) return 0;
  int r;
  void* lib = load_under_lock(msg, head->data_location, file, entries, count, texts, after,
                              adapter, &r);
  // Published last, so a caller that sees the library sees every entry.
  if (lib) head->library.store(lib, std::memory_order_release);
  return r;
}

int mod_slot_load(char* msg, C_MODULE_SLOT* slot, const T_MOD_ENTRY* entries, int count,
                  const T_MOD_TEXTS* texts, T_MOD_AFTER_BIND after, void* adapter) {
  if (slot->loaded.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> hold(slot->lock);
  if (slot->loaded.load(std::memory_order_relaxed)) return 0;
  int r;
  void* lib = load_under_lock(msg, slot->data_location, slot->file_name, entries, count, texts,
                              after, adapter, &r);
  if (!lib) return r;
  // The library is stored before the flag, since a reader of the flag takes no lock.
  slot->library = lib;
  mod_slot_set_loaded(slot, 1);
  return 0;
}
