// The file attribute adapter.
#include "src-ts/ts-mod-fat.h"

#include "src-ts/ts-log.h"
#include "sys/sy-msg.h"

// Forwards the creation, use and destruction of file attribute readers to a loadable module.
// Initialisation clears the entry pointers; the first forwarder called then loads the module and
// binds them. A reader from mod_fat_create goes to the attribute calls and finally to
// mod_fat_destroy, before mod_fat_free releases the module.
void mod_fat_init(C_FAT_MODULE* m, const char* data_location) {
  mod_short_init(&m->head, data_location);
  m->fat_create = nullptr;
  m->fat_destroy = nullptr;
  m->fat_get_file_attr = nullptr;
}

void mod_fat_free(C_FAT_MODULE* m) { mod_short_free(&m->head); }

namespace {

// Every entry is bound as optional so that a missing one reaches this
// check, which logs it as a load the loader refused is logged; the load
// protocol then releases the library.
int check_bound(char* msg, void* adapter, void*) {
  C_FAT_MODULE* m = (C_FAT_MODULE*)adapter;
  // A newly added entry must be listed here as well as in the load table, or its absence would go
  // unnoticed.
  const void* entries[] = {(void*)m->fat_create, (void*)m->fat_destroy, (void*)m->fat_get_file_attr};
  for (const void* e : entries)
    if (!e) {
      write_log_line(LOG_ERROR, "Error: %s\n", "");
      return sy_msg(msg, "file attribute module corrupted.");
    }
  return 0;
}

}  // namespace

int mod_fat_load(char* msg, C_FAT_MODULE* m) {
  static const T_MOD_TEXTS texts = {"file attribute module not installed.",
                                    "file attribute module corrupted.",
                                    "file attribute module corrupted."};
  const T_MOD_ENTRY entries[] = {
      {"fat_create", (void**)&m->fat_create, false},
      {"fat_destroy", (void**)&m->fat_destroy, false},
      {"fat_get_file_attr", (void**)&m->fat_get_file_attr, false},
  };
  return mod_short_load(msg, &m->head, FAT_MODULE_FILE, entries, 3, &texts, check_bound, m);
}

int mod_fat_create(char* msg, C_FAT_MODULE* m, const char* const* names, int32_t count,
                   int32_t value_limit, C_PAGE_HEAP* heap, void** reader) {
  // Any negative load result becomes -1; the text explaining it is in msg.
  if (mod_fat_load(msg, m) < 0) return -1;
  return m->fat_create(msg, names, count, value_limit, heap, reader);
}

int mod_fat_destroy(char* msg, C_FAT_MODULE* m, void* reader) {
  if (mod_fat_load(msg, m) < 0) return -1;
  // The entry returns nothing, so 0 means only that the module was loaded and the entry was
  // called.
  m->fat_destroy(reader);
  return 0;
}

int mod_fat_get_file_attr(char* msg, C_FAT_MODULE* m, void* reader, const char* path,
                          const char* name, const char*** values, int32_t** lengths) {
  if (mod_fat_load(msg, m) < 0) return -1;
  // Nothing is copied here: the caller receives the pointers the module set.
  return m->fat_get_file_attr(msg, reader, path, name, values, lengths);
}
