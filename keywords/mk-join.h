// The constant tables and rules of a lattice join: two candidates meet at a
// junction, the last morpheme of the left one (tag ta, la characters) and
// the first morpheme of the right one (tb, lb). The tables are 43 x 43
// bytes indexed by fine tags 0-42 (row ta, column tb), generated at build
// time from keywords/data/join-tables.txt by tools/kwdata/kwgrids.py.
//
// A tag outside 0-42 (a dictionary file may hold any byte there) reads as
// a cell of 0 in every table: it never connects, merges, scores or passes
// the tag sequence test. All functions are pure; the tables are read-only
// and shared by every thread.
#ifndef KEYWORDS_MK_JOIN_H
#define KEYWORDS_MK_JOIN_H

#include <stdint.h>

#define MARDOK_JOIN_TAGS 43
#define MARDOK_REFUSED (-999)

extern const uint8_t mardok_main_connection[MARDOK_JOIN_TAGS * MARDOK_JOIN_TAGS];
extern const uint8_t mardok_recovery_connection[MARDOK_JOIN_TAGS * MARDOK_JOIN_TAGS];
extern const uint8_t mardok_tag_sequence[MARDOK_JOIN_TAGS * MARDOK_JOIN_TAGS];
extern const int8_t mardok_join_score_matrix[MARDOK_JOIN_TAGS * MARDOK_JOIN_TAGS];
extern const uint8_t mardok_merge_tag[MARDOK_JOIN_TAGS * MARDOK_JOIN_TAGS];
extern const uint8_t mardok_rule_matrix[MARDOK_JOIN_TAGS * MARDOK_JOIN_TAGS];

// The cell (a, b) of a table; 0 when either tag is outside 0-42. Inline:
// the lattice asks it for every candidate it seeds and every join.
static inline int mardok_tag_cell(const uint8_t* table, int a, int b) {
  if (a < 0 || a >= MARDOK_JOIN_TAGS || b < 0 || b >= MARDOK_JOIN_TAGS) return 0;
  return table[a * MARDOK_JOIN_TAGS + b];
}
int mardok_score_cell(int a, int b);

// Join check rule k (connection values 64 + k): 2 refuses, 0 passes.
int mardok_join_check_rule(int k, int la, int lb);
// Score change of a junction in a word of w characters.
int mardok_join_score(int w, int ta, int la, int tb, int lb);

// The 16 features a scoring rule sees (lengths in characters; a morpheme
// the candidate lacks has length 0 and tag 0).
struct mardok_join_features {
  int32_t ls, rs, w, pc;
  int32_t nl3, l3, nl2, l2, nl1, l1;
  int32_t nr1, r1, nr2, r2, nr3, r3;
};

// Scoring rule k (0-62): MARDOK_REFUSED or a score change; 0 outside 0-62.
int mardok_scoring_rule(int k, const mardok_join_features* f);
// The rule matrix's verdict on a junction: MARDOK_REFUSED or a change.
int mardok_apply_rule(const mardok_join_features* f);

#endif
