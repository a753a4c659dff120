// C_WHERE_EVA: evaluates the tree of a statement's where part
// (qx-stmt-where.h) into one record list: each leaf's condition list
// through the leaf service, then AND, OR and ANDNOT of the children's
// lists up the tree (ts2-gneva-merge.h).
//
// The leaf service is the one seam to the evaluators of condition lists:
// by default a leaf is a condition list evaluated by gneva_eval_where
// (ts2-gneva.h): a chain over other tables by the chain evaluator, any
// other through the query-expression entries of the search
// (ts2-ftbl-eval.h), which answer "%s not available." while their
// evaluator is not built. Tests put in a service of their own.
//
// Invariants:
//   - a tree's lists belong to its nodes until they are merged up; after a
//     failure every list of the tree is freed and the evaluator's result is
//     empty; after success the root keeps none and the evaluator holds the
//     result until it is taken or freed;
//   - ids stay ascending and unique at every node; ranks, query numbers and
//     flag bytes combine as ts2-gneva-merge.h says;
//   - the walk recurses at most WHERE_MAX_DEPTH levels, the bound of every
//     parsed tree; a deeper tree handed in fails with a message.
#ifndef SRC_TS2_QX_STMT_WEVA_H
#define SRC_TS2_QX_STMT_WEVA_H

#include <stdint.h>

#include "src-ts/ts-hnd.h"
#include "src-ts2/qx-keyword-slots.h"
#include "src-ts2/qx-stmt-where.h"
#include "src-ts2/ts2-grst-rset.h"

// The keyword slots of a statement: limit slots of size bytes each, their
// lengths, and the count used so far (all may be null / 0); every leaf
// appends the words its conditions matched.
typedef T_KEYWORD_SLOTS T_WHERE_KEYWORDS;

// Evaluates one condition list into out (initialised by the caller, empty
// on failure): 0, or negative with the message.
typedef int (*T_WHERE_LEAF_SERVICE)(void* context, C_TABLE_HANDLE* h, char* msg, const char* text, int language,
                                    int charset, const T_WHERE_KEYWORDS* keywords, C_RECORD_SET* out);

struct C_WHERE_EVA {
  int prepared;
  char* msg;
  C_TABLE_HANDLE* h;
  int language;
  int charset;
  T_WHERE_LEAF_SERVICE leaf;
  void* leaf_context;
  C_RECORD_SET result;
};

// The evaluator with the default leaf service.
void gneva_where_init(C_WHERE_EVA* e, char* msg, C_TABLE_HANDLE* h);
void gneva_where_set_leaf_service(C_WHERE_EVA* e, T_WHERE_LEAF_SERVICE leaf, void* context);
// Once; later calls do nothing. 0.
int gneva_where_prepare(C_WHERE_EVA* e);
// Frees a result not taken.
void gneva_where_free(C_WHERE_EVA* e);

// One leaf into its node's list; on failure the node holds nothing.
int gneva_eval_leaf(C_WHERE_EVA* e, T_WHERE_NODE* node, const T_WHERE_KEYWORDS* keywords);
// An AND node's list from its children's (which are left empty).
int gneva_and(C_WHERE_EVA* e, T_WHERE_NODE* node);

// The whole tree, post-order, into the evaluator's result: 0, or -1 with
// the message, every list of the tree freed and the result empty. A null
// tree gives an empty result.
int gneva_evaluate_tree(C_WHERE_EVA* e, T_WHERE_NODE* root, const T_WHERE_KEYWORDS* keywords, int language,
                        int charset);
// Hands the result over (C_RECORD_SET arrays; the evaluator keeps none).
void gneva_where_take_result(C_WHERE_EVA* e, C_RECORD_SET* out);

// A where part (not blank) parsed and evaluated: the statement's entry.
// 0 with *out the record list, or -1 with the message and *out empty; the
// matched words into the keyword slots (may be null).
int gneva_where_eval_text(C_TABLE_HANDLE* h, char* msg, const char* where, int language, int charset,
                          const T_WHERE_KEYWORDS* keywords, C_RECORD_SET* out);

#endif
