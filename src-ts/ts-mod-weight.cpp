// The word weight adapter.
#include "src-ts/ts-mod-weight.h"

#include <unistd.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-dl.h"
#include "sys/sy-msg.h"

namespace {

// Read from the configuration when a search has to load, not when the record is set up. An empty
// setting becomes null, which mod_word_weight_load reports as a data file not specified.
const char* weight_dictionary_of(int language) {
  const char* p = ts_conf()->lang[language].user_dic_word_weight;
  return p && p[0] ? p : nullptr;
}

// The message is emptied first so that afterwards an empty one shows the module gave no reason of
// its own, and only then is the general text used. The pool's count is passed as the number of
// instances, which ties the indexes handed out by the pool to those the module prepared.
int initialise(char* msg, C_WORD_WEIGHT_MODULE* w, const char* path, void** handle) {
  if (msg) msg[0] = 0;
  int r = w->wei_initialize(msg, path, slot_pool_count(&w->pool), handle);
  if (r < 0 && msg && !msg[0]) sy_msg(msg, "failed to load word weight data. (C6885)");
  return r < 0 ? -1 : 0;
}

// Finds the record of a language in the module table, or returns null with the message set. The
// range test keeps the index within 0 to 26; the code argument only marks which caller failed.
C_WORD_WEIGHT_MODULE* record_of(char* msg, int language, const char* code) {
  C_MODULE_TABLE* t = mod_table();
  if (language < 0 || language >= WORD_WEIGHT_LANGUAGES) {
    sy_msg(msg, "unknown internal language code %d (%s)", language, code);
    return nullptr;
  }
  if (!t) {
    sy_msg(msg, "kernel not initialized.");
    return nullptr;
  }
  return &t->weights[language];
}

}  // namespace

void mod_word_weight_init(C_WORD_WEIGHT_MODULE* w, const char* data_location, int instances,
                          int language) {
  mod_slot_init(&w->slot, data_location, WORD_WEIGHT_MODULE_FILE);
  w->wei_initialize = nullptr;
  w->wei_finalize = nullptr;
  w->wei_search = nullptr;
  slot_pool_init(&w->pool, instances);
  w->language = language;
}

void mod_word_weight_free(C_WORD_WEIGHT_MODULE* w) {
  {
    std::lock_guard<std::mutex> hold(w->slot.lock);
    // Draining waits for searches still inside the module, so neither the handle nor the library
    // disappears under them.
    slot_pool_drain(&w->pool);
    if (w->slot.loaded.load(std::memory_order_relaxed) && w->slot.instance) {
      char scratch[SY_MSG_SIZE];
      w->wei_finalize(scratch, w->slot.instance);
    }
    w->slot.instance = nullptr;
    sy_dl_close(w->slot.library);
    w->slot.library = nullptr;
    mod_slot_set_loaded(&w->slot, 0);
    slot_pool_undrain(&w->pool);
  }
  mod_slot_free(&w->slot);
  slot_pool_destroy(&w->pool);
}

// The flag is tested once without the lock for speed and again under it, so of several threads
// arriving together one loads and the others return 0. On failure the flag stays clear and the
// next search starts the whole load again.
int mod_word_weight_load(char* msg, C_WORD_WEIGHT_MODULE* w, const char* path) {
  if (w->slot.loaded.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> hold(w->slot.lock);
  if (w->slot.loaded.load(std::memory_order_relaxed)) return 0;
  if (!path || !path[0]) return sy_msg(msg, "word weight data file not specified. (C47185)");
  if (access(path, R_OK) != 0)
    return sy_msg(msg, "cannot access word weight data file. '%s' (C47186)", path);
  void* lib;
  int r = mod_open_library(w->slot.data_location, w->slot.file_name, &lib);
  if (r == MOD_NOT_INSTALLED) return sy_msg(msg, "word weight module not installed. (C6886)");
  if (r == MOD_CORRUPTED) return sy_msg(msg, "word weight module corrupted. (C6887)");
  const T_MOD_ENTRY entries[] = {
      {"wei_initialize", (void**)&w->wei_initialize, true},
      {"wei_finalize", (void**)&w->wei_finalize, true},
      {"wei_search", (void**)&w->wei_search, true},
  };
  // Here a result of 0 or more means that binding failed; success is negative.
  if (mod_bind_entries(lib, entries, 3) >= 0) {
    sy_dl_close(lib);
    return sy_msg(msg, "word weight module not properly installed. (C6888)");
  }
  void* handle = nullptr;
  if (initialise(msg, w, path, &handle) < 0) {
    sy_dl_close(lib);
    return -1;
  }
  w->slot.library = lib;
  w->slot.instance = handle;
  // The flag goes up last because a search that finds it set uses the handle and the entries
  // without taking the lock.
  mod_slot_set_loaded(&w->slot, 1);
  return 0;
}

int mod_word_weight_search(char* msg, C_WORD_WEIGHT_MODULE* w, const char* word, int* weight) {
  if (!w->slot.loaded.load(std::memory_order_acquire)) {
    int r = mod_word_weight_load(msg, w, weight_dictionary_of(w->language));
    if (r != 0) return r;
  }
  int index;
  // The handle is read only while an index is held. A reload swaps it with the pool drained, so it
  // cannot be finalized before the index is released.
  slot_pool_acquire(&w->pool, &index);
  int r = w->wei_search(msg, w->slot.instance, index, word, weight);
  slot_pool_release(&w->pool, index);
  return r;
}

int mod_word_weight_reload(char* msg, C_WORD_WEIGHT_MODULE* w, const char* path) {
  // With nothing loaded there is no old dictionary to keep, so this becomes a first load from the
  // given path.
  if (!w->slot.loaded.load(std::memory_order_acquire)) return mod_word_weight_load(msg, w, path);
  std::lock_guard<std::mutex> hold(w->slot.lock);
  // Draining under the lock cannot deadlock with a search: a search that needs the lock takes it
  // for loading, before it acquires an index.
  slot_pool_drain(&w->pool);
  // The new dictionary is made before the old one goes, so a failed reload
  // keeps the searches answering from the dictionary they had.
  void* fresh = nullptr;
  int r = initialise(msg, w, path, &fresh);
  if (r == 0) {
    if (w->slot.instance) {
      char scratch[SY_MSG_SIZE];
      // Any text from finalizing the old dictionary goes to a scratch buffer, leaving the caller's
      // message alone.
      w->wei_finalize(scratch, w->slot.instance);
    }
    w->slot.instance = fresh;
  }
  slot_pool_undrain(&w->pool);
  return r;
}

int mod_word_weight_by_language(char* msg, const char* word, int* weight, int language) {
  C_WORD_WEIGHT_MODULE* w = record_of(msg, language, "C81532");
  if (!w) return -1;
  int r = mod_word_weight_search(msg, w, word, weight);
  // Positive answers from the module become 0, so callers see only success or a negative error.
  return r < 0 ? r : 0;
}

int mod_reload_word_weight_dic(char* msg, const char* path, int language) {
  C_WORD_WEIGHT_MODULE* w = record_of(msg, language, "C81533");
  if (!w) return -1;
  int r = mod_word_weight_reload(msg, w, path);
  return r < 0 ? r : 0;
}

TS_EXPORT int ts_mod_reload_word_weight_dic(char* msg, const char* path, int language,
                                            int charset) {
  (void)charset;
  if (!msg) msg = wsp_current()->default_message;
  // Language 0 stands for the configured language here, while the inner functions take 0 as a
  // record of its own.
  if (language == 0) language = ts_conf()->language;
  return mod_reload_word_weight_dic(msg, path, language);
}
