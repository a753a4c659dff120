// C_QUERY_EVA: one full-text condition «index op value method» through the
// index evaluator's entries (ts2-ftbl-eval.h), with the synonyms of the
// value under the SYNONYM option, the matched words kept for highlighting
// in the caller's keyword slots, and the records accumulated as one list
// (qx-teva-eval.h's T_QX_LIST).
//
// Per evaluated value (the value itself, then each synonym): its records
// and matched words come from the index evaluator; the words take the
// next free slot, whose number becomes the records' query number (-1 when
// no slot is free), or, for an exclusion, are removed as whole words from
// every used slot; a synonym's records lose their ranks; the records are
// united with the accumulator (the larger rank, the OR of match-field
// bytes, the accumulator's query number unless it is -1).
//
// Invariants:
// - lack of memory in the union fails the evaluation; no list is cut
//   short. A failed evaluation leaves the accumulator empty;
// - slot texts never pass the slot size (cut, NUL-ended); at most 127
//   slots are numbered, the rest count as full;
// - the accumulator's arrays come from the search layer's heap and are
//   handed to the caller by qxeva_take_result.
#ifndef SRC_TS2_QX_TEVA_COND_H
#define SRC_TS2_QX_TEVA_COND_H

#include <stdint.h>

#include "src-ts2/fd-ix-syn.h"
#include "src-ts2/qx-teva-eval.h"

struct C_TABLE_HANDLE;
struct C_INDEX_EVALUATOR;

struct C_QUERY_EVA {
  int32_t prepared;
  char* msg;
  C_TABLE_HANDLE* table;
  C_INDEX_EVALUATOR* index_eva;  // made when first needed
  C_SYNONYM_LISTER synonyms;
  T_QX_LIST acc;
};

// The caller's keyword slots: limit buffers of size bytes with their
// lengths and the used count (in and out); all null for none.
struct T_QX_SLOTS {
  int32_t limit;
  char** texts;
  int32_t* lengths;
  int32_t* used;
  int32_t size;
};

void qxeva_eva_init(C_QUERY_EVA* e, char* msg, C_TABLE_HANDLE* table);
void qxeva_eva_free(C_QUERY_EVA* e);
// Once; makes the index evaluator. 0 or -1 with its message.
int qxeva_eva_prepare(C_QUERY_EVA* e);
// Evaluates one condition into the accumulator (which starts empty). The
// two-bounds form is a key condition and is refused here. 0 or -1.
int qxeva_eval_condition(C_QUERY_EVA* e, const char* index, const char* op, const char* value, int verbatim,
                         int method, int word_distance, uint32_t options, const T_QX_SLOTS* slots, int exclude,
                         int language, int charset);
// Hands over the accumulator; outputs given as null are freed.
void qxeva_take_result(C_QUERY_EVA* e, int32_t** ids, uint32_t** ranks, int8_t** query_numbers,
                       uint8_t** match_bytes, int32_t* count);

// The accumulator's union with one value's list, both taken over (add is
// empty afterwards, acc the union); 0, or -1 with "cannot allocate %d
// bytes (C1850)" and acc empty.
int qxlist_unite(char* msg, T_QX_LIST* acc, T_QX_LIST* add);

// Removes every whole word of words (blank-separated) from text, closing
// the gap; the new length.
int32_t qxeva_remove_words(char* text, const char* words);

// Puts the query-expression evaluator into the search's entries (qxeva_*).
void qxeva_fill_entries(T_SEARCH_ENTRIES* t);

#endif
