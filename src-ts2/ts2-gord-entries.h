// The clause entries of the search's evaluator table (ts2-ftbl-eval.h)
// that the result ordering needs: a select text that is a clause list
// becomes the run's clause text, and the run's clause text becomes the
// search context's order, group and distinct keys (ts2-ftbl-clause.h), so
// that the page builder orders by them (ts2-gord-services.h).
#ifndef SRC_TS2_TS2_GORD_ENTRIES_H
#define SRC_TS2_TS2_GORD_ENTRIES_H

#include "src-ts2/ts2-ftbl-eval.h"

// Sets parse_select_clauses and prepare_ordering.
void gord_fill_entries(T_SEARCH_ENTRIES* t);

#endif
