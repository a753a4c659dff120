// Word-tree evaluation by search method: one parsed word tree of one index
// field becomes one record list, parked in the C_WORD_EVALUATOR
// (fd-or-ops.h) until the index evaluator takes it.
//
//   EXACT    the root must be a word leaf: the ids of its exact key.
//   SELECT   the root must be a word leaf: a ranked key select by the
//            query's operator.
//   BOOLEAN  (and SUBKEYMATCH, SUPERKEYMATCH, BIPART-, TRIPART- and
//            QUADRAPARTKEYMATCH) leaves read every key their word selects
//            (lower-cased in a TEXT field); the right side of an ANDNOT that
//            is a word is widened by the records holding it in any other
//            field of the index, so "a ! b" drops a record with b anywhere
//            in the index.
//   SIMILAR  leaves joined by OR only, each record of a keyword ranked 13.
//   others   fdor_eval_node, then the minimum-matched-words rule: NATURAL
//            and NATURAL1..NATURAL321 by relevant-keyword table 0, SOMEWORD
//            by the fixed table of fdeva_someword_minimum, for queries of
//            more than one word.
//
// Invariants:
// - every evaluation first empties the parked result, and the tree's lists
//   are all released before it returns, on success and on failure;
// - a failure leaves the parked result empty and returns -1 with one line
//   in the evaluator's message buffer;
// - every walk of a tree is bounded: a tree deeper than WNODE_MAX_DEPTH
//   fails with "word tree deeper than %d levels (C5984)" and nothing read;
// - the parked arrays come from the search layer's heap; fdeva_take_result
//   gives them to the caller, fdeva_free frees what is still parked.
#ifndef SRC_TS2_FD_EV_TREE_H
#define SRC_TS2_FD_EV_TREE_H

#include <stdint.h>

#include "src-ts2/fd-or-ops.h"
#include "src-ts2/fd-or-wnode.h"
#include "src-ts2/fs-rdpt-reader.h"

// Search method numbers the word and index evaluators tell apart.
enum {
  FDEVA_NATURAL = 0,
  FDEVA_ANYWORD = 1,
  FDEVA_SOMEWORD = 2,
  FDEVA_ALLWORD = 3,
  FDEVA_BOOLEAN = 9,
  FDEVA_SELECT = 10,
  FDEVA_SIMILAR = 11,
  FDEVA_ALLWORDTHRUINDEX = 12,
  FDEVA_SOMEWORDTHRUINDEX = 13,
  FDEVA_NATURALTHRUINDEX = 14,
  FDEVA_ALLWORDNORANK = 15,
  FDEVA_EXACT = 19,
  FDEVA_SUBKEYMATCH = 20,
  FDEVA_SUPERKEYMATCH = 21,
  FDEVA_PROXKEYMATCH = 22,
  FDEVA_BIPARTKEYMATCH = 23,
  FDEVA_QUADRAPARTKEYMATCH = 25,
  FDEVA_NATURAL1 = 30,
  FDEVA_NATURAL3 = 32,
  FDEVA_NATURAL21 = 33,
  FDEVA_NATURAL32 = 34,
  FDEVA_NATURAL321 = 35,
};

// Sets up the evaluator over the reader (which the caller owns and has
// set up with rdpt_init): field unset, result empty.
void fdeva_init(C_WORD_EVALUATOR* ev, C_POSTING_READER* reader, char* msg, C_TABLE_HANDLE* h);
// Frees a result still parked.
void fdeva_free(C_WORD_EVALUATOR* ev);

// Evaluates a parsed tree of the field field_no (type words type1, type2)
// of an index of the fields field_nos[0..field_count) and parks the result.
// op is the query's operator code (QOP_, used by SELECT). A null root
// parks an empty result. 0 or -1.
int fdeva_eval_tree(C_WORD_EVALUATOR* ev, T_WORD_NODE* root, const int32_t* field_nos, int32_t field_count,
                    int32_t field_no, int32_t type1, int32_t type2, int op, int method, int language, int charset);

// Hands the parked result over: ids, ranks (or null) and masks (or null;
// freed when masks is null); the result is empty afterwards.
void fdeva_take_result(C_WORD_EVALUATOR* ev, int32_t** ids, uint32_t** ranks, uint16_t** masks, int32_t* count);

// SOMEWORD's minimum of matched words for a query of i + 1 words: 1 when
// i < 0, else 1, 2, 2, 2, 3, 3, 4, 4, 4, 5 at min(i, 9).
int fdeva_someword_minimum(int i);
// Releases the record list of every node of a tree (without recursion).
void fdeva_release_tree(T_WORD_NODE* root);
// "A".."Z" to "a".."z", every other byte unchanged.
static inline unsigned char fdeva_lower_ascii(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? (unsigned char)(c - 'A' + 'a') : c;
}

// Field selects, each parking ids without ranks or masks (empty on
// failure): the records whose key of the field satisfies one or two
// bounds; those of the given ascending ids whose value satisfies them.
int fdeva_select_field(C_WORD_EVALUATOR* ev, int32_t field_no, int op1, const char* v1, int op2, const char* v2,
                       int charset);
int fdeva_select_among(C_WORD_EVALUATOR* ev, const int32_t* ids, int32_t count, int32_t field_no, int op1,
                       const char* v1, int op2, const char* v2, int charset);

#endif
