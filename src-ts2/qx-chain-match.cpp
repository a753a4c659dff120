// The key match of a chain step; see qx-chain-match.h.
#include "src-ts2/qx-chain-match.h"

#include <string.h>

#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-trio.h"
#include "src-ts2/ts2-ftbl-selexpr.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-misc-qtext.h"
#include "src-ts2/ts2-nrqs-sort.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

const char kTag[] = "src-ts2/qx-chain-match";

// The ids gathered over every source record, sorted once at the end.
struct Gathered {
  int32_t* ids = nullptr;
  int64_t count = 0;
  int64_t capacity = 0;
  ~Gathered() { srch_heap_free(ids); }
};

int gather(char* msg, Gathered* g, const int32_t* ids, int32_t n) {
  if (g->count + n > g->capacity) {
    int64_t room = g->capacity * 2 > g->count + n ? g->capacity * 2 : g->count + n + 256;
    if (room > INT32_MAX) return sy_msg(msg, "too many records matched by chain keys");
    int32_t* grown = (int32_t*)srch_heap_alloc(kTag, __LINE__, room * (int64_t)sizeof(int32_t));
    if (grown == nullptr) return sy_msg(msg, "cannot allocate %lld bytes (C28335)", (long long)room * 4);
    if (g->count > 0) memcpy(grown, g->ids, (size_t)g->count * sizeof(int32_t));
    srch_heap_free(g->ids);
    g->ids = grown;
    g->capacity = room;
  }
  if (n > 0) memcpy(g->ids + g->count, ids, (size_t)n * sizeof(int32_t));
  g->count += n;
  return 0;
}

// The value as a select-condition text that selects exactly itself:
// wildcards and backslashes escaped. 0, 1 when the value can match
// nothing (empty, or holding a NUL), -1 on failure.
int exact_text(char* msg, const char* value, int32_t length, char** out) {
  *out = nullptr;
  if (value == nullptr || length <= 0 || memchr(value, 0, (size_t)length) != nullptr) return 1;
  char* t = (char*)srch_heap_alloc(kTag, __LINE__, (int64_t)length * 2 + 1);
  if (t == nullptr) return sy_msg(msg, "cannot allocate %lld bytes (C28336)", (long long)length * 2 + 1);
  int32_t k = 0;
  for (int32_t i = 0; i < length; i++) {
    if (value[i] == '*' || value[i] == '?' || value[i] == '\\') t[k++] = '\\';
    t[k++] = value[i];
  }
  t[k] = 0;
  *out = t;
  return 0;
}

// Key fields must be of a type whose index holds whole values.
int check_key_fields(char* msg, C_TABLE_HANDLE* into, const char* const* keys, int32_t key_count) {
  const C_TABLE_SCHEMA* s = ftbl_schema(into->table);
  if (s == nullptr) return sy_msg(msg, "table closed or not opened.");
  for (int32_t i = 0; i < key_count; i++) {
    char b[64];
    int field_no = schema_find_field(nullptr, s, keys[i]);
    if (field_no < 0) return sy_msg(msg, "unknown field name '%s'.", sy_shorten_name(b, sizeof b, keys[i]));
    T_FIELD_TYPE type = {};
    if (schema_get_field_type(s, field_no, &type) != 0)
      return sy_msg(msg, "cannot get field type of '%s'", sy_shorten_name(b, sizeof b, keys[i]));
    uint32_t base = type.flags & FT_BASE_MASK;
    if (base == FT_TEXT || base == FT_BLOB || base == FT_IMAGE || base == FT_AUDIO)
      return sy_msg(msg, "chain key field '%s' of type TEXT, BLOB, IMAGE or AUDIO cannot be matched",
                    sy_shorten_name(b, sizeof b, keys[i]));
  }
  return 0;
}

// The records of into matching one source record's values, gathered.
int match_record(char* msg, C_TABLE_HANDLE* into, const char* const* keys, int32_t key_count, const char** values,
                 const int32_t* lengths, Gathered* g) {
  int32_t* found = nullptr;
  int32_t n = -1;
  int r = 0;
  for (int32_t k = 0; k < key_count && r == 0 && n != 0; k++) {
    char* text = nullptr;
    r = exact_text(msg, values[k], lengths[k], &text);
    if (r == 1) {
      // An empty value matches nothing.
      n = 0;
      r = 0;
      break;
    }
    if (r < 0) break;
    int32_t* ids = nullptr;
    int32_t m = 0;
    r = selexpr_condition_ids(into, msg, keys[k], QOP_EQ, text, found, n < 0 ? -1 : n, &ids, &m);
    srch_heap_free(text);
    srch_heap_free(found);
    found = ids;
    n = r < 0 ? 0 : m;
  }
  if (r == 0 && n > 0) r = gather(msg, g, found, n);
  srch_heap_free(found);
  return r < 0 ? -1 : 0;
}

}  // namespace

int cneva_match_keys(char* msg, C_TABLE_HANDLE* from, const int32_t* from_ids, int32_t from_count,
                     C_TABLE_HANDLE* into, const char* const* keys, int32_t key_count, C_RECORD_SET* out) {
  rset_init(out, msg);
  if (from == nullptr || from->state == nullptr || from->table == nullptr || into == nullptr ||
      into->state == nullptr || into->table == nullptr)
    return sy_msg(msg, "table closed or not opened.");
  C_RECORD_IMAGE* img = &from->state->image;
  if (key_count <= 0 || img->bound_count != key_count)
    return sy_msg(msg, "chain key variable count mismatched I=%d, O=%d (C93684)", (int)img->bound_count,
                  (int)key_count);
  if (check_key_fields(msg, into, keys, key_count) < 0) return -1;
  const char** values = (const char**)srch_heap_alloc(kTag, __LINE__, (int64_t)key_count * sizeof(char*));
  int32_t* lengths = (int32_t*)srch_heap_alloc(kTag, __LINE__, (int64_t)key_count * sizeof(int32_t));
  Gathered g;
  int r = values != nullptr && lengths != nullptr
              ? 0
              : sy_msg(msg, "cannot allocate %d bytes (C28337)", (int)(key_count * (sizeof(char*) + 4)));
  for (int32_t i = 0; i < from_count && r == 0; i++) {
    int live = 0;
    r = ftbl_record_exists(from->owner_session, from->table, from_ids[i], &live);
    if (r < 0 || !live) continue;
    int language = 0, charset = 0;
    r = trio_read_row(from->owner_session, from->table, img, from_ids[i], values, lengths, &language, &charset);
    if (r == 1) {
      r = 0;  // no record behind the id: nothing to match
      continue;
    }
    if (r < 0) break;
    r = match_record(msg, into, keys, key_count, values, lengths, &g);
  }
  srch_heap_free(values);
  srch_heap_free(lengths);
  if (r < 0) return -1;
  int32_t unique = 0;
  if (g.count > 0) {
    nrqs_sort_int(g.ids, (int32_t)g.count);
    nrqs_unique_int(g.ids, &unique, (int32_t)g.count);
    out->ids = g.ids;
    out->count = unique;
    g.ids = nullptr;
  }
  return 0;
}
