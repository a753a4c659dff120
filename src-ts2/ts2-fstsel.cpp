// Fast select: a marked condition subtree evaluated as bit sets over
// record ids.
#include "src-ts2/ts2-fstsel.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "src-ts/ts-bitarr.h"
#include "src-ts/ts-ftbl0-types.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp-env.h"
#include "src-ts2/fs-syn-keys.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-ftbl-selexpr.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-pars-method.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

const char kTs2FstselTag[] = "src-ts2/ts2-fstsel";

// Sets the bits of ascending ids. An id at or past the mark is a record
// that another session inserted after the evaluation took its mark: every
// leaf leaves those out alike, so the leaves combine over one snapshot. A
// negative id is a fault of the read and fails.
int set_ids(C_FAST_SELECT* s, C_BIT_ARRAY* set, const int32_t* ids, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    if (ids[i] >= s->record_count) break;
    if (ids[i] < 0)
      return sy_msg(s->msg, "record id %d outside the %d records of the fast select (C88922)", ids[i],
                    s->record_count);
    if (barr_set(set, s->msg, ids[i], nullptr) < 0) return -1;
  }
  return 0;
}

// The records of one field that a key condition selects, read as the
// plain evaluation reads them: the first bound, then the second within
// the first's records.
int read_field(C_FAST_SELECT* s, C_BIT_ARRAY* out, const T_COND_NODE* n, int field_no, int op, int op2) {
  int32_t* ids = nullptr;
  int32_t count = 0;
  if (selexpr_field_condition_ids(s->table, s->msg, field_no, op, n->value, s->within, s->within_count, &ids,
                                  &count) < 0)
    return -1;
  if (n->two_bounds) {
    int32_t* ids2 = nullptr;
    int32_t count2 = 0;
    int r = selexpr_field_condition_ids(s->table, s->msg, field_no, op2, n->value2, ids, count, &ids2, &count2);
    srch_heap_free(ids);
    if (r < 0) return -1;
    ids = ids2;
    count = count2;
  }
  int r = set_ids(s, out, ids, count);
  srch_heap_free(ids);
  return r;
}

// The records of one key condition: the OR of its index's fields.
int read_condition(C_FAST_SELECT* s, C_BIT_ARRAY* out, const T_COND_NODE* n) {
  const C_TABLE_SCHEMA* schema = ftbl_schema(s->table->table);
  T_FIELD_TYPE type = {0, 0};
  char b[64];
  if (schema == nullptr || ftbl_get_index_type(schema, n->index, &type) != 0)
    return sy_msg(s->msg, "cannot get index field type for '%s' (C4791)", sy_shorten_name(b, sizeof b, n->index));
  if (type.flags & FT_AUDIO) return sy_msg(s->msg, "%s not available.", "audio evaluator");
  int32_t fields[MAX_N_INDEX_FIELD];
  int field_count = 0;
  if (ftbl_get_index_field_schema(schema, n->index, fields, &field_count) != 0 || field_count <= 0)
    return sy_msg(s->msg, "cannot get index field schema '%s' (C71922)", sy_shorten_name(b, sizeof b, n->index));
  int op = 0, op2 = 0;
  if (fsel_operator_code(s->msg, &op, n->op) < 0) return -1;
  if (n->two_bounds && fsel_operator_code(s->msg, &op2, n->op2) < 0) return -1;
  for (int f = 0; f < field_count; f++)
    if (read_field(s, out, n, fields[f], op, op2) < 0) return -1;
  return 0;
}

// A leaf: its condition, and with SYNONYM the same condition with each
// synonym of its value in the value's place, every read setting its
// records into out.
int read_leaf(C_FAST_SELECT* s, C_BIT_ARRAY* out, const T_COND_NODE* n) {
  if (read_condition(s, out, n) < 0) return -1;
  if ((n->options & SO_SYNONYM) == 0) return 0;
  C_KEY_SYNONYMS k = {};
  int r = keysyn_list(&k, s->msg, s->table, n->value, s->language, s->charset);
  for (int32_t i = 0; r == 0 && i < k.count; i++) {
    T_COND_NODE v = *n;
    v.value = k.terms[i];
    r = read_condition(s, out, &v);
  }
  keysyn_free(&k);
  return r < 0 ? -1 : 0;
}

