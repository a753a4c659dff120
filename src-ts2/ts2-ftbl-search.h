// The table search driver: the workers behind the exported search calls
// of one table handle. They fill the handle's query list (full-text,
// select and similar-record entries), run it through the evaluators of
// ts2-ftbl-eval.h, combine the entries' record sets and page the result.
//
// Invariants:
// - every run records the search start time first and, whatever happens,
//   ends with the query list cleared, the field weights removed and every
//   evaluator, record set and scratch buffer it made freed;
// - the first failure stops a run and is returned with its message; a run
//   never leaves out an entry or a part of a result without failing, with
//   the one exception of the time limit: a search cut short by
//   RETRIEVAL_TIME_OUT returns what it found, and the search context says
//   it is partial (ts2ftbl_search_partial);
// - a keyword text is always NUL-terminated inside its size and holds at
//   most size - 2 characters;
// - a NOT LIKE select condition is rewritten as a LIKE entry whose value is
//   quoted again, so that no character of the value can end the quotation
//   and add conditions of its own.
//
// Every worker takes the session's message buffer and returns 0 or
// negative with the message there.
#ifndef SRC_TS2_TS2_FTBL_SEARCH_H
#define SRC_TS2_TS2_FTBL_SEARCH_H

#include <stddef.h>
#include <stdint.h>

#include "src-ts/ts-hnd.h"
#include "sys/sy-term-data.h"

// Adds one full-text entry per non-empty value; the second value's records
// are removed from the result and its keywords from the keyword text.
int ts2ftbl_add_search_query(C_TABLE_HANDLE* h, char* msg, const char* index_name, const char* value,
                             const char* value2, int method, int rank_option, int verbatim, int verbatim2,
                             int language, int charset);
// Adds select entries (or the field weights of a WEIGHT BY clause list, or
// the clause text of a list of clauses) from a select text and an
// exclusion select text; either may be null or empty.
int ts2ftbl_add_select_query(C_TABLE_HANDLE* h, char* msg, const char* select_text, const char* exclusion_text);
// Adds a similar-record entry from a field of a stored record or from a
// value.
int ts2ftbl_add_search_query_by_record_no(C_TABLE_HANDLE* h, char* msg, const char* index_name,
                                          const char* field_name, int32_t record_no, int language, int charset);
int ts2ftbl_add_search_query_by_record_value(C_TABLE_HANDLE* h, char* msg, const char* index_name,
                                             const char* field_name, const char* value, int length, int language,
                                             int charset);

// Runs the query list: the page of count records from position start into
// ids and ranks (each when given), *returned and *total; the matched
// keywords into keyword_text (keyword_size bytes, when given) and their
// length into *keyword_length.
int ts2ftbl_search(C_TABLE_HANDLE* h, char* msg, int32_t* ids, int32_t* ranks, int start, int count,
                   int32_t* returned, int32_t* total, char* keyword_text, int32_t* keyword_length,
                   int keyword_size);
// The same with the query-expression evaluator: keywords into the caller's
// arrays, field bytes sign-extended into field_bytes.
int ts2ftbl_qx_search(C_TABLE_HANDLE* h, char* msg, int32_t* ids, int32_t* ranks, int32_t* field_bytes,
                      int32_t* returned, int32_t* total, int start, int count, int keyword_limit, char** keywords,
                      int32_t* keyword_lengths, int32_t* keyword_count, int keyword_size);

// Statement selections through the statement evaluator.
int ts2ftbl_select(C_TABLE_HANDLE* h, char* msg, const char* where_text, const char* clause_text, int language,
                   int charset, int start, int32_t* ids, int count, int32_t* returned, int32_t* total,
                   char* keyword_text, int keyword_size);
int ts2ftbl_retrieve(C_TABLE_HANDLE* h, char* msg, const char* where_text, const char* clause_text, int language,
                     int charset, int start, int32_t* ids, int32_t* ranks, int count, int32_t* returned,
                     int32_t* total, char* keyword_text, int keyword_size);

// The retrieval of a statement with the keywords in the caller's arrays
// and the match numbers of the records; the three counts start at 0.
int ts2ftbl_qx_retrieve(C_TABLE_HANDLE* h, char* msg, int32_t* ids, int32_t* ranks, int32_t* match_numbers,
                        int32_t* returned, int32_t* total, int start, int count, int keyword_limit, char** keywords,
                        int32_t* keyword_lengths, int32_t* keyword_count, int keyword_size, const char* where_text,
                        const char* clause_text, int language, int charset);

