// The file attribute adapter: the values of the $FILE.* variables of one
// file through the file attribute module ("vrx042.mod"), for the import of
// files as records. Every forwarder loads the module on first use and
// passes its arguments and the entry's result unchanged; a reader is used
// by one thread at a time and allocates from the heap it was created with.
//
// The entry types are the module's own: the module includes this header.
#ifndef SRC_TS_TS_MOD_FAT_H
#define SRC_TS_TS_MOD_FAT_H

#include <stdint.h>

#include "src-ts/ts-mod.h"

struct C_PAGE_HEAP;

#define FAT_MODULE_FILE "vrx042.mod"

typedef int (*T_FAT_CREATE)(char* msg, const char* const* names, int32_t count,
                            int32_t value_limit, C_PAGE_HEAP* heap, void** reader);
typedef void (*T_FAT_DESTROY)(void* reader);
// 0 with the values and lengths in the order of the variable list (valid
// until the next call on the reader). The caller's path and name are read,
// never written.
typedef int (*T_FAT_GET_FILE_ATTR)(char* msg, void* reader, const char* path, const char* name,
                                   const char*** values, int32_t** lengths);

struct C_FAT_MODULE {
  C_MODULE_SHORT_HEAD head;
  T_FAT_CREATE fat_create;
  T_FAT_DESTROY fat_destroy;
  T_FAT_GET_FILE_ATTR fat_get_file_attr;
};

void mod_fat_init(C_FAT_MODULE* m, const char* data_location);
void mod_fat_free(C_FAT_MODULE* m);
int mod_fat_load(char* msg, C_FAT_MODULE* m);
int mod_fat_create(char* msg, C_FAT_MODULE* m, const char* const* names, int32_t count,
                   int32_t value_limit, C_PAGE_HEAP* heap, void** reader);
int mod_fat_destroy(char* msg, C_FAT_MODULE* m, void* reader);
int mod_fat_get_file_attr(char* msg, C_FAT_MODULE* m, void* reader, const char* path,
                          const char* name, const char*** values, int32_t** lengths);

#endif