// Evaluates n into out, which the caller prepared and destroys.
int evaluate_node(C_FAST_SELECT* s, C_BIT_ARRAY* out, const T_COND_NODE* n, int depth) {
  if (depth > QX_MAX_DEPTH) return sy_msg(s->msg, "too many search factors (C86823)");
  if (n->type == QXN_COND) return read_leaf(s, out, n);
  if ((n->type != QXN_AND && n->type != QXN_OR && n->type != QXN_ANDNOT) || n->left == nullptr ||
      n->right == nullptr)
    return sy_msg(s->msg, "unknown operator (C116829)");
  if (evaluate_node(s, out, n->left, depth + 1) < 0) return -1;
  C_BIT_ARRAY right;
  barr_zero(&right);
  int r = barr_prepare(&right, s->msg, s->record_count > 0 ? s->record_count : 1);
  if (r == 0) r = evaluate_node(s, &right, n->right, depth + 1);
  if (r == 0 && n->type == QXN_ANDNOT) r = ts2ftbl_check_subtrahend(s->table, s->msg);
  if (r == 0) {
    if (n->type == QXN_AND)
      barr_and(out, &right);
    else if (n->type == QXN_ANDNOT)
      barr_and_not(out, &right);
    else
      r = barr_or(out, s->msg, &right);
  }
  barr_destroy(&right);
  return r < 0 ? -1 : 0;
}

}  // namespace

void fsel_init(C_FAST_SELECT* s, char* msg, C_TABLE_HANDLE* table) {
  s->msg = msg;
  s->table = table;
  s->record_count = 0;
  s->within = nullptr;
  s->within_count = -1;
  s->language = 0;
  s->charset = 0;
}

void fsel_reset(C_FAST_SELECT* s) {
  s->record_count = 0;
  s->within = nullptr;
  s->within_count = -1;
}

int fsel_operator_code(char* msg, int* code, const char* op) {
  static const struct {
    const char* text;
    int code;
  } codes[] = {{"=", 1}, {"<", 2}, {">", 3}, {"<=", 4}, {">=", 5}, {"like", 6}, {"not like", 7}};
  *code = 0;
  for (const auto& c : codes)
    if (op != nullptr && strcasecmp(op, c.text) == 0) {
      *code = c.code;
      return 0;
    }
  char b[64];
  return sy_msg(msg, "unknown field operator '%s' (C84165)", sy_shorten_name(b, sizeof b, op ? op : ""));
}

int fsel_evaluate(C_FAST_SELECT* s, char* msg, T_COND_NODE* node, int language, int charset) {
  C_TABLE_HANDLE* h = s->table;
  if (h == nullptr || h->table == nullptr) return sy_msg(msg, "table closed or not opened.");
  int32_t hwm = 0;
  if (sfile_rowid_count(h->table, h->owner_session, &hwm) < 0) {
    char* own = session_message_buffer(h->owner_session);
    if (own != nullptr && own != msg) snprintf(msg, SY_MSG_SIZE, "%s", own);
    return -1;
  }
  return fsel_evaluate_below(s, msg, node, hwm, language, charset);
}

int fsel_evaluate_below(C_FAST_SELECT* s, char* msg, T_COND_NODE* node, int32_t hwm, int language, int charset) {
  s->msg = msg;
  s->language = language;
  s->charset = charset;
  C_TABLE_HANDLE* h = s->table;
  if (h == nullptr || h->table == nullptr) return sy_msg(msg, "table closed or not opened.");
  if (hwm < 0) hwm = 0;
  s->record_count = hwm;
  C_BIT_ARRAY set;
  barr_zero(&set);
  int r = barr_prepare(&set, msg, hwm > 0 ? hwm : 1);
  if (r == 0) r = evaluate_node(s, &set, node, 1);
  int32_t* ids = nullptr;
  int32_t count = 0;
  if (r == 0 && (count = barr_count(&set)) > 0) {
    ids = srch_alloc_int32(kTs2FstselTag, __LINE__, count);
    if (ids == nullptr) {
      r = sy_msg(msg, "cannot allocate %d bytes (C84116)", count * 4);
    } else {
      int32_t listed = 0;
      barr_list_set_bits(&set, ids, 0, count, &listed);
      if (listed != count) r = sy_msg(msg, "fast select listed %d of %d records (C84117)", listed, count);
    }
  }
  barr_destroy(&set);
  if (r < 0) {
    srch_heap_free(ids);
    return -1;
  }
  node->count = node->capacity = count;
  node->ids = ids;
  node->ranks = nullptr;
  node->query_numbers = nullptr;
  node->match_bytes = nullptr;
  return 0;
}

int fsel_evaluate_marked(char* msg, C_TABLE_HANDLE* table, T_COND_NODE* node, const int32_t* within,
                         int32_t within_count, int language, int charset) {
  C_FAST_SELECT s;
  fsel_init(&s, msg, table);
  s.within = within;
  s.within_count = within_count < 0 ? -1 : within_count;
  int r = fsel_evaluate(&s, msg, node, language, charset);
  fsel_reset(&s);
  return r;
}
