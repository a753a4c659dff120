// A term suggestion module for the adapter's tests, built once per letter
// (SUGGEST_LETTER_C, _J or _K). Its answer spells out what it was passed:
// the keywords joined by ',', then the caller's text, number and charset and
// the instance index. SUGGEST_INIT_FAILS builds one whose initialise entry
// fails with the text "no data".
#include <stdio.h>
#include <string.h>

#define VRS_ENTRY extern "C" __attribute__((visibility("default")))

#if defined(SUGGEST_LETTER_C)
#define VRS(name) VRS_C_##name
#elif defined(SUGGEST_LETTER_J)
#define VRS(name) VRS_J_##name
#else
#define VRS(name) VRS_K_##name
#endif

namespace {
[[maybe_unused]] int g_instances;
}

VRS_ENTRY int VRS(initialize)(char* msg, const char* data_location, int instances, void** handle) {
  (void)data_location;
#ifdef SUGGEST_INIT_FAILS
  (void)instances;
  (void)handle;
  snprintf(msg, 64, "no data");
  return -1;
#else
  (void)msg;
  g_instances = instances;
  *handle = &g_instances;
  return 0;
#endif
}

VRS_ENTRY void VRS(finalize)(void* handle) { *static_cast<int*>(handle) = -1; }

VRS_ENTRY int VRS(get_term_associate)(char* msg, int index, void* handle, char* out, int out_size,
                                      int* out_count, char** keywords, int keyword_count,
                                      const char* text, int number, int charset) {
  if (number < 0) {
    snprintf(msg, 64, "negative number");
    return -4;
  }
  int n = 0;
  out[0] = 0;
  for (int i = 0; i < keyword_count; i++)
    n += snprintf(out + n, (size_t)(out_size - n), "%s%s", i ? "," : "", keywords[i]);
  snprintf(out + n, (size_t)(out_size - n), "|%s|%d|%d|%d|%d", text ? text : "", number, charset,
           index, *static_cast<int*>(handle));
  *out_count = keyword_count;
  return 5;  // a positive result: the adapter makes it 0
}
