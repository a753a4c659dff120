// The table evaluator's walk over a prepared condition tree and the
// evaluation of its leaves.
#include "src-ts2/qx-teva-eval.h"

#include <string.h>

#include "src-ts2/qx-teva-cond.h"
#include "src-ts2/qx-adeva.h"
#include "src-ts2/fs-syn-keys.h"

#include "src-ts/ts-ftbl0-types.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-hnd.h"
#include "src-ts2/fd-ev-tree.h"
#include "src-ts2/fd-ix-eval.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-ftbl-eval.h"
#include "src-ts2/ts2-ftbl-selexpr.h"
#include "src-ts2/ts2-fstsel.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-misc-qtext.h"
#include "src-ts2/ts2-pars-method.h"
#include "src-ts2/ts2-rank.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

const char kQxTevaEvalTag[] = "src-ts2/qx-teva-eval";

void node_take(T_COND_NODE* n, T_QX_LIST* l) {
  *l = T_QX_LIST{n->count, n->ids, n->ranks, n->query_numbers, n->match_bytes};
  n->count = n->capacity = 0;
  n->ids = nullptr;
  n->ranks = nullptr;
  n->query_numbers = nullptr;
  n->match_bytes = nullptr;
}

void node_give(T_COND_NODE* n, T_QX_LIST* l) {
  n->count = n->capacity = l->count;
  n->ids = l->ids;
  n->ranks = l->ranks;
  n->query_numbers = l->query_numbers;
  n->match_bytes = l->match_bytes;
  *l = T_QX_LIST{0, nullptr, nullptr, nullptr, nullptr};
}

// The walk never went deeper than the cap, so nothing below it holds a list.
void free_lists(T_COND_NODE* n, int depth) {
  if (n == nullptr || depth > QX_MAX_DEPTH + 1) return;
  T_QX_LIST l;
  node_take(n, &l);
  qxlist_free(&l);
  free_lists(n->left, depth + 1);
  free_lists(n->right, depth + 1);
}

// A query-number array of count times v.
int query_numbers(char* msg, T_QX_LIST* l, int8_t v, const char* code) {
  if (l->count <= 0) return 0;
  l->query_numbers = (int8_t*)srch_alloc_uint8(kQxTevaEvalTag, __LINE__, l->count);
  if (l->query_numbers == nullptr) return sy_msg(msg, "cannot allocate %d bytes (%s)", l->count, code);
  memset(l->query_numbers, (uint8_t)v, (size_t)l->count);
  return 0;
}

bool is_rowid(const T_COND_NODE* n) { return strcmp(n->index, QX_ROWID_INDEX) == 0; }

int operator_code(char* msg, const char* op, int* code) {
  *code = QOP_NONE;
  return ts2misc_operator_code(msg, code, op) < 0 ? -1 : 0;
}

// A record id written in decimal, quoted or not.
int record_id(char* msg, const char* text, int32_t* id) {
  int64_t v = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9' && v <= 0x7fffffff; p++) v = v * 10 + (*p - '0');
  if (p == text || *p != 0 || v > 0x7fffffff) {
    char b[64];
    return sy_msg(msg, "invalid record id '%s' (C1030)", sy_shorten_name(b, sizeof b, text));
  }
  *id = (int32_t)v;
  return 0;
}

bool id_passes(int op, int32_t id, int32_t bound) {
  switch (op) {
    case QOP_LT:
      return id < bound;
    case QOP_GT:
      return id > bound;
    case QOP_LE:
      return id <= bound;
    case QOP_GE:
      return id >= bound;
    default:
      return id == bound;
  }
}

// $ROWID: the live records whose ids satisfy the operator(s).
int rowid_leaf(C_TABLE_EVA* e, const T_COND_NODE* n, T_QX_LIST* out) {
  int op = 0, op2 = 0;
  int32_t bound = 0, bound2 = 0;
  if (operator_code(e->msg, n->op, &op) < 0 || record_id(e->msg, n->value, &bound) < 0) return -1;
  if (n->two_bounds && (operator_code(e->msg, n->op2, &op2) < 0 || record_id(e->msg, n->value2, &bound2) < 0))
    return -1;
  int32_t* ids = nullptr;
  int32_t count = 0;
  if (selexpr_live_ids(e->table, e->msg, &ids, &count) < 0) return -1;
  int32_t k = 0;
  for (int32_t i = 0; i < count; i++)
    if (id_passes(op, ids[i], bound) && (!n->two_bounds || id_passes(op2, ids[i], bound2))) ids[k++] = ids[i];
  if (k == 0) {
    srch_heap_free(ids);
    ids = nullptr;
  }
  *out = T_QX_LIST{k, ids, nullptr, nullptr, nullptr};
  return query_numbers(e->msg, out, -1, "C1033");
}

