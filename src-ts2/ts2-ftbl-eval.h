// The evaluators that the table search driver runs: the index evaluator of
// full-text entries, the query-expression parser, condition-tree builder
// and table evaluator of select entries, the query-expression evaluator of
// ts_table_qx_search, the statement evaluator of the statement selections,
// the similar-record query builder, the WEIGHT BY reader of a select text
// and the clause parser of a run.
//
// The driver reaches each of them through one table of entries, so that
// an evaluator built later takes its place without any caller changing.
// Every entry of the table is always callable: one whose evaluator is not
// built yet fails with "%s not available." (its evaluator's name) in the
// message buffer it is given, and a release entry does nothing. The select
// entries start with the kernel's own select-expression evaluator
// (ts2-ftbl-selexpr.h), which evaluates field conditions joined by AND, OR,
// ANDNOT, AND NOT and parentheses over the table's indexes.
//
// Conventions of every entry: 0 on success, negative with one line in the
// message buffer; an object made by a create entry is released by the
// matching release entry exactly once, also after a failure of a later
// step (release accepts null). Result arrays handed over by a take entry
// come from the search layer's heap (ts2-mem-heap.h) and belong to the
// caller, who gives them to a record set or frees them.
//
// The table is process-wide; it is changed only while no search runs
// (start-up, or a test's set-up and tear-down).
#ifndef SRC_TS2_TS2_FTBL_EVAL_H
#define SRC_TS2_TS2_FTBL_EVAL_H

#include <stdint.h>

#include "src-ts/ts-hnd.h"
#include "src-ts2/qx-keyword-slots.h"

struct C_INDEX_EVALUATOR;
struct C_QUERY_EXPR_PARSER;
struct C_COND_TREE_BUILDER;
struct T_COND_NODE;
struct C_TABLE_EVALUATOR;
struct C_QX_EVALUATOR;
struct C_STATEMENT_EVALUATOR;
struct C_SIMILAR_QUERY_BUILDER;
struct C_SELECT_CONDITION;

struct T_SEARCH_ENTRIES {
  // ---- index evaluator (full-text entries) ----
  int (*ixeva_create)(C_INDEX_EVALUATOR** out, char* msg, C_TABLE_HANDLE* h);
  void (*ixeva_release)(C_INDEX_EVALUATOR* e);
  int (*ixeva_init)(C_INDEX_EVALUATOR* e);
  // One full-text entry over every field of the index; *keywords the
  // matched keywords as one blank-separated text owned by the evaluator.
  // options are a condition's CL1..CL5 bits (its compound level; 0 for
  // the query list's entries, which have none).
  int (*ixeva_eval_query)(C_INDEX_EVALUATOR* e, const char** keywords, const char* index_name, const char* op,
                          const char* value, int verbatim, int method, int rank_option, int options, int language,
                          int charset);
  // Hands over the kept set (ids ascending); outputs given as null are freed.
  int (*ixeva_take_result)(C_INDEX_EVALUATOR* e, int32_t** ids, uint32_t** ranks, uint8_t** match_bytes,
                           int32_t* count);
  // Keys that the condition selects in its one-field index: keys is
  // max_keys x key_size bytes, record_lists max_keys arrays of
  // max_records ids each, record_counts max_keys counts.
  int (*ixeva_select_entry)(C_INDEX_EVALUATOR* e, int max_keys, int max_records, int key_size, char* keys,
                            int32_t** record_lists, int32_t* key_count, int32_t* record_counts, int descending,
                            C_SELECT_CONDITION* cond);

  // ---- query expressions, condition trees and the table evaluator ----
  int (*qexpr_create)(C_QUERY_EXPR_PARSER** out, char* msg, C_TABLE_HANDLE* h);
  void (*qexpr_release)(C_QUERY_EXPR_PARSER* p);
  int (*parse_search_expr)(C_QUERY_EXPR_PARSER* p, const char* text);
  int (*ctree_create)(C_COND_TREE_BUILDER** out, char* msg, C_TABLE_HANDLE* h);
  void (*ctree_release)(C_COND_TREE_BUILDER* b);
  int (*ctree_build)(C_COND_TREE_BUILDER* b, char* msg, C_QUERY_EXPR_PARSER* parsed);
  T_COND_NODE* (*ctree_root)(C_COND_TREE_BUILDER* b);
  int (*tbeva_create)(C_TABLE_EVALUATOR** out, char* msg, C_TABLE_HANDLE* h);
  void (*tbeva_release)(C_TABLE_EVALUATOR* e);
  int (*tbeva_init)(C_TABLE_EVALUATOR* e);
  // Over the given ids (ascending), or every record with count -1; the
  // full-text conditions' matched words into the keyword slots (null:
  // none).
  int (*tbeva_eval)(C_TABLE_EVALUATOR* e, const int32_t* ids, int32_t count, T_COND_NODE* tree,
                    const T_KEYWORD_SLOTS* keywords, int language, int charset);
  int (*tbeva_take_result)(C_TABLE_EVALUATOR* e, int32_t** ids, uint32_t** ranks, uint8_t** field_bytes,
                           uint8_t** match_bytes, int32_t* count);

