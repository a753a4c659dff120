// C_TABLE_EVA: evaluates a prepared condition tree (qx-expr-plan.h) over
// one table into a result list: ascending record ids with, each optional,
// ranks, query numbers (the keyword slot whose words found the record, -1
// none) and match-field bytes ($MATCHFIELD bits).
//
// Leaves go by kind:
// - $ROWID: the live records whose id satisfies the operator(s) against
//   the decimal value ("=" and "like" select that one id);
// - an AUDIO index: the audio field evaluation (qx-adeva.h), the records
//   ranked by the keys their fingerprints share with the value's samples;
//   no slot;
// - SELECT (every leaf of an index that is neither TEXT, IMAGE nor AUDIO,
//   and LIKE, ranges and SELECT on any index): the records posted under
//   the keys the condition selects (ts2-ftbl-selexpr.h), within the
//   candidates when there are any; no ranks;
// - any other method: the condition evaluator (qx-teva-cond.h) over the
//   index evaluator's entries (ts2-ftbl-eval.h), with the value's synonyms
//   under SYNONYM (not for SIMILAR); the matched words take the next free
//   keyword slot.
// A NOT LIKE leaf yields every live record its LIKE does not, with rank 0.
// Inner nodes combine their children: for a record in both, the larger
// rank plus the smaller's matched-word level moved down eight bits
// (saturated, never wrapped), the larger query number and the OR of the
// match-field bytes. AND keeps the records of both, OR those of either
// (rank 0, query number -1, byte 0 where a side lacks one), ANDNOT the
// left's that the right lacks.
//
// Invariants:
// - lack of memory anywhere fails the evaluation with "cannot allocate %d
//   bytes (C....)"; a list is never cut short and reported as success;
// - after every evaluation, successful or not, no node of the tree holds
//   a list any more: the root's list has become the evaluator's result,
//   everything else is freed; after a failure the result is empty;
// - the walk is recursive and refuses a tree deeper than QX_MAX_DEPTH;
// - every array comes from the search layer's heap (ts2-mem-heap.h);
//   take_result hands the result to the caller.
#ifndef SRC_TS2_QX_TEVA_EVAL_H
#define SRC_TS2_QX_TEVA_EVAL_H

#include <stdint.h>

#include "src-ts2/qx-expr-node.h"

struct C_TABLE_HANDLE;
struct C_QUERY_EVA;
struct T_SEARCH_ENTRIES;

struct T_QX_LIST {
  int32_t count;
  int32_t* ids;
  uint32_t* ranks;
  int8_t* query_numbers;
  uint8_t* match_bytes;
};

struct C_TABLE_EVA {
  int32_t prepared;
  char* msg;
  C_TABLE_HANDLE* table;
  C_QUERY_EVA* cond_eva;  // made at the first full-text leaf (qx-teva-cond.h)
  int32_t language;
  int32_t charset;
  T_QX_LIST result;
  // Borrowed for one evaluation.
  const int32_t* candidates;
  int32_t candidate_count;  // -1: none
  int32_t slot_limit;
  char** slots;
  int32_t* slot_lengths;
  int32_t* slots_used;
  int32_t slot_size;
};

void tbeva_init(C_TABLE_EVA* e, char* msg, C_TABLE_HANDLE* table);
void tbeva_free(C_TABLE_EVA* e);
// Once; later calls do nothing. 0.
int tbeva_prepare(C_TABLE_EVA* e);
// The result of the tree (null root: empty, 0). candidate_count -1: no
// candidates. Keyword slots: slot_limit buffers of slot_size bytes with
// their lengths and the used count (in and out); null or 0 for none.
int tbeva_evaluate(C_TABLE_EVA* e, const int32_t* candidates, int32_t candidate_count, T_COND_NODE* root,
                   int slot_limit, char** slots, int32_t* slot_lengths, int32_t* slots_used, int slot_size,
                   int language, int charset);
// Hands the result over; an output given as null has its array freed.
void tbeva_take_result(C_TABLE_EVA* e, int32_t** ids, uint32_t** ranks, int8_t** query_numbers,
                       uint8_t** match_bytes, int32_t* count);

// The combinations of two lists, exposed for their tests. Each takes over
// both lists (they are empty afterwards, on every path) and leaves the
// combination in *out; 0, or -1 with the message (OR only).
void qxlist_free(T_QX_LIST* l);
void qxlist_and(T_QX_LIST* a, T_QX_LIST* b, T_QX_LIST* out);
int qxlist_or(char* msg, T_QX_LIST* a, T_QX_LIST* b, T_QX_LIST* out);
void qxlist_andnot(T_QX_LIST* a, T_QX_LIST* b, T_QX_LIST* out);
// The rank of a record found by both sides is gneva_combine_ranks
// (ts2-gneva-merge.h), the statement's own rule.

// Puts the parser, tree builder, table evaluator and condition evaluator
// into the search's table of entries (qexpr_*, parse_search_expr, ctree_*,
// tbeva_*, qxeva_*).
void qexpr_fill_entries(T_SEARCH_ENTRIES* t);

#endif
