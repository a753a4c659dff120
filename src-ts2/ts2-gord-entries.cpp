// The clause entries of the evaluator table; see ts2-gord-entries.h.
#include "src-ts2/ts2-gord-entries.h"

#include <string.h>
#include <strings.h>

#include "src-ts2/ts2-ftbl-clause.h"
#include "src-ts2/ts2-pars-clause.h"

namespace {

// The next token of *cursor when it is a short unquoted word, else "".
void next_word(const char** cursor, char* word, int size) {
  int32_t kind = 0;
  const char* at = *cursor;
  const int n = pars_next_token(cursor, &kind, nullptr, 0);
  word[0] = 0;
  if (n > 0 && n < size && kind == CLAUSE_WORD && *at != '\'') pars_next_token(&at, &kind, word, 1);
}

// A text that opens with "ORDER BY", "GROUP BY", "WEIGHT BY" or
// "DISTINCT BY" is a clause list, whether or not the rest parses: no
// condition starts that way.
bool opens_clause_list(const char* text) {
  char first[16], second[16];
  const char* c = text;
  next_word(&c, first, (int)sizeof first);
  next_word(&c, second, (int)sizeof second);
  if (strcasecmp(second, "BY") != 0) return false;
  for (const char* k : {"ORDER", "GROUP", "WEIGHT", "DISTINCT"})
    if (strcasecmp(first, k) == 0) return true;
  return false;
}

// 1 when the text parses as a clause list with at least one clause, or
// opens like one (the run then fails with the clause's own syntax error);
// 0 leaves the text to the select-expression reader.
int parse_select_clauses(char* msg, const char* text) {
  if (text == nullptr) return 0;
  C_QUERY_CLAUSES q;
  pars_init(&q, msg);
  const int r = pars_parse_select_clauses(&q, msg, text);
  pars_free(&q);
  if (msg != nullptr) msg[0] = 0;
  return r == 1 || opens_clause_list(text) ? 1 : 0;
}

}  // namespace

void gord_fill_entries(T_SEARCH_ENTRIES* t) {
  t->parse_select_clauses = parse_select_clauses;
  t->prepare_ordering = ts2ftbl_prepare_ordering;
}
