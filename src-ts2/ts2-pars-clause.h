// The clauses that may follow a search's conditions or a statement: ORDER
// BY, GROUP BY, WEIGHT BY, DISTINCT BY and ABSOLUTE, cut into tokens and
// parsed into C_QUERY_CLAUSES.
//
// Tokens (T_CLAUSE_TOKEN): "," (kind 1); "=", "(" or ")" (kind 2); a word
// or a quoted string (kind 3); a number, an unquoted token of the digits
// 0-9 only (kind 4; the empty text of a lone "'" included). A token's text
// is a NUL-terminated copy with the quotation marks dropped and every
// backslash replaced by the character after it.
//
// Invariants:
// - every list and text of the record comes from its own work memory and
//   lives until the next parse or pars_free; nothing is freed one by one;
// - each of the four lists holds at most PARS_MAX_LIST entries and the
//   category list PARS_MAX_CATEGORIES: a clause naming more fails with a
//   message, nothing is written past the room;
// - a clause text is at most PARS_MAX_TEXT bytes;
// - a clause that matches again in a later pass replaces its lists.
//
// Failures write the message and append the place it passed out of, as
// "(pars:%d)" with the line, once per place, and return -1.
#ifndef SRC_TS2_TS2_PARS_CLAUSE_H
#define SRC_TS2_TS2_PARS_CLAUSE_H

#include <stdint.h>

#include "src-ts2/ts2-mem-pool.h"

#define PARS_MAX_LIST 100
#define PARS_MAX_CATEGORIES 10
#define PARS_MAX_TEXT 65536

enum { CLAUSE_COMMA = 1, CLAUSE_MARK = 2, CLAUSE_WORD = 3, CLAUSE_NUMBER = 4 };

struct T_CLAUSE_TOKEN {
  char* text;
  int32_t kind;
};

struct C_QUERY_CLAUSES {
  C_SEARCH_MEMORY memory;
  char* msg;
  int32_t token_count;
  T_CLAUSE_TOKEN* tokens;
  int32_t category_count;
  char* category_names[PARS_MAX_CATEGORIES];
  int32_t category_levels[PARS_MAX_CATEGORIES];
  char* category_text;
  int32_t order_count;
  char** order_keys;
  int32_t* order_desc;
  int32_t group_count;
  char** group_names;
  int32_t* group_key_desc;
  int32_t group_desc;
  int32_t weight_count;
  char** weight_names;
  int32_t* weights;
  int32_t distinct_count;
  char** distinct_names;
  int32_t absolute;
};

// The length of the text the next token takes from *cursor (0 at the end)
// with its kind; *cursor moves past it. With copy, its text goes into
// buffer, which holds that length + 1 bytes.
int pars_next_token(const char** cursor, int32_t* kind, char* buffer, int copy);
// Fills the record's token list from the text.
int pars_tokenize(C_QUERY_CLAUSES* q, char* msg, const char* text);

void pars_init(C_QUERY_CLAUSES* q, char* msg);
void pars_free(C_QUERY_CLAUSES* q);

// Each clause at index: 0 with *matched 0 when it does not start there,
// else *matched 1 and *next past it; -1 on a syntax error.
int pars_order_by(C_QUERY_CLAUSES* q, char* msg, int* matched, int* next, int index, int count,
                  const T_CLAUSE_TOKEN* tokens);
int pars_group_by(C_QUERY_CLAUSES* q, char* msg, int* matched, int* next, int index, int count,
                  const T_CLAUSE_TOKEN* tokens);
int pars_weight_by(C_QUERY_CLAUSES* q, char* msg, int* matched, int* next, int index, int count,
                   const T_CLAUSE_TOKEN* tokens);
int pars_absolute(C_QUERY_CLAUSES* q, char* msg, int* matched, int* next, int index, int count,
                  const T_CLAUSE_TOKEN* tokens);
int pars_distinct_by(C_QUERY_CLAUSES* q, char* msg, int* matched, int* next, int index, int count,
                     const T_CLAUSE_TOKEN* tokens);
// Passes over the clauses from start; *end is the first token not read.
int pars_parse_clause_list(C_QUERY_CLAUSES* q, char* msg, int* end, int start, int count,
                           const T_CLAUSE_TOKEN* tokens);

// 1 when the text parsed and carries a clause, else 0 (a failure's message
// stays).
int pars_parse_select_clauses(C_QUERY_CLAUSES* q, char* msg, const char* text);
// 0 when the text is empty or parsed, else -1.
int pars_parse_clauses(C_QUERY_CLAUSES* q, char* msg, const char* text);

// Appends "(pars:line)" to the message when it has room; -1.
int pars_mark(char* msg, int line);

#endif
