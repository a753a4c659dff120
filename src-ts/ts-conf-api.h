// Exports through which the host, the client library and the engine daemon
// read the configuration. Texts and arrays returned belong to the record;
// the caller frees nothing and uses none of them after
// ts_sys_conf_finalize. Getters that take an index check it.
#ifndef SRC_TS_TS_CONF_API_H
#define SRC_TS_TS_CONF_API_H

#include "src-ts/ts-conf.h"
#include "src-ts/hwzl.h"

// Kernel-internal lookups.
// The path of the index-summary item "table.field" (exact), or null.
const char* conf_lookup_qualified_item(const char* table, const char* field);
// Index of the virtual volume of that name (exact), or -1.
int conf_find_virtual_volume(const char* name);
// One member's fields; 0, or -1 for an index outside the lists.
int conf_get_member(int index, int member, char** host, int* port, char** volume);

#endif
