// Word-list operators: combine the record lists of a node's two children
// (T_WORD_NODE, fd-or-wnode.h) into the node by its operator.
//
//   AND     ids in both; ranks summed, plus the proximity bonus of the two
//           records' locations when both lists carry locations; the right
//           record's locations kept.
//   OR      ids in either, in new arrays; a record in both gets both ranks
//           (and the bonus when both lists carry locations); one location
//           buffer survives (the right one when it has one), so records
//           taken from the other side lose their locations.
//   ANDNOT  the left records whose ids the right list lacks, unchanged.
//   NEAR, WITHIN  ids in both whose locations match (fd-or-loc.h) at the
//           node's distance; the right record's kept locations stay, so the
//           next NEAR or WITHIN up the tree matches against them.
//
// Invariants: an operator takes both children's lists (the children are
// empty afterwards) and leaves the node one list that satisfies the list
// invariants of fd-or-wnode.h; AND, ANDNOT, NEAR and WITHIN write over one
// child's arrays; only OR allocates, and when it cannot, it fails with -1
// and the message, the node empty and the children's lists untouched for
// the caller to release. A side without ranks or masks counts as 0 in a
// sum or an OR. Masks are kept only where a list has them, and OR makes
// them only for the methods that count matched words (12 to 14).
#ifndef SRC_TS2_FD_OR_OPS_H
#define SRC_TS2_FD_OR_OPS_H

#include <stdint.h>

#include "src-ts2/fd-or-wnode.h"

struct C_TABLE_HANDLE;
struct C_POSTING_READER;

// One per index evaluator. The operators use the message buffer and the
// field's type words (IMAGE fields carry no locations; a line-structured
// text field matches locations within a line).
struct C_WORD_EVALUATOR {
  char* msg;
  C_TABLE_HANDLE* table;
  C_POSTING_READER* reader;  // of the leaves; not used by the operators
  int32_t field_no;          // -1 unset
  int32_t field_type1;       // T_FIELD_TYPE flags, -1 unset
  int32_t field_type2;       // -1 unset
  int32_t language;          // of the query under evaluation (0 unset)
  int32_t charset;
  struct T_RECUT_CACHE* recut;  // one record cut again (fd-or-recut.h), or null
  struct T_GAP_LENGTHS* gaps;   // the length bounds of fd-or-gap.h, or null
  int32_t result_count;      // the list the last tree evaluation handed over
  int32_t* result_ids;
  uint32_t* result_ranks;
  uint16_t* result_masks;
};

// Sets the message buffer and table, the field unset and the result empty;
// the reader is the caller's to attach.
void fdor_init_operators(C_WORD_EVALUATOR* ev, char* msg, C_TABLE_HANDLE* table);
// The field the next evaluation works on.
void fdor_set_field(C_WORD_EVALUATOR* ev, int32_t field_no, int32_t type1, int32_t type2);

int fdor_and(C_WORD_EVALUATOR* ev, T_WORD_NODE* node);
int fdor_or(C_WORD_EVALUATOR* ev, T_WORD_NODE* node, int method);
int fdor_and_not(C_WORD_EVALUATOR* ev, T_WORD_NODE* node);
int fdor_near(C_WORD_EVALUATOR* ev, T_WORD_NODE* node);
int fdor_within(C_WORD_EVALUATOR* ev, T_WORD_NODE* node);
// The BOOLEAN evaluation's forms: NEAR and WITHIN without the IMAGE rule,
// ANDNOT keeping ids, ranks and locations (no masks).
int fdor_near_boolean(C_WORD_EVALUATOR* ev, T_WORD_NODE* node);
int fdor_within_boolean(C_WORD_EVALUATOR* ev, T_WORD_NODE* node);
int fdor_and_not_boolean(C_WORD_EVALUATOR* ev, T_WORD_NODE* node);

// The operator of the node's type bit over its children's lists (AND, OR,
// ANDNOT, NEAR, WITHIN in that order of testing); -1 with "unknown node
// type (C5981)" for any other type.
int fdor_apply(C_WORD_EVALUATOR* ev, T_WORD_NODE* node, int method);

// Keeps the first `count` records whose rank has at least `minimum`
// matched words (the top four bits), compacting ids, ranks and masks (masks
// may be null) in place; *result_count gets how many stay. Without ranks
// every record stays. 0.
int fdor_filter_min_words(int32_t* result_count, int32_t* ids, uint32_t* ranks, uint16_t* masks,
                          int32_t count, int32_t minimum);

// Evaluates a tree bottom-up for the methods that read their leaves as
// ranked words (every method but EXACT, BOOLEAN, SELECT and SIMILAR):
// each leaf through the evaluator's reader (IMAGE fields by a key select,
// ALLWORDNORANK and ANYWORDNORANK ids only, PROXKEYMATCH the neighbouring
// keys, the others with ranks, masks and locations), each operator by
// fdor_apply. *leaf_count and *word_no grow by one per leaf (word_no is the
// leaf's matched-word bit). 0, or -1 with the message; on failure the lists
// already built stay on their nodes for the caller to release (a null node
// gives 0). A tree deeper than WNODE_MAX_DEPTH fails with "word tree deeper
// than %d levels (C5984)" before any of it is read.
int fdor_eval_node(C_WORD_EVALUATOR* ev, T_WORD_NODE* node, int32_t* leaf_count, int32_t* word_no, int method,
                   int language, int charset);

#endif