// The $MATCHFIELD bits of the index's fields.
// The $MATCHFIELD bits of the given fields.
uint8_t field_bits(C_TABLE_EVA* e, const int32_t* fields, int count) {
  C_SEARCH_CONTEXT* ctx = ts2ftbl_context(e->table);
  if (ctx == nullptr || ctx->match_field_count <= 0) return 0;
  uint8_t bits = 0;
  for (int f = 0; f < count; f++)
    for (int i = 0; i < ctx->match_field_count && i < 8; i++)
      if (ctx->match_fields[i] == fields[f]) bits |= (uint8_t)(0x80 >> i);
  return bits;
}

// The records of a key condition on one field (field_no >= 0) or on the
// index by name (-1), both bounds applied, within the candidates, with the
// given $MATCHFIELD bits on each.
int select_part(C_TABLE_EVA* e, const T_COND_NODE* n, int op, int op2, int field_no, uint8_t bits, T_QX_LIST* out) {
  T_QX_LIST a{0, nullptr, nullptr, nullptr, nullptr};
  auto read = [&](int code, const char* value, const int32_t* within, int32_t within_count, int32_t** ids,
                  int32_t* count) {
    return field_no >= 0
               ? selexpr_field_condition_ids(e->table, e->msg, field_no, code, value, within, within_count, ids, count)
               : selexpr_condition_ids(e->table, e->msg, n->index, code, value, within, within_count, ids, count);
  };
  if (read(op, n->value, e->candidates, e->candidate_count, &a.ids, &a.count) < 0) return -1;
  if (n->two_bounds) {
    T_QX_LIST b{0, nullptr, nullptr, nullptr, nullptr};
    if (read(op2, n->value2, a.ids, a.count, &b.ids, &b.count) < 0) {
      qxlist_free(&a);
      return -1;
    }
    qxlist_free(&a);
    a = b;
  }
  if (bits != 0 && a.count > 0) {
    a.match_bytes = srch_alloc_uint8(kQxTevaEvalTag, __LINE__, a.count);
    if (a.match_bytes == nullptr) {
      qxlist_free(&a);
      return sy_msg(e->msg, "cannot allocate %d bytes (C3921)", a.count);
    }
    memset(a.match_bytes, bits, (size_t)a.count);
  }
  *out = a;
  return 0;
}

// A key condition: the records under the keys it selects, within the
// candidates when there are any. On an index of several fields, the
// records that some field of the index selects, merged field by field as
// the index evaluation merges its fields' hits: each record with the
// $MATCHFIELD bits of the fields that did and, under WEIGHT BY, the
// weight of those fields as its rank (the records carry no ranks without
// it); a negated condition's complement, taken by the caller, is then of
// that union: the records no field selects.
int select_leaf(C_TABLE_EVA* e, const T_COND_NODE* n, T_QX_LIST* out) {
  int op = 0, op2 = 0;
  if (operator_code(e->msg, n->op, &op) < 0) return -1;
  if (n->two_bounds && operator_code(e->msg, n->op2, &op2) < 0) return -1;
  const C_TABLE_SCHEMA* s = ftbl_schema(e->table->table);
  int32_t fields[MAX_N_INDEX_FIELD];
  int count = 0;
  if (s == nullptr || ftbl_get_index_field_schema(s, n->index, fields, &count) != 0 || count < 1)
    return select_part(e, n, op, op2, -1, 0, out);
  C_SEARCH_CONTEXT* c = ts2ftbl_context(e->table);
  const int has_weights = c != nullptr && ts2ftbl_has_field_weights(c);
  T_IXEVA_LIST acc{};
  for (int f = 0; f < count; f++) {
    T_QX_LIST one{0, nullptr, nullptr, nullptr, nullptr};
    // One field is read by the index's name, as a one-field index is.
    if (select_part(e, n, op, op2, count == 1 ? -1 : fields[f], field_bits(e, &fields[f], 1), &one) < 0) {
      ixeva_free_list(&acc);
      return -1;
    }
    srch_heap_free(one.query_numbers);
    T_IXEVA_LIST hits{one.count, one.ids, one.ranks, nullptr, one.match_bytes};
    const int32_t weight = c != nullptr ? ts2ftbl_field_weight(c, fields[f]) : 0;
    if (hits.ranks == nullptr && weight > 0 && hits.count > 0) {
      if ((hits.ranks = srch_alloc_uint32(kQxTevaEvalTag, __LINE__, hits.count)) == nullptr) {
        const int32_t bytes = 4 * hits.count;
        ixeva_free_list(&hits);
        ixeva_free_list(&acc);
        return sy_msg(e->msg, "cannot allocate %d bytes (C9532)", bytes);
      }
      memset(hits.ranks, 0, 4 * (size_t)hits.count);
    }
    if (ixeva_merge_lists(e->msg, &acc, &hits, FDEVA_SELECT, rank_shift(weight, 20), has_weights) < 0) {
      ixeva_free_list(&acc);
      return -1;
    }
  }
  srch_heap_free(acc.masks);
  *out = T_QX_LIST{acc.count, acc.ids, acc.ranks, nullptr, acc.match_bytes};
  return 0;
}

