// The search context of a table handle: its query list, the options that
// shape the ranks and the term builders, the clause keys of the running
// search (weights, distinct, group and order keys, match and category
// fields), the start time that bounds a running search, and whether the
// last search was cut short by that bound.
//
// Invariants:
// - a bound table handle (C_HANDLE_STATE) owns exactly one context, made
//   when the handle is attached and freed when it is detached; every
//   array of the context comes from the search layer's heap
//   (srch_heap_alloc, ts2-mem-heap.h; the walk key buffer from the C heap)
//   and is freed with the context, so the clause parser may put arrays of
//   its own there; a count is 0 whenever its array is null;
// - a field weight of a field number outside the weight array is 0;
// - 0 <= compound_level <= 5, 0 <= tf_scale <= 3, category_count <=
//   SCTX_MAX_CATEGORIES;
// - partial is 0 from the start of a search (ts2ftbl_start_search) until a
//   loop of that search finds the time limit passed; then it stays 1 until
//   the next start, and one WARNING line tells the kernel log.
//
// The relevant-keyword-count tables live in the handle's state right in
// front of the context (C_HANDLE_STATE.relevant). Nothing here is locked:
// one handle serves one session's calls at a time.
#ifndef SRC_TS2_TS2_FTBL_CONTEXT_H
#define SRC_TS2_TS2_FTBL_CONTEXT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "src-ts/ts-hnd.h"
#include "src-ts2/fs-kwl-buffer.h"
#include "src-ts2/ts2-query-list.h"

struct C_HANDLE_STATE;

#define SCTX_WALK_KEY_SIZE 2048
#define SCTX_MAX_CATEGORIES 10

// Rank mode bits.
#define RANK_MODE_VALUE 0x1     // ranks take the record's rank value below their top 4 bits
#define RANK_MODE_WHOLE 0x2     // the rank value is the whole rank
#define RANK_MODE_UNSORTED 0x4  // the result is not sorted by rank
// Result flags.
#define RESULT_ABSOLUTE 8

struct C_SEARCH_CONTEXT {
  // Ahead of the query list: a keyword list buffer, empty from the
  // context's start and freed with it; nothing of the search writes words
  // into it.
  C_KEYWORD_LIST_BUFFER keyword_list;
  C_QUERY_LIST queries;
  // The key-order walk: the last key it gave (SCTX_WALK_KEY_SIZE bytes, C
  // heap, null until the first walk), from which each step selects the
  // next afresh, and the field it walks (-1 none).
  char* walk_key;
  int32_t walk_field;
  int32_t compound_level;   // 0: the language's default
  int32_t absolute_ranks;   // ranks returned as computed
  int32_t rank_mode;        // RANK_MODE_ bits
  int32_t rank_field;       // field whose META array gives rank values, -1 none
  int32_t same_position;    // options 30 / 31
  int32_t drop_predicate_terms;
  int32_t level_cutoff;
  int32_t level_clamp;
  int32_t cook_synonym_values;
  int32_t tf_scale;         // term-frequency scale 0..3
  int32_t expand_synonyms_again;
  int32_t synonym_dictionary;  // -1: the kernel's synonym module
  int32_t group_representative;  // 1: a group keeps its highest-ranked record
  int64_t start_time;       // calendar seconds of the running search's start
  // Clause keys of a run.
  int32_t weight_count;
  int32_t* weights;         // by field number
  int32_t distinct_count;
  int32_t* distinct_fields;
  int32_t group_count;
  int32_t* group_fields;
  int32_t group_desc;
  int32_t order_count;
  int32_t* order_codes;     // T_ORDER_KEY key codes
  int32_t* order_desc;
  int32_t match_field_count;
  int32_t* match_fields;
  int32_t category_count;
  int32_t category_fields[SCTX_MAX_CATEGORIES];
  int32_t category_levels[SCTX_MAX_CATEGORIES];
  char* category_text;
  int32_t result_flags;     // RESULT_ABSOLUTE
  // The last search was cut short by RETRIEVAL_TIME_OUT.
  int32_t partial;
};

// The context of a bound handle, null for an unbound one.
C_SEARCH_CONTEXT* ts2ftbl_context(C_TABLE_HANDLE* h);

// Points the query list's failure texts at the message buffer of the call
// at hand. Every call that reaches the list binds it first: the buffer the
// list was made with was its first caller's (the session's binding of the
// table open), gone once that call returned.
void ts2ftbl_bind_query_messages(C_SEARCH_CONTEXT* c, char* msg);

