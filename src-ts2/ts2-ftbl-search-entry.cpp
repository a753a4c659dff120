// The key listing of the select entries (ts2_table_select_entry): their
// field conditions become one select condition on one index, and the index
// evaluator lists the keys it selects with their records.
//
// Invariants:
// - the call ends, whatever happens, with the query list cleared and the
//   field weights removed, and frees the condition, the token buffer, the
//   key scratch and the evaluator it made;
// - a key is copied into the caller's buffer cut to the key size, always
//   NUL-terminated inside it; nothing is written past max_keys entries;
// - a list without select entries lists no key and needs no evaluator;
// - an excluding select entry is refused: a key condition can only choose
//   keys, so listing it would give the keys it asks to remove;
// - the conditions are ANDed into one key range: OR, ANDNOT, a second
//   pattern and an empty value are refused with a message, never answered
//   by a part of the conditions.
#include <string.h>
#include <strings.h>

#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-ftbl-eval.h"
#include "src-ts2/ts2-ftbl-search.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-misc-qtext.h"
#include "src-ts2/ts2-misc-selcond.h"
#include "src-ts2/ts2-pars-scan.h"
#include "sys/sy-msg.h"

namespace {

const char kTs2FtblSearchEntryTag[] = "src-ts2/ts2-ftbl-search-entry";
const int kTokenSize = 2048;

// Every field condition of the select entries into the one condition. A
// key listing reads one key range of one index, so only what that range can
// say is taken: conditions joined by AND (and parentheses around them),
// bounds that tighten each other and at most one pattern. OR and ANDNOT
// would need keys of several ranges (or keys left out), a second pattern the
// keys of both; each is refused with a message rather than answered by the
// last pattern alone. An empty value would select every key: refused too.
int add_conditions(char* msg, C_SELECT_CONDITION* cond, const char* value, char* token, int* patterns) {
  C_QUERY_SCANNER scan;
  qscan_init(&scan, msg);
  qscan_set_text(&scan, value);
  for (;;) {
    int32_t not_like = 0;
    int r = qscan_condition(&scan, token, kTokenSize, &not_like);
    if (r <= 0) return r;
    if (strcasecmp(token, "AND") == 0 || strcmp(token, "(") == 0 || strcmp(token, ")") == 0) continue;
    if (strcasecmp(token, "OR") == 0 || strcasecmp(token, "ANDNOT") == 0)
      return sy_msg(msg, "'%s' can't join conditions in a key listing.", strcasecmp(token, "OR") == 0 ? "OR" : "ANDNOT");
    char *index = nullptr, *text = nullptr;
    int op = 0;
    if (ts2misc_parse_field_condition(msg, &index, &op, &text, token) < 0) return -1;
    if (not_like) return sy_msg(msg, "'not like' can't be used in a key listing.");
    if (text == nullptr || text[0] == 0) return sy_msg(msg, "empty value in a key listing condition.");
    if ((op == QOP_EQ || op == QOP_LIKE) && ++*patterns > 1)
      return sy_msg(msg, "only one '=' or 'like' condition can be used in a key listing.");
    if (selcond_add_by_index(cond, index, op, text, SELCOND_METHOD_SELECT) < 0) return -1;
  }
}

// What one call owns; freed by its destructor on every path.
struct EntryRun {
  C_SEARCH_CONTEXT* c;
  char* msg;
  const T_SEARCH_ENTRIES* ev = ts2eval_entries();
  C_SELECT_CONDITION cond;
  C_INDEX_EVALUATOR* ix = nullptr;
  char* token = nullptr;
  char* keys = nullptr;

  EntryRun(C_TABLE_HANDLE* h, char* m, C_SEARCH_CONTEXT* ctx) : c(ctx), msg(m) {
    selcond_init(&cond, msg, h);
    ts2ftbl_set_field_weights(c, msg, nullptr, 0);
  }
  ~EntryRun() {
    ev->ixeva_release(ix);
    selcond_free(&cond);
    srch_heap_free(token);
    srch_heap_free(keys);
    ts2ftbl_set_field_weights(c, msg, nullptr, 0);
    qlist_clear(&c->queries);
  }
};

}  // namespace

int ts2ftbl_select_entry(C_TABLE_HANDLE* h, char* msg, int max_keys, int max_records, int key_size, char** keys,
                         int32_t** record_lists, int32_t* key_count, int32_t* record_counts, int descending) {
  if (key_count) *key_count = 0;
  C_SEARCH_CONTEXT* c = ts2ftbl_context(h);
  if (c == nullptr) return sy_msg(msg, "table closed or not opened.");
  ts2ftbl_bind_query_messages(c, msg);
  EntryRun run(h, msg, c);
  if (key_count == nullptr) return sy_msg(msg, "no place for the key count.");
  if (max_keys < 0 || max_records < 0 || key_size < 0)
    return sy_msg(msg, "negative size for a key listing (%d, %d, %d).", max_keys, max_records, key_size);
  if (max_keys > 0 && (keys == nullptr || record_counts == nullptr || (max_records > 0 && record_lists == nullptr)))
    return sy_msg(msg, "no place for the keys or their records.");
  if ((run.token = (char*)srch_heap_alloc(kTs2FtblSearchEntryTag, __LINE__, kTokenSize)) == nullptr)
    return sy_msg(msg, "cannot allocate %d bytes (C5676)", kTokenSize);
  int patterns = 0;
  for (int i = 0; i < c->queries.count; i++) {
    T_QUERY_ENTRY e;
    if (qlist_get(&c->queries, i, &e) < 0) return -1;
    if (e.method != QLIST_METHOD_SELECT || e.value == nullptr || e.value[0] == 0) continue;
    // A key condition cannot leave keys out: listed as it stands, an
    // exclusion (or a NOT LIKE, which is kept as its LIKE excluded) would
    // list the very keys it removes.
    if (e.exclude) return sy_msg(msg, "an excluding select query can't be used in a key listing.");
    if (add_conditions(msg, &run.cond, e.value, run.token, &patterns) < 0) return -1;
  }
  if (run.cond.index_name == nullptr || max_keys == 0) return 0;
  if (run.ev->ixeva_create(&run.ix, msg, h) < 0 || run.ev->ixeva_init(run.ix) < 0) return -1;
  // The evaluator writes the keys one after the other; the caller has a
  // buffer per key.
  int room = key_size > 0 ? key_size : 1;
  int64_t bytes = (int64_t)max_keys * room;
  if ((run.keys = (char*)srch_heap_alloc(kTs2FtblSearchEntryTag, __LINE__, bytes)) == nullptr)
    return sy_msg(msg, "cannot allocate %lld bytes (C5677)", (long long)bytes);
  memset(run.keys, 0, (size_t)bytes);
  int32_t listed = 0;
  if (run.ev->ixeva_select_entry(run.ix, max_keys, max_records, room, run.keys, record_lists, &listed,
                                 record_counts, descending, &run.cond) < 0)
    return -1;
  if (listed < 0 || listed > max_keys) return sy_msg(msg, "key listing gave %d keys for %d.", listed, max_keys);
  for (int k = 0; k < listed; k++) {
    if (key_size == 0) continue;
    const char* from = run.keys + (int64_t)k * room;
    size_t n = strnlen(from, (size_t)room);
    if (n >= (size_t)key_size) n = (size_t)key_size - 1;
    memcpy(keys[k], from, n);
    keys[k][n] = 0;
  }
  *key_count = listed;
  return 0;
}