  // ---- query-expression evaluator (ts_table_qx_search) ----
  int (*qxeva_create)(C_QX_EVALUATOR** out, char* msg, C_TABLE_HANDLE* h);
  void (*qxeva_release)(C_QX_EVALUATOR* e);
  int (*qxeva_init)(C_QX_EVALUATOR* e);
  int (*qxeva_eval_condition)(C_QX_EVALUATOR* e, const char* index_name, const char* op, const char* value,
                              int verbatim, int method, int rank_option, int not_excluded, int keyword_limit,
                              char** keywords, int32_t* keyword_lengths, int32_t* keyword_count, int keyword_size,
                              int exclude, int language, int charset);
  int (*qxeva_take_result)(C_QX_EVALUATOR* e, int32_t** ids, uint32_t** ranks, uint8_t** field_bytes,
                           uint8_t** match_bytes, int32_t* count);

  // ---- statement evaluator (ts_table_select, ts_table_retrieve, ts_table_qx_retrieve) ----
  int (*gneva_create)(C_STATEMENT_EVALUATOR** out, char* msg, C_TABLE_HANDLE* h);
  void (*gneva_release)(C_STATEMENT_EVALUATOR* e);
  int (*gneva_prepare)(C_STATEMENT_EVALUATOR* e);
  int (*gneva_select)(C_STATEMENT_EVALUATOR* e, int32_t* ids, int32_t* ranks, int32_t* returned, int32_t* total,
                      int start, int count, int keyword_limit, char** keywords, int32_t* keyword_lengths,
                      int32_t* keyword_count, int keyword_size, const char* where_text, const char* clause_text,
                      int language, int charset);
  int (*gneva_retrieve)(C_STATEMENT_EVALUATOR* e, int32_t* ids, int32_t* ranks, int32_t* field_bytes,
                        int32_t* returned, int32_t* total, int start, int count, int keyword_limit,
                        char** keywords, int32_t* keyword_lengths, int32_t* keyword_count, int keyword_size,
                        const char* where_text, const char* clause_text, int language, int charset);

  // ---- similar-record query builder ----
  int (*simq_create)(C_SIMILAR_QUERY_BUILDER** out, char* msg, C_TABLE_HANDLE* h);
  void (*simq_release)(C_SIMILAR_QUERY_BUILDER* b);
  int (*simq_prepare)(C_SIMILAR_QUERY_BUILDER* b);
  // The keyword text of a field of a stored record, or of a value; owned
  // by the builder until it is released.
  // The record's value is cut with the caller's language and charset.
  int (*simq_keywords_of_record)(C_SIMILAR_QUERY_BUILDER* b, const char* field_name, int32_t record_no,
                                 int language, int charset, const char** text);
  int (*simq_keywords_of_value)(C_SIMILAR_QUERY_BUILDER* b, const char* field_name, const char* value,
                                int length, int language, int charset, const char** text);

  // ---- clauses of a select text and of a run ----
  // 1 when the text is a clause list with a WEIGHT BY clause, 0 when not,
  // negative on failure.
  int (*is_weight_clause_text)(const char* text);
  // The field weights of a clause list with WEIGHT BY: *weights (by field
  // number, search-layer heap, the caller's) and *count, none when the
  // clauses give none.
  int (*parse_weights)(char* msg, C_TABLE_HANDLE* h, const char* text, int32_t** weights, int32_t* count);
  // 1 when the text starts with at least one clause, else 0.
  int (*parse_select_clauses)(char* msg, const char* text);
  // Turns the clause text into the search context's keys; 0 or failure.
  int (*prepare_ordering)(C_TABLE_HANDLE* h, char* msg, const char* clause_text);
};

// The table the driver calls through; never null.
T_SEARCH_ENTRIES* ts2eval_entries(void);
// The table as the kernel starts it (unbuilt entries and the kernel's own
// select-expression evaluator), to restore after a test replaced entries.
const T_SEARCH_ENTRIES* ts2eval_default_entries(void);

#endif
