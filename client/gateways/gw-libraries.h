// The library entries of the three module files that are loaded as
// shared libraries (vrx021, vrx023, vrx025.mod): each wrapper loads its
// module through gw_load_module, looks its entry up, calls it with the
// error buffer and its pointer-sized values, and unloads the module. No
// statement calls them; they are the modules' interface.
#ifndef CLIENT_GATEWAYS_GW_LIBRARIES_H
#define CLIENT_GATEWAYS_GW_LIBRARIES_H

#include <stdint.h>

enum GwLibraryEntry {
  GW_LIB_ORACLE_WATCHER_CREATE = 0,
  GW_LIB_ORACLE_WATCHER_DROP,
  GW_LIB_ORACLE_WATCHER_RESTART,
  GW_LIB_ORACLE_WATCHER_NOTIFY,
  GW_LIB_ORACLE_WATCHER_AVAILABLE,
  GW_LIB_ORACLE_IMPORT_WITH_WATCHER,
  GW_LIB_ORACLE_IMPORT_WITHOUT_WATCHER,
  GW_LIB_MYSQL_IMPORT,
  GW_LIB_ENTRY_COUNT,
};

// The number of values the entry takes after the error buffer (the
// available entry's int comes after them).
int gw_library_value_count(GwLibraryEntry entry);

// Calls the entry with values (gw_library_value_count of them): 0 for a
// result of 0 or more, else the negative result with the module's message
// ("failed to import records from oracle (%d)." for an import without a
// watcher that gave none), or -1 with the loader's. *available (the
// available entry only) gets the entry's int on success.
int gw_call_library(char* err, GwLibraryEntry entry, const intptr_t* values, int* available);

#endif