// A key condition with SYNONYM: the union of the condition and of the same
// condition with each synonym of its value in the value's place.
int select_leaf_synonyms(C_TABLE_EVA* e, const T_COND_NODE* n, T_QX_LIST* out) {
  if (select_leaf(e, n, out) < 0) return -1;
  if ((n->options & SO_SYNONYM) == 0) return 0;
  C_KEY_SYNONYMS k = {};
  int r = keysyn_list(&k, e->msg, e->table, n->value, e->language, e->charset);
  for (int32_t i = 0; r == 0 && i < k.count; i++) {
    T_COND_NODE v = *n;
    v.value = k.terms[i];
    T_QX_LIST one{0, nullptr, nullptr, nullptr, nullptr}, both{0, nullptr, nullptr, nullptr, nullptr};
    r = select_leaf(e, &v, &one);
    if (r == 0) {
      r = qxlist_or(e->msg, out, &one, &both);
      *out = both;
    }
  }
  keysyn_free(&k);
  if (r < 0) {
    qxlist_free(out);
    return -1;
  }
  return 0;
}

// A full-text condition through the condition evaluator.
int index_leaf(C_TABLE_EVA* e, const T_COND_NODE* n, T_QX_LIST* out) {
  if (e->cond_eva == nullptr) {
    e->cond_eva = (C_QUERY_EVA*)srch_heap_alloc(kQxTevaEvalTag, __LINE__, sizeof(C_QUERY_EVA));
    if (e->cond_eva == nullptr) return sy_msg(e->msg, "cannot allocate %d bytes (C3922)", (int)sizeof(C_QUERY_EVA));
    qxeva_eva_init(e->cond_eva, e->msg, e->table);
  }
  uint32_t options = n->options;
  // SIMILAR takes a record number, and the synonym methods expand their
  // words themselves: the SYNONYM option is not applied again.
  if (n->method == SM_SIMILAR || n->method == SM_ALLWORDSYN || n->method == SM_ALLWORDTHRUINDEXSYN)
    options &= ~SO_SYNONYM;
  T_QX_SLOTS slots{e->slot_limit, e->slots, e->slot_lengths, e->slots_used, e->slot_size};
  if (qxeva_eval_condition(e->cond_eva, n->index, n->op, n->value, 0, n->method, -1, options, &slots, 0,
                           e->language, e->charset) < 0)
    return -1;
  qxeva_take_result(e->cond_eva, &out->ids, &out->ranks, &out->query_numbers, &out->match_bytes, &out->count);
  return 0;
}

// The slots (none) and match fields (none) of a list that no keyword of
// the statement matched. 0, or -1 with the list left for the caller to free.
int unmatched(C_TABLE_EVA* e, T_QX_LIST* l) {
  if (l->count <= 0) return 0;
  if ((l->query_numbers = (int8_t*)srch_alloc_uint8(kQxTevaEvalTag, __LINE__, l->count)) == nullptr)
    return sy_msg(e->msg, "cannot allocate %d bytes (C6882)", l->count);
  if ((l->match_bytes = srch_alloc_uint8(kQxTevaEvalTag, __LINE__, l->count)) == nullptr)
    return sy_msg(e->msg, "cannot allocate %d bytes (C6883)", l->count);
  memset(l->query_numbers, 0xff, (size_t)l->count);
  memset(l->match_bytes, 0, (size_t)l->count);
  return 0;
}