// Makes the state's context with every option at its reset value, rank
// mode 0 and the query list's buffers; msg becomes the list's buffer.
// "insufficient working memory (C1560)" or the list's failure.
int ts2ftbl_init_search_context(C_HANDLE_STATE* st, char* msg);
// Frees the context and everything it holds; harmless without one.
void ts2ftbl_free_search_context(C_HANDLE_STATE* st);

// The option values of a reset (option type 0): rank mode, absolute ranks,
// compound level, the term-builder flags and the start time 0, the
// term-frequency scale 3, the synonym dictionary -1, the group
// representative mode 0. The rank-value field stays.
void ts2ftbl_reset_options(C_SEARCH_CONTEXT* c);

// Worker of ts2_table_set_search_condition: type -1 an option code, 0
// reset, 1 synonym dictionary, 2 group representative mode; others and
// unknown codes do nothing. Options 2 and 3 fail with "rankvalue not
// loaded (C8531)" / "(C8532)" before a rank-value field is loaded.
int ts2ftbl_set_search_condition(C_TABLE_HANDLE* h, char* msg, int type, int value);
// Makes the named field (any case) the rank-value field.
int ts2ftbl_load_page_rank_field(C_TABLE_HANDLE* h, char* msg, const char* field_name);
// Fills relevant-keyword-count table which (0 or 1; others ignored) from
// count values (more than 10 use the first 10): the rest repeat the last
// value, or 1 without any.
int ts2ftbl_control_relevant_keyword_count(C_TABLE_HANDLE* h, char* msg, const int32_t* values, int count,
                                           int which);
// Entry of relevant-keyword-count table which (0: minimum words a record
// must match, 1: word-level cut-off) for a query of word_count words (more
// than 10 read entry 10, fewer than 1 entry 1); 1 for an unbound handle.
int32_t ts2ftbl_relevant_entry(C_TABLE_HANDLE* h, int which, int word_count);

// Replaces the field weights (null or count 0: none).
int ts2ftbl_set_field_weights(C_SEARCH_CONTEXT* c, char* msg, const int32_t* weights, int count);
int ts2ftbl_has_field_weights(const C_SEARCH_CONTEXT* c);
int32_t ts2ftbl_field_weight(const C_SEARCH_CONTEXT* c, int field_no);
// Frees the distinct, group, order, match-field and category keys and
// clears the result flags (field weights stay).
void ts2ftbl_clear_clause_keys(C_SEARCH_CONTEXT* c);

// Records now as the search's start and clears the partial flag.
void ts2ftbl_start_search(C_SEARCH_CONTEXT* c);
// 1 once more than RETRIEVAL_TIME_OUT seconds (when above 0) have passed
// since the start, else 0. The first 1 of a search sets the partial flag
// and logs a WARNING; the caller ends its loop with what it has found.
int ts2ftbl_search_timed_out(C_SEARCH_CONTEXT* c);
// The same against a given calendar time.
int ts2ftbl_search_timed_out_at(C_SEARCH_CONTEXT* c, int64_t now);
// 1 when the last search was cut short by the time limit.
int ts2ftbl_search_partial(const C_SEARCH_CONTEXT* c);
// Before a complement (ANDNOT, NOT LIKE) takes away a list evaluated in the
// handle's search: 0, or -1 with "retrieval timed out (C814916)" once the
// search is partial. A cut-short list is kept as a part of a result, never
// used as what a complement removes: the complement would keep records the
// removed condition matches.
int ts2ftbl_check_subtrahend(C_TABLE_HANDLE* h, char* msg);

int32_t ts2ftbl_rank_field(const C_SEARCH_CONTEXT* c);
int32_t ts2ftbl_rank_mode(const C_SEARCH_CONTEXT* c);
int32_t ts2ftbl_result_flags(const C_SEARCH_CONTEXT* c);

// Diagnostic dumps: "FIELD WEIGHT: (w, w, ...)" and "ORDER BY: [fieldno:%d
// DESC:%d], ...", each with a line end.
void ts2ftbl_print_field_weights(const C_SEARCH_CONTEXT* c, FILE* out);
void ts2ftbl_print_order_keys(const C_SEARCH_CONTEXT* c, FILE* out);

#endif
