// C_CHAIN_EVA: evaluates a parsed chain list (qx-chain-parse.h) from its
// innermost table part out to the current table, as a semi-join:
// «(k1, k2) IN t.{(f1, f2)|w}» holds for the records of the current table
// whose fields k1 and k2 equal the fields f1 and f2 of some record of t
// that satisfies w.
//
// Per part: the innermost table part opens its table (on the search's
// volume, or on a volume of its own for «volume.table») and evaluates its
// where text there as a chain list of its own (gneva_eval_where_text); a
// keyed part matches its key fields against the values of the previous
// part's selected fields (qx-chain-match.h), evaluates its own expression
// on its table and joins the two by its operator: AND keeps the matched
// records that the expression selects (no ranks), OR and no operator give
// the union (ranks added, held at the largest rank, the larger flag byte).
// The first part without keys is a plain query expression.
//
// Invariants:
//   - every table and volume handle a part opens is closed and freed on
//     every path, as soon as the next outer part has used its records;
//     after cneva_evaluate returns none remains open. A failure while
//     closing never replaces the first failure's message;
//   - the result's ids are ascending and unique; a part whose selected
//     value is empty, or whose record is gone, matches nothing;
//   - chain lists evaluated inside one another (an inner select whose where
//     text holds a chain again) nest at most CHAIN_MAX_PARTS deep on one
//     thread, else "chain expression nested deeper than %d tables";
//   - no condition is dropped: a blank own expression of a keyed part is an
//     empty list joined by the operator, never "every record".
#ifndef SRC_TS2_QX_CHAIN_EVAL_H
#define SRC_TS2_QX_CHAIN_EVAL_H

#include <stdint.h>

#include "src-ts/ts-hnd.h"
#include "src-ts2/qx-chain-parse.h"
#include "src-ts2/qx-keyword-slots.h"
#include "src-ts2/ts2-grst-rset.h"

// The records of one part with the handles it opened (0: the search's own
// volume handle / the current table) and the count of its selected fields.
struct T_CHAIN_RESULT {
  int32_t volume_handle;
  int32_t table_handle;
  C_RECORD_SET list;
  int32_t bound_count;
};

struct C_CHAIN_EVA {
  int prepared;
  char* msg;
  C_TABLE_HANDLE* h;   // the current table
  T_CHAIN_NODE* list;  // head: the innermost part
  int language;
  int charset;
  C_RECORD_SET result;
};

void cneva_init(C_CHAIN_EVA* e, char* msg, C_TABLE_HANDLE* h);
// Frees a result not taken.
void cneva_free(C_CHAIN_EVA* e);
// Once; later calls do nothing. 0.
int cneva_prepare(C_CHAIN_EVA* e);
void cneva_set_list(C_CHAIN_EVA* e, T_CHAIN_NODE* head, int language, int charset);
// 0 with the result held, or -1 with the message, nothing held and every
// handle closed. The words the query expressions of every part matched
// (inner tables first) go into the keyword slots (may be null).
int cneva_evaluate(C_CHAIN_EVA* e, const T_KEYWORD_SLOTS* keywords);
// Hands the result over (C_RECORD_SET arrays: field bytes are the query
// numbers, match bytes the flag bytes); the evaluator keeps none.
void cneva_take_result(C_CHAIN_EVA* e, C_RECORD_SET* out);

// A chain list text parsed and evaluated over the handle's table: the
// where leaf's evaluation. 0 with *out, or -1 with the message and *out
// empty; keywords as cneva_evaluate.
int cneva_eval_text(C_TABLE_HANDLE* h, char* msg, const char* text, int language, int charset,
                    const T_KEYWORD_SLOTS* keywords, C_RECORD_SET* out);

// The inner select of a table handle: its where text read as a chain list
// on the handle's table, with a statement evaluation of its own. A blank
// where text selects nothing. As cneva_eval_text.
int gneva_eval_where_text(C_TABLE_HANDLE* h, char* msg, const char* where, int language, int charset,
                          const T_KEYWORD_SLOTS* keywords, C_RECORD_SET* out);

// A plain query expression over the handle's table through the search's
// evaluator entries (ts2-ftbl-eval.h); a blank one gives an empty list.
int cneva_eval_expression(C_TABLE_HANDLE* h, char* msg, const char* text, int language, int charset,
                          const T_KEYWORD_SLOTS* keywords, C_RECORD_SET* out);

#endif