// NOT LIKE: every live record the list lacks, rank 0, no slot, no field.
int complement(C_TABLE_EVA* e, T_QX_LIST* l) {
  T_QX_LIST all{0, nullptr, nullptr, nullptr, nullptr}, rest;
  if (selexpr_live_ids(e->table, e->msg, &all.ids, &all.count) < 0) {
    qxlist_free(l);
    return -1;
  }
  qxlist_andnot(&all, l, &rest);
  if (rest.count > 0) {
    int r = 0;
    if ((rest.ranks = srch_alloc_uint32(kQxTevaEvalTag, __LINE__, rest.count)) == nullptr)
      r = sy_msg(e->msg, "cannot allocate %d bytes (C6881)", rest.count * 4);
    else
      r = unmatched(e, &rest);
    if (r < 0) {
      qxlist_free(&rest);
      return -1;
    }
    memset(rest.ranks, 0, (size_t)rest.count * 4);
  }
  *l = rest;
  return 0;
}

// An AUDIO leaf: the audio field evaluation ranks the records whose
// fingerprints share keys with the value's samples.
int audio_leaf(C_TABLE_EVA* e, T_COND_NODE* n, T_QX_LIST* l) {
  if (adeva_audio_condition_list(e->table, e->msg, n->index, n->value, &l->ids, &l->ranks, &l->count) < 0) return -1;
  return unmatched(e, l);
}

int leaf(C_TABLE_EVA* e, T_COND_NODE* n) {
  T_QX_LIST l{0, nullptr, nullptr, nullptr, nullptr};
  int r;
  if (is_rowid(n)) {
    r = rowid_leaf(e, n, &l);
  } else {
    T_FIELD_TYPE type = {0, 0};
    const C_TABLE_SCHEMA* s = ftbl_schema(e->table->table);
    if (s == nullptr || ftbl_get_index_type(s, n->index, &type) != 0) {
      char b[64];
      return sy_msg(e->msg, "cannot get index field type for '%s' (C4791)", sy_shorten_name(b, sizeof b, n->index));
    }
    if (type.flags & FT_AUDIO)
      r = audio_leaf(e, n, &l);
    else if (n->method == SM_SELECT || (type.flags & (FT_TEXT | FT_IMAGE)) == 0)
      r = select_leaf_synonyms(e, n, &l);
    else
      r = index_leaf(e, n, &l);
  }
  if (r == 0 && n->negate && (r = ts2ftbl_check_subtrahend(e->table, e->msg)) == 0) r = complement(e, &l);
  if (r < 0) {
    qxlist_free(&l);
    return -1;
  }
  node_give(n, &l);
  return 0;
}

int walk(C_TABLE_EVA* e, T_COND_NODE* n, int depth) {
  if (depth > QX_MAX_DEPTH) return sy_msg(e->msg, "too many search factors (C86823)");
  // A marked subtree is answered by its bit sets (ts2-fstsel.h), ids alone.
  if (n->fast_select)
    return fsel_evaluate_marked(e->msg, e->table, n, e->candidates, e->candidate_count, e->language, e->charset);
  if (n->type == QXN_COND) return leaf(e, n);
  if (n->type != QXN_AND && n->type != QXN_OR && n->type != QXN_ANDNOT)
    return sy_msg(e->msg, "unknown operator (C6821)");
  if (n->left == nullptr || n->right == nullptr) return sy_msg(e->msg, "unknown operator (C6821)");
  if (walk(e, n->left, depth + 1) < 0 || walk(e, n->right, depth + 1) < 0) return -1;
  T_QX_LIST a, b, c{0, nullptr, nullptr, nullptr, nullptr};
  node_take(n->left, &a);
  node_take(n->right, &b);
  int r = 0;
  if (n->type == QXN_ANDNOT && ts2ftbl_check_subtrahend(e->table, e->msg) < 0) {
    qxlist_free(&a);
    qxlist_free(&b);
    return -1;
  }
  if (n->type == QXN_AND)
    qxlist_and(&a, &b, &c);
  else if (n->type == QXN_ANDNOT)
    qxlist_andnot(&a, &b, &c);
  else
    r = qxlist_or(e->msg, &a, &b, &c);
  if (r < 0) return -1;
  if (n->fast_select) {
    // A select subtree gives ids alone.
    srch_heap_free(c.ranks);
    srch_heap_free(c.query_numbers);
    srch_heap_free(c.match_bytes);
    c.ranks = nullptr;
    c.query_numbers = nullptr;
    c.match_bytes = nullptr;
  }
  node_give(n, &c);
  return 0;
}

}  // namespace

