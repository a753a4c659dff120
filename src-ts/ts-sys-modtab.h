// The module table of the workspace: the adapters of the plug-in module
// files. Until the module manager exists it is an empty table that start-up
// creates and shutdown frees; this is its whole seam.
#ifndef SRC_TS_TS_SYS_MODTAB_H
#define SRC_TS_TS_SYS_MODTAB_H

#include "sys/sy-heap.h"

struct C_MODULE_TABLE {
  const char* data_location;  // DATA_LOCATION, owned by the configuration
  int session_count;          // MAX_NO_OF_SESSIONS: instances per module
  C_PAGE_HEAP* heap;          // the working memory modules are handed
  int count;                  // adapters loaded: always 0 here
};

// A new empty table in *out: 0, or -1 with the text in msg.
int modtab_create(char* msg, C_MODULE_TABLE** out, const char* data_location, int session_count,
                  C_PAGE_HEAP* heap);
// Frees the table; a null pointer is accepted. *table becomes null.
void modtab_free(C_MODULE_TABLE** table);

#endif
