// A term-suggestion builder: the entry BUILD DATA calls. By the limit it is
// given: 98 fails without a message, 99 fails with a message that lists the
// arguments (workspace 1 when one was given), anything else succeeds with a
// positive result.
#include <stdio.h>

#include <string>

extern "C" __attribute__((visibility("default"))) int __vrs_main(char* err, void* workspace, const char* volume,
                                                                 const char* table, char** fields, int field_count,
                                                                 int limit, int language, int charset) {
  if (limit == 98) return -1;
  if (limit != 99) return 5;
  std::string names;
  for (int i = 0; i < field_count; i++) names += (i ? "," : "") + std::string(fields[i]);
  snprintf(err, 1024, "vrs %s %s %d %s %d %d %d %d", volume, table, field_count, names.c_str(), limit, language,
           charset, workspace != nullptr ? 1 : 0);
  return -3;
}
