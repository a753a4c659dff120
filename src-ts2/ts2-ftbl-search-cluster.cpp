// Record clustering: the texts of each listed record's fields are cooked
// into keyword texts by the language module (the highlighting extraction
// at compound level 2) and handed, one per record, with the caller's
// arguments to a clustering module.
//
// Invariants:
// - a record's joined text holds at most kJoinLimit bytes: the field that
//   would pass it is cut there and no later field is added;
// - every keyword text lies in a buffer sized for it and is NUL-terminated
//   (query cooking stops before a keyword that would not fit);
// - the texts and their table are freed on every path, after the module
//   has returned; what the module writes into its outputs is the caller's.
#include <string.h>

#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-trio.h"
#include "src-ts2/qx-cook-query.h"
#include "src-ts2/ts2-ftbl-search.h"
#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"

namespace {

const char kTs2FtblSearchClusterTag[] = "src-ts2/ts2-ftbl-search-cluster";
const int kJoinSize = 4096;
const int kJoinLimit = 4093;
const int kCompoundLevel = 2;

// The keyword texts of the records, one per id; freed with the table.
struct Cooked {
  char** texts = nullptr;
  int count = 0;
  ~Cooked() {
    for (int i = 0; texts != nullptr && i < count; i++) srch_heap_free(texts[i]);
    srch_heap_free(texts);
  }
};

// The keyword text of text (NUL-terminated, length bytes) into a new
// buffer of size bytes.
int cook(C_TABLE_HANDLE* h, char* msg, const char* text, int size, int language, int charset, char** out,
         const char* site) {
  *out = (char*)srch_heap_alloc(kTs2FtblSearchClusterTag, __LINE__, size);
  if (*out == nullptr) return sy_msg(msg, "cannot allocate %d bytes (%s)", size, site);
  (*out)[0] = 0;
  int length = 0;
  int r = cook_user_query(msg, h->owner_session, *out, &length, text, size, COOK_MODE_HIGHLIGHTING, language,
                          charset, kCompoundLevel);
  return r < 0 ? -1 : 0;
}

int need_ids(char* msg, const int32_t* ids, int count) {
  if (count < 0) return sy_msg(msg, "negative record count %d.", count);
  return count > 0 && ids == nullptr ? sy_msg(msg, "no record ids given.") : 0;
}

C_MODULE_TABLE* modules(char* msg) {
  C_MODULE_TABLE* m = mod_table();
  if (m == nullptr) sy_msg(msg, "clustering modules not available.");
  return m;
}

// A module's result: 0 is success, anything else a failure.
int module_result(char* msg, int r) {
  if (r == 0) return 0;
  if (msg[0] == 0) sy_msg(msg, "clustering module failed (%d).", r);
  return -1;
}

}  // namespace

int ts2ftbl_cluster_record(C_TABLE_HANDLE* h, char* msg, int* out1, char** out2, int** out3, int* out4,
                           int32_t* ids, int id_count, char** in1, int in2, char** field_names, int field_count,
                           char* in3, int in4, int in5, int in6, int in7, int language, int charset) {
  if (need_ids(msg, ids, id_count) < 0) return -1;
  if (field_count > 0 && field_names == nullptr) return sy_msg(msg, "no field names given.");
  C_MODULE_TABLE* m = modules(msg);
  if (m == nullptr) return -1;
  Cooked cooked;
  size_t table_bytes = sizeof(char*) * (size_t)(id_count > 0 ? id_count : 1);
  if ((cooked.texts = (char**)srch_heap_alloc(kTs2FtblSearchClusterTag, __LINE__, (int64_t)table_bytes)) == nullptr)
    return sy_msg(msg, "cannot allocate %d bytes (C2871)", (int)table_bytes);
  char* joined = (char*)srch_heap_alloc(kTs2FtblSearchClusterTag, __LINE__, kJoinSize);
  if (joined == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C2872)", kJoinSize);
  int r = 0;
  for (int i = 0; r == 0 && i < id_count; i++) {
    int n = 0;
    for (int f = 0; r == 0 && f < field_count; f++) {
      const char* value = nullptr;
      int32_t length = 0;
      r = trio_read_field_data(h->owner_session, h->table, &h->state->image, field_names[f], ids[i], &value,
                               &length);
      if (r != 0) break;
      int blank = n > 0 ? 1 : 0;
      int room = kJoinLimit - n - blank;
      if (room <= 0) break;
      if (blank) joined[n++] = ' ';
      int take = length < 0 ? 0 : length > room ? room : length;
      if (take > 0) memcpy(joined + n, value, (size_t)take);
      n += take;
      if (take < length) break;
    }
    if (r > 0) r = sy_msg(msg, "record %d not found.", ids[i]);
    if (r < 0) break;
    joined[n] = 0;
    r = cook(h, msg, joined, n + 16, language, charset, &cooked.texts[i], "C2873");
    cooked.count = i + 1;
  }
  srch_heap_free(joined);
  if (r < 0) return -1;
  r = mod_cluster_record(msg, &m->cluster, out1, out2, out3, out4, ids, cooked.texts, id_count, in1, in2, in4, in5,
                         in6, in3, in7);
  return module_result(msg, r);
}

int ts2ftbl_cluster_record2(C_TABLE_HANDLE* h, char* msg, const char* field_name, int32_t* ids, int id_count,
                            int language, int charset, char** out1, int in1, int* out2, int* out3, int in2,
                            int* out4) {
  if (need_ids(msg, ids, id_count) < 0) return -1;
  C_MODULE_TABLE* m = modules(msg);
  if (m == nullptr) return -1;
  Cooked cooked;
  size_t table_bytes = sizeof(char*) * (size_t)(id_count > 0 ? id_count : 1);
  if ((cooked.texts = (char**)srch_heap_alloc(kTs2FtblSearchClusterTag, __LINE__, (int64_t)table_bytes)) == nullptr)
    return sy_msg(msg, "cannot allocate %d bytes (C2861)", (int)table_bytes);
  for (int i = 0; i < id_count; i++) {
    const char* value = nullptr;
    int32_t length = 0;
    int r = trio_read_field_data(h->owner_session, h->table, &h->state->image, field_name ? field_name : "", ids[i],
                                 &value, &length);
    if (r > 0) r = sy_msg(msg, "record %d not found.", ids[i]);
    if (r < 0) return -1;
    if (length < 0) length = 0;
    // The cooking reads a NUL-terminated text; a stored value need not be.
    char* text = (char*)srch_heap_alloc(kTs2FtblSearchClusterTag, __LINE__, (int64_t)length + 1);
    if (text == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C2863)", length + 1);
    if (length > 0) memcpy(text, value, (size_t)length);
    text[length] = 0;
    r = cook(h, msg, text, length + 128, language, charset, &cooked.texts[i], "C2863");
    srch_heap_free(text);
    cooked.count = i + 1;
    if (r < 0) return -1;
  }
  int r = mod_cluster2_record(msg, &m->cluster2, out4, out1, out2, out3, ids, cooked.texts, id_count, in1, in2);
  return module_result(msg, r);
}
