// The xml parser adapter: XML files read item by item through the xml
// parser module ("vrx043.mod") for the import of files, each item's parts
// bound to the caller's field list of pseudo fields ($XML.NAME, $XML.ATTR,
// $XML.ATTV, $XML.BODY, $XML.PATH, $XML.FILE, $XML.LEVEL; any case).
//
// Invariants:
// - The module loads on first use and stays until the adapter is freed; a
//   failed load is tried again by the next call. Once loaded, the module
//   allocates from the kernel heap the adapter was set up with, through the
//   functions handed to its xml_override entry (one such heap per process).
// - A binding lives from opxml_create to opxml_destroy and is used by one
//   thread at a time; its arrays are one block of the kernel heap. After
//   each item its values point into the module's memory (or to the
//   binding's level text) and stay valid only until the next call.
// - A failed create leaves nothing behind: no parser, no binding.
// - A module's own message takes precedence over the adapter's fallback.
//
// The entry types are the module's own: the module includes this header.
#ifndef SRC_TS_TS_MOD_XML_H
#define SRC_TS_TS_MOD_XML_H

#include <stddef.h>
#include <stdint.h>

#include "src-ts/ts-mod.h"

struct C_PAGE_HEAP;

#define XML_MODULE_FILE "vrx043.mod"

// Kinds of the pseudo fields, in the order of their names.
#define XML_KIND_NAME 0
#define XML_KIND_ATTR 1
#define XML_KIND_ATTV 2
#define XML_KIND_BODY 3
#define XML_KIND_PATH 4
#define XML_KIND_FILE 5
#define XML_KIND_LEVEL 6

typedef void* (*T_XML_ALLOC)(size_t n);
typedef void (*T_XML_FREE)(void* p);
typedef void (*T_XML_OVERRIDE)(T_XML_ALLOC allocate, T_XML_FREE release);
typedef int (*T_XML_CREATE)(char* msg, void** parser);
typedef void (*T_XML_DESTROY)(void* parser);
typedef int (*T_XML_OPEN_FILE)(char* msg, void* parser, const char* path);
typedef int (*T_XML_OPEN_STRING)(char* msg, void* parser, const char* text, int32_t length);
typedef void (*T_XML_CLOSE)(void* parser);
// 0 with the next item's parts, positive at the end, negative on failure.
typedef int (*T_XML_PARSE)(char* msg, void* parser, const char** file, int32_t* file_len,
                           const char** name, int32_t* name_len, const char** attr,
                           int32_t* attr_len, const char** attv, int32_t* attv_len,
                           const char** body, int32_t* body_len, const char** path,
                           int32_t* path_len, int32_t* level);

struct C_XML_MODULE {
  C_MODULE_SHORT_HEAD head;
  C_PAGE_HEAP* heap;  // the kernel's, for bindings and the module
  T_XML_OVERRIDE xml_override;
  T_XML_CREATE xml_create;
  T_XML_DESTROY xml_destroy;
  T_XML_OPEN_FILE xml_open_file;
  T_XML_OPEN_STRING xml_open_string;
  T_XML_CLOSE xml_close;
  T_XML_PARSE xml_parse;
};

// One parser instance bound to a field list.
struct C_XML_BINDING {
  int32_t count;         // fields in the caller's list
  void* block;           // holds the four arrays below
  const char** values;   // count pointers handed out after each item
  int32_t* lengths;      // count lengths
  uint8_t* kinds;        // count kinds, padded to a multiple of 4
  char* level_text;      // 64 bytes: the last item's level in decimal
  void* parser;          // the module's handle
};

void mod_xml_init(C_XML_MODULE* m, const char* data_location, C_PAGE_HEAP* heap);
void mod_xml_free(C_XML_MODULE* m);
int mod_xml_load(char* msg, C_XML_MODULE* m);

// The kind of a pseudo field name, or -1 when it is none.
int opxml_field_kind(const char* name);
int opxml_create(char* msg, C_XML_MODULE* m, const char* const* names, int32_t count,
                 C_XML_BINDING** out);
int opxml_destroy(char* msg, C_XML_MODULE* m, C_XML_BINDING* b);
int opxml_open_file(char* msg, C_XML_MODULE* m, C_XML_BINDING* b, const char* path);
int opxml_open_string(char* msg, C_XML_MODULE* m, C_XML_BINDING* b, const char* text,
                      int32_t length);
int opxml_close(char* msg, C_XML_MODULE* m, C_XML_BINDING* b);
// 0 with the item's values in field-list order, positive at the end of the
// input, negative on failure.
int opxml_parse(char* msg, C_XML_MODULE* m, C_XML_BINDING* b, const char*** values,
                int32_t** lengths);

#endif
