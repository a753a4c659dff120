// The fml parser adapter: tagged files split into records and fields
// through the fml parser module ("vrx041.mod"), for the import of files.
// Every forwarder loads the module on first use and passes its arguments
// and the entry's result unchanged; a parser is used by one thread at a
// time and allocates from the heap it was created with.
//
// The entry types are the module's own: the module includes this header.
#ifndef SRC_TS_TS_MOD_FML_H
#define SRC_TS_TS_MOD_FML_H

#include <stdint.h>

#include "src-ts/ts-mod.h"

struct C_PAGE_HEAP;

#define FML_MODULE_FILE "vrx041.mod"

// Kinds of a tag's value.
#define FML_KIND_TEXT 0       // the field's text
#define FML_KIND_REFERENCE 1  // "%d %d " offset, length, then the source's name
#define FML_KIND_REFERENCE_SHORT 2  // the same with the source's short name

// Reading modes.
#define FML_MODE_LINE_START 0   // a line beginning with a start tag opens its field
#define FML_MODE_LINE_END 1     // a line ending with a start tag opens its field
#define FML_MODE_STREAM_NEXT 2  // a field runs from its start tag to the next tag's
#define FML_MODE_STREAM_UPTO 3  // a field runs up to its start tag
#define FML_MODE_STREAM_PAIR 20 // a field runs from its start tag to its end tag

// The longest start or end tag: the parser keeps a tag in one line of its
// own, and a longer one would run past it. fml_create and the import
// refuse longer tags.
#define FML_MAX_TAG_LENGTH 4095

typedef int (*T_FML_CREATE)(char* msg, const int32_t* field_map, int32_t field_count,
                            const char* const* start_tags, const char* const* end_tags,
                            const int32_t* kinds, int32_t tag_count, int32_t value_limit,
                            C_PAGE_HEAP* heap, void** parser);
typedef void (*T_FML_DESTROY)(void* parser);
typedef int (*T_FML_OPEN_FILE)(char* msg, void* parser, const char* path, const char* short_name,
                               int32_t mode);
typedef int (*T_FML_OPEN_STRING)(char* msg, void* parser, const char* text, int32_t length,
                                 int32_t mode);
typedef int (*T_FML_CLOSE)(void* parser);
// 0 with the record's field values and lengths (valid until the next call
// on the parser), 1 when no record is left.
typedef int (*T_FML_PARSE)(char* msg, void* parser, char*** values, int32_t** lengths);

struct C_FML_MODULE {
  C_MODULE_SHORT_HEAD head;
  T_FML_CREATE fml_create;
  T_FML_DESTROY fml_destroy;
  T_FML_OPEN_FILE fml_open_file;
  T_FML_OPEN_STRING fml_open_string;
  T_FML_CLOSE fml_close;
  T_FML_PARSE fml_parse;
};

void mod_fml_init(C_FML_MODULE* m, const char* data_location);
void mod_fml_free(C_FML_MODULE* m);
int mod_fml_load(char* msg, C_FML_MODULE* m);
int mod_fml_create(char* msg, C_FML_MODULE* m, const int32_t* field_map, int32_t field_count,
                   const char* const* start_tags, const char* const* end_tags,
                   const int32_t* kinds, int32_t tag_count, int32_t value_limit,
                   C_PAGE_HEAP* heap, void** parser);
int mod_fml_destroy(char* msg, C_FML_MODULE* m, void* parser);
int mod_fml_open_file(char* msg, C_FML_MODULE* m, void* parser, const char* path,
                      const char* short_name, int32_t mode);
int mod_fml_open_string(char* msg, C_FML_MODULE* m, void* parser, const char* text,
                        int32_t length, int32_t mode);
int mod_fml_close(char* msg, C_FML_MODULE* m, void* parser);
int mod_fml_parse(char* msg, C_FML_MODULE* m, void* parser, char*** values, int32_t** lengths);

#endif
