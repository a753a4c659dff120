// The MARC parser adapter: MARC files split into records through the MARC
// parser module ("vrx047.mod") for the record layer's import of files.
// Each parser handle is used by one import at a time; the entries'
// results are returned unchanged.
#ifndef SRC_TS_TS_MOD_MARC_H
#define SRC_TS_TS_MOD_MARC_H

#include "src-ts/ts-mod.h"

#define MARC_MODULE_FILE "vrx047.mod"

typedef int (*T_MARC_CREATE)(char* msg, char** texts, char* text, void** parser);
typedef void (*T_MARC_DESTROY)(void* parser);
typedef int (*T_MARC_OPEN_FILE)(char* msg, void* parser, const char* path);
typedef int (*T_MARC_OPEN_STRING)(char* msg, void* parser, const char* text, int len);
typedef void (*T_MARC_CLOSE)(void* parser);
typedef int (*T_MARC_PARSE)(char* msg, void* parser, char*** values, int** lengths);
typedef void (*T_MARC_MEMORY)(void);

struct C_MARC_MODULE {
  C_MODULE_SHORT_HEAD head;
  T_MARC_CREATE marc_create;
  T_MARC_DESTROY marc_destroy;
  T_MARC_OPEN_FILE marc_open_file;
  T_MARC_OPEN_STRING marc_open_string;
  T_MARC_CLOSE marc_close;
  T_MARC_PARSE marc_parse;
  T_MARC_MEMORY marc_override_memory_function;  // required, never called
};

void mod_marc_init(C_MARC_MODULE* m, const char* data_location);
void mod_marc_free(C_MARC_MODULE* m);
int mod_marc_load(char* msg, C_MARC_MODULE* m);
int mod_marc_create(char* msg, C_MARC_MODULE* m, char** texts, char* text, void** parser);
int mod_marc_open_file(char* msg, C_MARC_MODULE* m, void* parser, const char* path);
int mod_marc_open_string(char* msg, C_MARC_MODULE* m, void* parser, const char* text, int len);
int mod_marc_parse(char* msg, C_MARC_MODULE* m, void* parser, char*** values, int** lengths);
int mod_marc_destroy(char* msg, C_MARC_MODULE* m, void* parser);
int mod_marc_close(char* msg, C_MARC_MODULE* m, void* parser);

#endif