// The keys that the select entries' conditions choose in their one-field
// index, ascending (descending when asked), at most max_keys: each key's
// text into keys[k] (key_size bytes, cut there), up to max_records of its
// record ids into record_lists[k] and their number into record_counts[k];
// *key_count 0 without select entries. The query list is cleared and the
// field weights removed afterwards, whatever happens.
int ts2ftbl_select_entry(C_TABLE_HANDLE* h, char* msg, int max_keys, int max_records, int key_size, char** keys,
                         int32_t** record_lists, int32_t* key_count, int32_t* record_counts, int descending);

// Record clustering: for each id the named fields' texts joined by
// blanks (at most 4093 bytes), or the one field's text, cooked into a
// keyword text and handed with the module arguments to the first, or the
// second, clustering module; a module result other than 0 fails.
int ts2ftbl_cluster_record(C_TABLE_HANDLE* h, char* msg, int* out1, char** out2, int** out3, int* out4,
                           int32_t* ids, int id_count, char** in1, int in2, char** field_names, int field_count,
                           char* in3, int in4, int in5, int in6, int in7, int language, int charset);
int ts2ftbl_cluster_record2(C_TABLE_HANDLE* h, char* msg, const char* field_name, int32_t* ids, int id_count,
                            int language, int charset, char** out1, int in1, int* out2, int* out3, int in2,
                            int* out4);

// The walk in key order over a field's index: each key is read back as
// the record whose primary key it is, its bound values into values and
// lengths and their number into *count; 1 after the last key.
int ts2ftbl_get_first_record(C_TABLE_HANDLE* h, char* msg, const char* field_name, char** values, int32_t* lengths,
                             int32_t* count);
int ts2ftbl_get_next_record(C_TABLE_HANDLE* h, char* msg, char** values, int32_t* lengths, int32_t* count);

// The records posted under a keyword of an index (any case); 1 with both
// counters 0 when the keyword is absent.
int ts2ftbl_get_document_frequency(C_TABLE_HANDLE* h, char* msg, const char* index_name, const char* keyword,
                                   int32_t* posts, int32_t* occurrences);

// Lookups of the evaluators: the field number and type of a field name
// (exact; -1 and "unknown field name '%s'." when absent), the type of a
// field number, the type of an index (or indexed field) by name (1 when
// neither exists), the live record count.
int ts2ftbl_field_by_name(C_TABLE_HANDLE* h, char* msg, const char* name, int* field_no, uint32_t* flags,
                          uint32_t* second);
int ts2ftbl_field_type(C_TABLE_HANDLE* h, char* msg, int field_no, uint32_t* flags, uint32_t* second);
int ts2ftbl_index_type(C_TABLE_HANDLE* h, char* msg, const char* index_name, uint32_t* flags, uint32_t* second);
int ts2ftbl_record_count(C_TABLE_HANDLE* h, char* msg, int32_t* count);

// The term callback of query cooking: user is a T_TERM_TEXT; the terms'
// texts are written blank-separated and NUL-terminated, stopping before
// the first that would not fit with its blank and the NUL.
struct T_TERM_TEXT {
  char* buffer;
  int32_t size;
  int32_t length;
};
void ts2ftbl_write_term_text(_term_data* terms, int count, void* user);

// Helpers of the driver, exposed for their tests.
// Writes «index like 'value'» into out (size bytes): every "'" of the
// value not already escaped by a backslash gets one, and a trailing lone
// backslash is doubled. -1 with "select condition too long (C5662)" when
// it does not fit.
int ts2ftbl_like_condition_text(char* msg, char* out, int size, const char* index_name, const char* value);
// Appends keywords to a keyword text of size bytes (a blank first unless
// the text is empty or this is the first entry), keeping it below size - 2
// characters; a keyword may be cut.
void ts2ftbl_append_keywords(char* text, int size, const char* keywords, int first_entry);
// Removes from the text every blank-separated word equal to one of the
// blank-separated keywords.
void ts2ftbl_subtract_keywords(char* text, const char* keywords);

#endif
