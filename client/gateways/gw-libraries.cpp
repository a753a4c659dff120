// The library entries of the gateway modules (see gw-libraries.h).
#include "client/gateways/gw-libraries.h"

#include <utility>

#include "client/api/vrxc-errors.h"
#include "client/gateways/gw-gateways.h"
#include "src-ts/hwzl.h"
#include "sys/sy-dl.h"

namespace {

struct Entry {
  const char* name;
  const char* module;
  const char* pack;
  // Leaves out the error buffer that goes first and the available entry's int pointer that goes
  // last.
  int values;
};

// Indexed directly by GwLibraryEntry, so the rows must keep the enum's order; a swapped row would
// call another entry with the wrong number of values.
const Entry kEntries[GW_LIB_ENTRY_COUNT] = {
    {"__oracle_watcher_create", "vrx023.mod", "oracle watcher", 4},
    {"__oracle_watcher_drop", "vrx023.mod", "oracle watcher", 3},
    {"__oracle_watcher_restart", "vrx023.mod", "oracle watcher", 3},
    {"__oracle_watcher_notify", "vrx023.mod", "oracle watcher", 13},
    {"__oracle_watcher_available", "vrx023.mod", "oracle watcher", 4},
    {"__oracle_import_records_with_watcher", "vrx023.mod", "oracle watcher", 10},
    {"__oracle_import_records_without_watcher", "vrx021.mod", "oracle gateway", 16},
    {"__import_mysql_records", "vrx025.mod", "mysql gateway", 17},
};

// Spreads v into separate arguments: the indexes 0, 1, 2 make a call of type int(char*, intptr_t,
// intptr_t, intptr_t). The cast is unchecked, so the count and the tail types must match the
// module's function.
template <class... Tail, size_t... I>
int call_with(void* entry, char* err, const intptr_t* v, std::index_sequence<I...>, Tail... tail) {
  using Fn = int (*)(char*, decltype((void)I, intptr_t{})..., Tail...);
  return reinterpret_cast<Fn>(entry)(err, v[I]..., tail...);
}

int call(void* entry, int values, char* err, const intptr_t* v, int* available) {
  switch (values) {
    case 3:
      return call_with(entry, err, v, std::make_index_sequence<3>());
    case 4:
      // Two kinds of entry take four values; a non-null available picks the one with the extra int
      // pointer.
      return available != nullptr ? call_with(entry, err, v, std::make_index_sequence<4>(), available)
                                  : call_with(entry, err, v, std::make_index_sequence<4>());
    case 10:
      return call_with(entry, err, v, std::make_index_sequence<10>());
    case 13:
      return call_with(entry, err, v, std::make_index_sequence<13>());
    case 16:
      return call_with(entry, err, v, std::make_index_sequence<16>());
    // Stands for 17 values; a row with a new count needs its own case, or v is read past its end.
    default:
      return call_with(entry, err, v, std::make_index_sequence<17>());
  }
}

}  // namespace

int gw_library_value_count(GwLibraryEntry entry) { return kEntries[entry].values; }

int gw_call_library(char* err, GwLibraryEntry entry, const intptr_t* values, int* available) {
  const Entry& e = kEntries[entry];
  void* library = gw_load_module(err, ts_sys_conf_get_data_location(), e.module, e.pack);
  if (library == nullptr) return -1;
  void* fn = sy_dl_entry(library, e.name);
  if (fn == nullptr) {
    sy_dl_close(library);
    return vrxc_set_message(err, "'%s' corrupted.", e.module);
  }
  int got = 0;
  bool asks = entry == GW_LIB_ORACLE_WATCHER_AVAILABLE;
  // Emptied so that, after a failure, an empty buffer means the module gave no message.
  err[0] = 0;
  int rc = call(fn, e.values, err, values, asks ? &got : nullptr);
  sy_dl_close(library);
  if (rc < 0) {
    if (entry == GW_LIB_ORACLE_IMPORT_WITHOUT_WATCHER && err[0] == 0)
      vrxc_set_message(err, "failed to import records from oracle (%d).", rc);
    return rc;
  }
  // The module writes to a local, so the caller's int stays untouched when the call fails.
  if (asks && available != nullptr) *available = got;
  return 0;
}
