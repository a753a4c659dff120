// C_INDEX_EVALUATOR: one query entry (index, operator, value, search
// method) over every field of the index, the fields' hits merged into one
// ranked record list.
//
// Per field: full-text methods prepare the value (fd-or-wprep.h), parse it
// (fd-or-wparse.h) and evaluate the tree (fd-ev-tree.h), the language
// module's analysis of the value made once an entry for all its fields
// (wexpr_share_analysis); SELECT, and every
// method on a field that is neither TEXT, IMAGE nor AUDIO, compares keys;
// SIMILAR turns a stored record into its keyword list first; NATURAL21,
// NATURAL32 and NATURAL321 run the pipeline at several compound levels, a
// record found only at a later level keeping a sixteenth of its rank per
// level. After the last field the THRUINDEX methods keep the records whose
// matched-word masks, gathered over the whole index, hold enough words.
//
// Ranks of the merge of one field's hits H into the list X so far, with
// w the field's WEIGHT BY weight << 20 and b = 0x100000 when the search
// has no WEIGHT BY table (else 0):
//   only in H: rank(H) + w;     only in X: rank(X) + b;
//   in both:   SIMILAR rank(X) + rank(H) + w; otherwise the larger rank +
//              (the smaller rank's matched words) << 20 + b + w.
// Match bytes ($MATCHFIELD bits of the fields a record matched in) and
// masks are ORed.
//
// Invariants:
// - the accumulated list holds strictly ascending ids with parallel ranks,
//   masks and match bytes (each may be absent); it is taken whole by
//   ixeva_take_result, and the next entry starts from an empty list;
// - a failure returns -1 with one line in the message buffer; the failing
//   field's hits are freed and nothing merged before is dropped. Lack of
//   memory in a merge fails the evaluation: a result list is never cut
//   short and reported as success;
// - every array comes from the search layer's heap (ts2-mem-heap.h);
// - the keyword text of an evaluation belongs to the evaluator until its
//   next evaluation.
//
// One evaluator serves one search on one thread. The interface below is
// what the table search driver (through ixeva_fill_entries) and the
// query-expression evaluator call.
#ifndef SRC_TS2_FD_IX_EVAL_H
#define SRC_TS2_FD_IX_EVAL_H

#include <stdint.h>

#include "src-ts/ts-hnd.h"
#include "src-ts2/fd-ev-tree.h"
#include "src-ts2/fd-or-wparse.h"
#include "src-ts2/fd-or-wprep.h"
#include "src-ts2/fs-rdpt-reader.h"

struct T_SEARCH_ENTRIES;
struct C_SELECT_CONDITION;

// The most fields an index has.
#define IXEVA_MAX_FIELDS 32
// Compound-level option bits of a query-expression condition: CL1 .. CL5.
#define IXEVA_OPTION_CL1 0x10
#define IXEVA_OPTION_CL5 0x100

struct C_INDEX_EVALUATOR {
  int32_t prepared;
  char* msg;
  C_TABLE_HANDLE* table;
  C_POSTING_READER reader;
  C_WORD_EXPR_BUILDER builder;
  C_WORD_PARSER parser;
  C_WORD_EVALUATOR words;
  // The accumulated result.
  int32_t count;
  int32_t* ids;
  uint32_t* ranks;       // or null
  uint16_t* masks;       // or null
  uint8_t* match_bytes;  // or null
  // The index being evaluated.
  int32_t field_count;
  int32_t* fields;  // IXEVA_MAX_FIELDS entries once prepared
  int32_t last_leaf_count;
};

// Sets up every member: not prepared, result and field list empty.
void ixeva_construct(C_INDEX_EVALUATOR* e, char* msg, C_TABLE_HANDLE* h);
// Frees the members and the result; not prepared afterwards.
void ixeva_destruct(C_INDEX_EVALUATOR* e);
// Once: the field array ("cannot allocate %d bytes (C8511)"); 0 at once
// later.
int ixeva_init(C_INDEX_EVALUATOR* e);

