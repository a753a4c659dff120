// The reference adapter: the bytes that a LOCAL reference (or a
// user-defined one, types 12 to 15) points to, through the reference module
// ("vrx040.mod") or the user reference module ("libuser1.so"), and the file
// path of a reference value by its path rule (PREFIX, USERDEF or none).
//
// A LOCAL reference reads only files inside the folder it is confined to:
// its PREFIX folder, or for a path without that rule the configuration's
// LOCAL_REFERENCE_ROOT (when set; unset, such a path is the value itself,
// as the table's owner wrote it). The path inside the folder may not name
// ".." and is opened one name at a time without following symbolic links,
// so no value reaches a file outside, through a link or otherwise; the
// module then reads the open descriptor.
//
// Handlers load on first need under the adapter's lock and stay until the
// adapter is freed; a failed load leaves the type without a handler and the
// next request tries again. Module entries are called without the lock:
// the modules must accept concurrent calls. User path modules (at most 8)
// load under the path table's own lock; their names live in the table's
// block list on the kernel heap.
//
// The entry types are the module's own: the module includes this header.
#ifndef SRC_TS_TS_MOD_REF_H
#define SRC_TS_TS_MOD_REF_H

#include <stdint.h>

#include <mutex>

#include "sys/sy-buf-mbl.h"

struct C_PAGE_HEAP;

#define REF_MODULE_FILE "vrx040.mod"
#define REF_USER_MODULE_FILE "libuser1.so"
#define REF_PATH_MODULES 8
#define REF_PATH_SIZE 2048
// Path rules.
#define REF_RULE_NONE 0
#define REF_RULE_PREFIX 'P'
#define REF_RULE_USERDEF 'U'

typedef int (*T_REF_CREATE)(char* msg, const char* path, int32_t offset, int32_t length,
                            char** data, int32_t* size);
typedef void (*T_REF_DESTROY)(char* data);
typedef int (*T_REF_SIZE)(char* msg, const char* path, int32_t* size);
typedef int (*T_REF_READ)(char* msg, const char* path, int32_t offset, int32_t length,
                          char* buffer, int32_t* length_out);
typedef int (*T_REF_FAST_CREATE)(char* msg, int fd, int32_t offset, int32_t length,
                                 const char* path, char** data, int32_t* size);
typedef int (*T_REF_FAST_READ)(char* msg, int fd, int32_t offset, int32_t length,
                               const char* path, char* buffer, int32_t* length_out);
// A user path function: writes a NUL-ended path into a buffer of
// REF_PATH_SIZE bytes.
typedef int (*T_REF_PATH_FUNCTION)(char* msg, const char* const* values, const int32_t* lengths,
                                   int32_t n_field, char* path);
typedef int (*T_URL_CREATE)(char* msg, const char* url, char** data, int32_t* size,
                            C_PAGE_HEAP* heap);
typedef void (*T_URL_DESTROY)(char* data, C_PAGE_HEAP* heap);

struct C_PATH_MODULE_TABLE {
  const char* data_location;
  char* names[REF_PATH_MODULES];
  int32_t name_lengths[REF_PATH_MODULES];
  void* libraries[REF_PATH_MODULES];
  T_REF_PATH_FUNCTION functions[REF_PATH_MODULES];
  int32_t count;
  std::mutex lock;
  C_MBL memory;
};

struct C_REF_MODULE {
  void* libraries[2];  // vrx040.mod, libuser1.so
  T_REF_CREATE create[16];
  T_REF_DESTROY destroy[16];
  T_REF_SIZE size[16];
  T_REF_READ read[16];
  // Of the reference module, when it has them: reads through a descriptor
  // that the adapter opened inside a prefix folder.
  T_REF_FAST_CREATE fast_create;
  T_REF_FAST_READ fast_read;
  const char* data_location;
  std::mutex lock;
  C_PATH_MODULE_TABLE paths;
};

// 0, or -1 when the path table's memory cannot be set up.
int mod_ref_init(char* msg, C_REF_MODULE* r, const char* data_location, C_PAGE_HEAP* heap);
void mod_ref_free(C_REF_MODULE* r);

// Loads the handler of the type's low four bits when needed: 0 or -1.
int opref_select_handler(char* msg, C_REF_MODULE* r, int ref_type);
// The path of a value into buffer (size bytes) with the offset and length
// of a PART value (-1 and -1 without PART). -3 for a malformed PART value.
int opref_file_path(char* msg, C_REF_MODULE* r, int ref_type, int path_rule, const char* path_arg,
                    const char* const* values, const int32_t* lengths, int32_t n_field,
                    const char* input, int32_t input_size, char* buffer, int32_t size,
                    char** path_out, int32_t* offset, int32_t* length);
// The bytes a reference points to, owned by the type's module until
// opref_free_data; null and 0 on failure.
int opref_fetch_data(char* msg, C_REF_MODULE* r, int ref_type, int path_rule, const char* path_arg,
                     const char* const* values, const int32_t* lengths, int32_t n_field,
                     const char* input, int32_t input_size, char** data, int32_t* size);
void opref_free_data(C_REF_MODULE* r, int ref_type, char* data);
// What the program DATA_LOCATION/program writes for a value's bytes (the
// value itself when PLAIN, else the bytes its reference points to), handed
// over as a private temporary file (bop_run_program_on_bytes): 0 with
// *output (kernel heap) and *length; 0 and nothing for an empty value; -2
// when the program failed or the bytes could not be fetched, -3 for a
// malformed PART value, -1 otherwise ("reference has no data.").
int opref_run_program_on_value(char* msg, C_REF_MODULE* r, const char* program, int ref_type, int path_rule,
                               const char* path_arg, const char* const* values, const int32_t* lengths,
                               int32_t n_field, const char* input, int32_t input_size, uint8_t** output,
                               int* length);
int opref_data_size(char* msg, C_REF_MODULE* r, int ref_type, const char* path, int32_t* size);
int opref_read_data(char* msg, C_REF_MODULE* r, int ref_type, const char* path, int32_t offset,
                    int32_t length, char* buffer, int32_t* size_read);
// Offset, length and the path part of a PART value: 0, or -3.
int opref_parse_decimals(char* msg, const char* value, int32_t n, int32_t* offset, int32_t* length,
                         const char** path, int32_t* path_len);
// Opens the file that relative names below folder root, one name at a time
// and following no symbolic link: 0 with the descriptor, or -1.
int opref_open_below(char* msg, const char* root, const char* relative, int32_t n, int* fd);

#endif
