// C_USER_QUERY_BUILDER: collects, from a caller that assembles a search out
// of form fields, up to 14 full-text queries and up to 49 select
// conditions with their parameters, in the shape the search's query list
// takes them, the select conditions grouped by field.
//
// Invariants:
//   - 0 <= search_count <= USER_QUERY_MAX_SEARCH and 0 <= select_count <=
//     USER_QUERY_MAX_SELECT; items [0, count) are the ones in use; a
//     refused add changes nothing;
//   - a select item of kind 0 holds the conditions of one field joined by
//     "  AND  "; a condition whose records are to be removed (kind 1: NOT
//     LIKE, or the caller's NOT flag) always stands in an item of its own,
//     and nothing is ever joined into such an item, so a removal never
//     takes in a condition that was meant to keep records;
//   - every text of an item is a C_WORK_BUFFER (NUL-terminated once set)
//     from the search layer's heap; the texts grow as needed and are freed
//     only by gneva_builder_destroy; a reset empties the items for reuse.
// Every operation returns 0, or -1 with a text in the error buffer.
#ifndef SRC_TS2_QX_COOK_BUILDER_H
#define SRC_TS2_QX_COOK_BUILDER_H

#include <stdint.h>

#include "src-ts2/ts2-wm-buffer.h"

#define USER_QUERY_MAX_SEARCH 14
#define USER_QUERY_MAX_SELECT 49
#define USER_QUERY_METHOD_SELECT 10

struct T_QUERY_ITEM {
  char* msg;
  int method;  // search method code, or SELECT 10
  int kind;    // select items: 1 when the records are to be removed
  int int1;
  int int2;
  C_WORK_BUFFER index;  // index or field name
  C_WORK_BUFFER value;  // words or condition text
};

struct C_USER_QUERY_BUILDER {
  int search_count;
  int select_count;
  T_QUERY_ITEM single;
  T_QUERY_ITEM* search;  // USER_QUERY_MAX_SEARCH + 1 items
  T_QUERY_ITEM* select;  // USER_QUERY_MAX_SELECT + 1 items
  T_QUERY_ITEM tail;     // extra text appended piece by piece
};

// "Not enough memory" when an array cannot be had (nothing is kept then).
int gneva_builder_create(C_USER_QUERY_BUILDER* b, char* msg);
// Frees every item's texts and both arrays; harmless twice.
int gneva_builder_destroy(C_USER_QUERY_BUILDER* b);
// Both counts 0 and the tail emptied; the memory stays.
int gneva_builder_reset(C_USER_QUERY_BUILDER* b);

int gneva_set_single_query(C_USER_QUERY_BUILDER* b, char* msg, const char* index, const char* value, int method,
                           int kind, int int1, int int2);
// "Too many search queries" when 14 are present.
int gneva_add_search_query(C_USER_QUERY_BUILDER* b, char* msg, const char* index, const char* words, int method,
                           int kind, int int1, int int2);
// A condition "field NOT LIKE ..." (NOT after the first word, any case)
// has its three letters of NOT overwritten with blanks in `condition`, and
// the NOT flag inverted. A kind-0 condition joins the kind-0 item of the
// same field (exact name) with "  AND  "; any other takes a new item:
// "Too many select queries" when 49 are present.
int gneva_add_select_query(C_USER_QUERY_BUILDER* b, char* msg, const char* field, char* condition, int not_flag);
int gneva_append_tail(C_USER_QUERY_BUILDER* b, const char* text);

// Appends text to the item's value, with one blank first when the value
// is not empty.
int qitem_append(T_QUERY_ITEM* item, const char* text);
// Removes from the value every blank-separated word that occurs in text as
// a whole word (at its start or after a blank, and followed by a blank or
// its end); the words kept stay in order, one blank between them.
int qitem_drop_words_found_in(T_QUERY_ITEM* item, const char* text);
// The item's parts; the texts are the item's ("" when never set). Any
// output may be null.
void qitem_get(const T_QUERY_ITEM* item, const char** index, const char** value, int* method, int* kind, int* int1,
               int* int2);

// The size in bytes that stat reports for the file at path, 64-bit; -1
// when stat fails (no such file, no access, a null path).
int64_t file_size_of(const char* path);

#endif