void tbeva_init(C_TABLE_EVA* e, char* msg, C_TABLE_HANDLE* table) {
  memset(e, 0, sizeof *e);
  e->msg = msg;
  e->table = table;
  e->candidate_count = -1;
}

void tbeva_free(C_TABLE_EVA* e) {
  qxlist_free(&e->result);
  if (e->cond_eva != nullptr) {
    qxeva_eva_free(e->cond_eva);
    srch_heap_free(e->cond_eva);
  }
  e->cond_eva = nullptr;
  e->prepared = 0;
}

int tbeva_prepare(C_TABLE_EVA* e) {
  e->prepared = 1;
  return 0;
}

namespace {

// Keeps, in place, the records of the list that are candidates (both
// ascending): leaves that read the whole table ($ROWID, full text, a
// complement) would otherwise hand back records outside the candidates.
void keep_candidates(T_QX_LIST* l, const int32_t* candidates, int32_t candidate_count) {
  int32_t k = 0;
  for (int32_t i = 0, j = 0; i < l->count; i++) {
    while (j < candidate_count && candidates[j] < l->ids[i]) j++;
    if (j >= candidate_count || candidates[j] != l->ids[i]) continue;
    l->ids[k] = l->ids[i];
    if (l->ranks) l->ranks[k] = l->ranks[i];
    if (l->query_numbers) l->query_numbers[k] = l->query_numbers[i];
    if (l->match_bytes) l->match_bytes[k] = l->match_bytes[i];
    k++;
  }
  l->count = k;
  if (k == 0) qxlist_free(l);
}

}  // namespace

int tbeva_evaluate(C_TABLE_EVA* e, const int32_t* candidates, int32_t candidate_count, T_COND_NODE* root,
                   int slot_limit, char** slots, int32_t* slot_lengths, int32_t* slots_used, int slot_size,
                   int language, int charset) {
  qxlist_free(&e->result);
  if (root == nullptr) return 0;
  if (e->table == nullptr || e->table->table == nullptr) return sy_msg(e->msg, "table closed or not opened.");
  e->candidates = candidates;
  e->candidate_count = candidate_count < 0 ? -1 : candidate_count;
  e->slot_limit = slot_limit;
  e->slots = slots;
  e->slot_lengths = slot_lengths;
  e->slots_used = slots_used;
  e->slot_size = slot_size;
  e->language = language;
  e->charset = charset;
  int r = walk(e, root, 1);
  if (r == 0) node_take(root, &e->result);
  if (r == 0 && e->candidate_count >= 0) keep_candidates(&e->result, candidates, e->candidate_count);
  free_lists(root, 1);
  e->candidates = nullptr;
  e->candidate_count = -1;
  e->slots = nullptr;
  e->slot_lengths = nullptr;
  e->slots_used = nullptr;
  e->slot_limit = e->slot_size = 0;
  return r < 0 ? -1 : 0;
}

void tbeva_take_result(C_TABLE_EVA* e, int32_t** ids, uint32_t** ranks, int8_t** query_numbers,
                       uint8_t** match_bytes, int32_t* count) {
  T_QX_LIST& l = e->result;
  *ids = l.ids;
  *count = l.count;
  if (ranks != nullptr) *ranks = l.ranks; else srch_heap_free(l.ranks);
  if (query_numbers != nullptr) *query_numbers = l.query_numbers; else srch_heap_free(l.query_numbers);
  if (match_bytes != nullptr) *match_bytes = l.match_bytes; else srch_heap_free(l.match_bytes);
  l = T_QX_LIST{0, nullptr, nullptr, nullptr, nullptr};
}
