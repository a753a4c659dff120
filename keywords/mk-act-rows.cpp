// The rows of the pattern actions; see mk-act.h.
#include "keywords/mk-act.h"
#include "keywords/mk-pattern.h"
#include "keywords/mk-terms.h"

// Replays a row's adds in list order, shifting part numbers by start: parts 1 to 2 at start 7
// become 8 to 9. At level 4 an add marked 5 is skipped.
void mardok_act_apply(mardok_recognizer* r, const mardok_act_row* row, int start, int level) {
  for (int k = 0; k < row->count; k++) {
    const mardok_act_add& a = row->adds[k];
    if (a.level != 0 && a.level > level) continue;
    if (a.joined) mardok_add_joined_term(r, start + a.first, start + a.last, a.term_type, a.cut);
    else mardok_add_term(r, start + a.first, a.term_type, a.cut);
  }
}
