// Clustering modules for the adapters' tests. They write back what they
// were passed, in the order they received it, so a test sees that the
// adapter hands every argument to its place; the handle holds the instance
// count the module was initialised with. CLU_INIT_FAILS builds one whose
// initialise entry fails with the text "no data".
#include <stdio.h>
#include <string.h>

#define CLU_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

struct Handle {
  int instances;
};
[[maybe_unused]] Handle g_handle;
thread_local char g_text[256];

}  // namespace

CLU_ENTRY int clu_initialize(char* msg, const char* data_location, int instances, void** handle) {
  (void)data_location;
#ifdef CLU_INIT_FAILS
  (void)instances;
  (void)handle;
  snprintf(msg, 64, "no data");
  return -3;
#else
  (void)msg;
  g_handle.instances = instances;
  *handle = &g_handle;
  return 0;
#endif
}

CLU_ENTRY void clu_finalize(void* handle) { static_cast<Handle*>(handle)->instances = -1; }

#ifdef CLU_MODULE_2
CLU_ENTRY int clu_cluster_record(char* msg, int index, void* handle, int* out4, char** out1,
                                 int* out2, int* out3, int* ids, char** keywords, int id_count,
                                 int in1, int in2) {
  (void)msg;
  snprintf(g_text, sizeof g_text, "%d|%d %d|%s", static_cast<Handle*>(handle)->instances, in1,
           in2, id_count > 0 ? keywords[0] : "");
  *out4 = index;
  *out1 = g_text;
  *out2 = id_count;
  *out3 = id_count > 0 ? ids[0] : -1;
  return id_count;
}

CLU_ENTRY int clu_cluster_record3(char* msg, int index, void* handle, char** texts, int count,
                                  int a1, int* a2, char** a3, int a4, int* a5, int* a6) {
  if (count == 0) {
    snprintf(msg, 64, "no texts to cluster");
    return -2;
  }
  snprintf(g_text, sizeof g_text, "%d|%s %d %d", static_cast<Handle*>(handle)->instances,
           texts[0], a1, a4);
  *a2 = count;
  *a3 = g_text;
  *a5 = index;
  *a6 = a1 + a4;
  return 0;
}
#else
CLU_ENTRY int clu_cluster_record(char* msg, int index, void* handle, int* out1, char** out2,
                                 int** out3, int* out4, int* ids, char** keywords, int id_count,
                                 int in4, int in5, int in6, char* in3, int in7, char** in1,
                                 int in2) {
  (void)msg;
  snprintf(g_text, sizeof g_text, "%d|%d %d %d %s %d %s %d|%s",
           static_cast<Handle*>(handle)->instances, in4, in5, in6, in3, in7, in1[0], in2,
           id_count > 0 ? keywords[0] : "");
  *out1 = index;
  *out2 = g_text;
  *out3 = ids;
  *out4 = id_count;
  return 7;
}
#endif
