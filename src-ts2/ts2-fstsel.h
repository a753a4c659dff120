// C_FAST_SELECT: evaluates a condition subtree whose leaves are all key
// conditions (the subtrees preparation marks, qx-expr-plan.h) as bit sets
// over record ids, combined by AND, OR and ANDNOT, and writes the ascending
// ids into the subtree's root.
//
// A leaf reads its keys exactly as the plain evaluation of a key condition
// does (selexpr_field_condition_ids, ts2-ftbl-selexpr.h): the same
// operators and bounds, the same candidates; so a marked subtree gives the
// ids its plain evaluation would give, without ranks, query numbers or
// match-field bytes. A leaf on an index of several fields selects the
// records of any of them: the OR of the leaf read on each field (where the
// plain evaluation refuses such an index).
//
// Invariants:
// - every bit set covers ids 0 .. record_count - 1, the table's record id
//   high-water mark taken once at the start of the evaluation: every leaf
//   is read over that one snapshot, and the ids a leaf read finds at or
//   past it (records other sessions inserted meanwhile) are left out by
//   every leaf alike; a negative id fails the evaluation;
// - lack of memory fails with "cannot allocate %d bytes (C....)" (or the bit
//   set's own message); a result is never cut short and reported as success;
// - the walk is recursive and refuses a subtree deeper than QX_MAX_DEPTH
//   with "too many search factors (C86823)";
// - every set made is freed on every path; only the root's id array (from
//   the search layer's heap, null when empty) outlives the evaluation, and
//   the node owns it.
#ifndef SRC_TS2_TS2_FSTSEL_H
#define SRC_TS2_TS2_FSTSEL_H

#include <stdint.h>

#include "src-ts2/qx-expr-node.h"

struct C_TABLE_HANDLE;

struct C_FAST_SELECT {
  char* msg;
  C_TABLE_HANDLE* table;
  int32_t record_count;  // the high-water mark of the current evaluation
  // Borrowed for one evaluation: the ascending candidate ids, or -1 for none.
  const int32_t* within;
  int32_t within_count;
  // Of the current evaluation: the synonyms of a SYNONYM leaf's value
  // (fs-syn-keys.h) are asked in them.
  int language;
  int charset;
};

void fsel_init(C_FAST_SELECT* s, char* msg, C_TABLE_HANDLE* table);
void fsel_reset(C_FAST_SELECT* s);
// The code of an operator text: "=" 1, "<" 2, ">" 3, "<=" 4, ">=" 5,
// "like" 6, "not like" 7 (any case); else -1 with "unknown field operator
// '%s' (C84165)".
int fsel_operator_code(char* msg, int* code, const char* op);
// Evaluates the subtree at node and gives the root its ids (count and
// capacity = the count, ids, the other result lists null). 0, or -1 with
// the message and nothing written into the node.
int fsel_evaluate(C_FAST_SELECT* s, char* msg, T_COND_NODE* node, int language, int charset);
// The same over the records below a mark the caller took (the table's
// high-water mark at some earlier moment).
int fsel_evaluate_below(C_FAST_SELECT* s, char* msg, T_COND_NODE* node, int32_t mark, int language, int charset);

// The table evaluator's hand-over: fast select of a marked subtree within
// the candidates (count -1: none).
int fsel_evaluate_marked(char* msg, C_TABLE_HANDLE* table, T_COND_NODE* node, const int32_t* within,
                         int32_t within_count, int language, int charset);

#endif