// "=" 1, "<" 2, ">" 3, "<=" 4, ">=" 5, "like" 6, "not like" 7 (the last
// two in any case); 0 for any other text.
int ixeva_operator_code(const char* op);

// One query entry into the accumulated result. *keywords the keyword text
// of the last field's preparation ("" for SELECT). op2 and value2 are read
// only with two_bounds; options are the CL1..CL5 bits (0 from the table
// search driver). 0 or -1.
int ixeva_eval_query(C_INDEX_EVALUATOR* e, const char** keywords, int two_bounds, const char* index_name,
                     const char* op, const char* value, const char* op2, const char* value2, int keyword_list,
                     int method, int32_t distance, int options, int language, int charset);
// Hands the accumulated result over and empties it; ranks or match bytes
// not asked for (null) are freed, masks always are.
void ixeva_take_result(C_INDEX_EVALUATOR* e, int32_t** ids, uint32_t** ranks, uint8_t** match_bytes,
                       int32_t* count);
// Those of the given ascending ids whose value in some field of the index
// satisfies the condition, merged into the accumulated result.
int ixeva_eval_condition(C_INDEX_EVALUATOR* e, const int32_t* ids, int32_t count, int two_bounds,
                         const char* index_name, const char* op, const char* value, const char* op2,
                         const char* value2, int charset);
// The keys a select condition selects in its one-field index, with their
// records: keys is max_keys x key_size bytes, record_lists max_keys arrays
// of max_records ids. An index of no field or of several lists no key: 0
// with no keys, and "index must have one field in SelectEntry" / "index
// can't have more than one field in SelectEntry" in the message buffer.
int ixeva_select_entry(C_INDEX_EVALUATOR* e, int max_keys, int max_records, int key_size, char* keys,
                       int32_t** record_lists, int32_t* key_count, int32_t* record_counts, int descending,
                       C_SELECT_CONDITION* cond);

// The per-field pipeline: prepare, parse, evaluate, take. Masks are handed
// over when masks is given. 0 or -1.
int ixeva_run_word_query(C_INDEX_EVALUATOR* e, int32_t** ids, uint32_t** ranks, uint16_t** masks, int32_t* count,
                         const char** keywords, int32_t field_no, uint32_t type1, uint32_t type2, int op,
                         const char* value, int keyword_list, int method, int32_t distance, int language,
                         int charset, int compound_level);

// Merges one field's hits (which it takes over, also on failure) into the
// list (count, ids, ranks, masks, match bytes) by the rules above;
// has_weights tells whether the search has a WEIGHT BY table. 0, or -1
// with "cannot allocate %lld bytes (C9541)" and the list unchanged.
struct T_IXEVA_LIST {
  int32_t count;
  int32_t* ids;
  uint32_t* ranks;
  uint16_t* masks;
  uint8_t* match_bytes;
};
int ixeva_merge_lists(char* msg, T_IXEVA_LIST* x, T_IXEVA_LIST* hits, int method, uint32_t shifted_weight,
                      int has_weights);
// Frees a list's arrays and empties it.
void ixeva_free_list(T_IXEVA_LIST* l);
// Two compound levels' results: a record of `earlier` keeps its rank, one
// only in `later` gets its rank >> 4. Both are taken over; the merge goes
// to *out. 0, or -1 with the site's message (sites[0] ids, sites[1] ranks).
int ixeva_merge_levels(char* msg, T_IXEVA_LIST* earlier, T_IXEVA_LIST* later, T_IXEVA_LIST* out,
                       const char* const* sites);
// The THRUINDEX filters over the list in place, for a query of `words`
// words: ALLWORDTHRUINDEX the full mask, SOMEWORDTHRUINDEX and
// NATURALTHRUINDEX at least `minimum` of the low `words` bits.
void ixeva_keep_full_masks(T_IXEVA_LIST* l, int32_t words);
void ixeva_keep_min_mask_bits(T_IXEVA_LIST* l, int32_t words, int32_t minimum);

// Fills the index-evaluator entries of the search driver's table.
void ixeva_fill_entries(T_SEARCH_ENTRIES* t);

#endif
