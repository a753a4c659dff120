// The clause entries of the evaluator table; see ts2-gord-entries.h.
#include "src-ts2/ts2-gord-entries.h"

#include "src-ts2/ts2-ftbl-clause.h"
#include "src-ts2/ts2-pars-clause.h"

namespace {

// 1 when the text parses as a clause list with at least one clause; a text
// that does not is left to the select-expression reader.
int parse_select_clauses(char* msg, const char* text) {
  C_QUERY_CLAUSES q;
  pars_init(&q, msg);
  const int r = pars_parse_select_clauses(&q, msg, text);
  pars_free(&q);
  if (r != 1 && msg != nullptr) msg[0] = 0;
  return r == 1 ? 1 : 0;
}

}  // namespace

void gord_fill_entries(T_SEARCH_ENTRIES* t) {
  t->parse_select_clauses = parse_select_clauses;
  t->prepare_ordering = ts2ftbl_prepare_ordering;
}
