// A walk over the constraints of an open table's constraint page, for the
// readers that look for constraints of a kind (binding into the schema,
// the table definition's key field).
//
// Invariants: the page is fixed shared for the whole walk and released on
// every path; each constraint is read and checked by cons_read before the
// visitor sees it; a table without a constraint page has no constraints.
#ifndef SRC_TS_TS_FTBL2_CONS_WALK_H
#define SRC_TS_TS_FTBL2_CONS_WALK_H

#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2-cons.h"
#include "src-ts/ts-wsp-env.h"

// Calls visit(def, type) for each constraint in order until it returns
// nonzero: 0 at the end or when visit answers 1, -1 (or visit's negative
// answer) with the text in the session's message buffer.
template <class Visit>
int ftbl_walk_constraints(int session, const C_TABLE_SCHEMA* s, Visit&& visit) {
  char* msg = session_message_buffer(session);
  if (s->constraint_page == -1) return 0;
  FixedPage fx(session);
  int r = fx.fix(s->volume_id, s->table_file_no, s->constraint_page, 0);
  if (r < 0) return r;
  int count;
  if (cons_count(msg, fx.page(), &count) < 0) return -1;
  for (int i = 0; i < count; i++) {
    T_CONSTRAINT_DEF d;
    int type;
    if (cons_read(fx.page(), msg, i, &d, &type) < 0) return -1;
    if ((r = visit(d, type)) != 0) return r < 0 ? r : 0;
  }
  return 0;
}

#endif  // SRC_TS_TS_FTBL2_CONS_WALK_H
