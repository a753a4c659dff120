// A library module for the gateways' library entries: every entry appends
// its name and values to "<TQV_STANDIN_DIR>/library.log" and returns
// GW_LIB_RESULT (0 when unset), with GW_LIB_MESSAGE as its message; the
// available entry hands back 42.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

// The entries pass their arguments after the error buffer as v, and n must be that array's length,
// since v[0] to v[n-1] are read. A drop called with 5, 6 and 7 logs "__oracle_watcher_drop 5 6 7".
int record(char* err, const char* name, const intptr_t* v, int n) {
  std::string line = name;
  for (int i = 0; i < n; i++) line += " " + std::to_string((long long)v[i]);
  line += "\n";
  const char* dir = getenv("TQV_STANDIN_DIR");
  if (dir != nullptr) {
    std::string path = std::string(dir) + "/library.log";
    // Append mode keeps the lines of earlier calls; if the file can't be opened, the call goes
    // unlogged but still gives its message and result.
    FILE* f = fopen(path.c_str(), "a");
    if (f != nullptr) {
      fputs(line.c_str(), f);
      fclose(f);
    }
  }
  const char* message = getenv("GW_LIB_MESSAGE");
  // err must hold 256 bytes: a longer message is cut to 255 characters, and with the variable
  // unset err stays untouched.
  if (message != nullptr) snprintf(err, 256, "%s", message);
  const char* result = getenv("GW_LIB_RESULT");
  return result != nullptr ? atoi(result) : 0;
}

}  // namespace

#define W intptr_t
// C linkage keeps the names unmangled for a lookup by symbol name, and default visibility exports
// them even under -fvisibility=hidden.
#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int __oracle_watcher_create(char* e, W a, W b, W c, W d) {
  const W v[] = {a, b, c, d};
  return record(e, "__oracle_watcher_create", v, 4);
}
EXPORT int __oracle_watcher_drop(char* e, W a, W b, W c) {
  const W v[] = {a, b, c};
  return record(e, "__oracle_watcher_drop", v, 3);
}
EXPORT int __oracle_watcher_restart(char* e, W a, W b, W c) {
  const W v[] = {a, b, c};
  return record(e, "__oracle_watcher_restart", v, 3);
}
EXPORT int __oracle_watcher_notify(char* e, W a, W b, W c, W d, W f, W g, W h, W i, W j, W k, W l, W m, W n) {
  const W v[] = {a, b, c, d, f, g, h, i, j, k, l, m, n};
  return record(e, "__oracle_watcher_notify", v, 13);
}
// out is set whatever GW_LIB_RESULT says, so a failing call hands back 42 too; out itself is not
// logged.
EXPORT int __oracle_watcher_available(char* e, W a, W b, W c, W d, int* out) {
  const W v[] = {a, b, c, d};
  *out = 42;
  return record(e, "__oracle_watcher_available", v, 4);
}
EXPORT int __oracle_import_records_with_watcher(char* e, W a, W b, W c, W d, W f, W g, W h, W i, W j, W k) {
  const W v[] = {a, b, c, d, f, g, h, i, j, k};
  return record(e, "__oracle_import_records_with_watcher", v, 10);
}
EXPORT int __oracle_import_records_without_watcher(char* e, W a, W b, W c, W d, W f, W g, W h, W i, W j, W k, W l,
                                                   W m, W n, W o, W p, W q) {
  const W v[] = {a, b, c, d, f, g, h, i, j, k, l, m, n, o, p, q};
  return record(e, "__oracle_import_records_without_watcher", v, 16);
}
// The letters skip e, the error buffer, so a to r make 17 values, not 18.
EXPORT int __import_mysql_records(char* e, W a, W b, W c, W d, W f, W g, W h, W i, W j, W k, W l, W m, W n, W o, W p,
                                  W q, W r) {
  const W v[] = {a, b, c, d, f, g, h, i, j, k, l, m, n, o, p, q, r};
  return record(e, "__import_mysql_records", v, 17);
}
