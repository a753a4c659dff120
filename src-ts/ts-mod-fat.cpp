// The file attribute adapter.
#include "src-ts/ts-mod-fat.h"

void mod_fat_init(C_FAT_MODULE* m, const char* data_location) {
  mod_short_init(&m->head, data_location);
  m->fat_create = nullptr;
  m->fat_destroy = nullptr;
  m->fat_get_file_attr = nullptr;
}

void mod_fat_free(C_FAT_MODULE* m) { mod_short_free(&m->head); }

int mod_fat_load(char* msg, C_FAT_MODULE* m) {
  static const T_MOD_TEXTS texts = {"file attribute module not installed.",
                                    "file attribute module corrupted.",
                                    "file attribute module corrupted."};
  const T_MOD_ENTRY entries[] = {
      {"fat_create", (void**)&m->fat_create, true},
      {"fat_destroy", (void**)&m->fat_destroy, true},
      {"fat_get_file_attr", (void**)&m->fat_get_file_attr, true},
  };
  return mod_short_load(msg, &m->head, FAT_MODULE_FILE, entries, 3, &texts, nullptr, nullptr);
}

int mod_fat_create(char* msg, C_FAT_MODULE* m, const char* const* names, int32_t count,
                   int32_t value_limit, C_PAGE_HEAP* heap, void** reader) {
  if (mod_fat_load(msg, m) < 0) return -1;
  return m->fat_create(msg, names, count, value_limit, heap, reader);
}

int mod_fat_destroy(char* msg, C_FAT_MODULE* m, void* reader) {
  if (mod_fat_load(msg, m) < 0) return -1;
  m->fat_destroy(reader);
  return 0;
}

int mod_fat_get_file_attr(char* msg, C_FAT_MODULE* m, void* reader, const char* path,
                          const char* name, const char*** values, int32_t** lengths) {
  if (mod_fat_load(msg, m) < 0) return -1;
  return m->fat_get_file_attr(msg, reader, path, name, values, lengths);
}
