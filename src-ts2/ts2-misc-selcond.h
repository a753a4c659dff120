// C_SELECT_CONDITION: a field condition of the search as a key condition of
// one field or index, built up from «op value» pairs: a pattern (= and
// like) gives a key-condition kind with one or two fixed texts and the
// character counts of its wildcards; comparisons (< > <= >=) give a lower
// and an upper bound. The table handle's key selection, the posting readers
// and the record filter (ts-tsort-filter.h) take it from there.
//
// Wildcard values (the pattern step):
//   value       kind            first  second  leading  trailing
//   abc         FIND_EXACT      abc    ""      0        0
//   *           FIND_ALL        ""     ""      -1       0
//   abc*        FIND_R_TRUNC    abc    ""      -1       0
//   *abc        FIND_L_TRUNC    abc    ""      -1       0
//   *abc*       FIND_LR_TRUNC   abc    ""      -1       -1
//   ab*cd       FIND_M_TRUNC    ab     cd      -1       0
//   ???         FIND_R_TRUNC    ""     ""      3        0
//   abc??       FIND_R_TRUNC    abc    ""      2        0
//   ??abc       FIND_L_TRUNC    abc    ""      2        0
//   ??abc???    FIND_LR_TRUNC   abc    ""      2        3
//   ab??cd      FIND_M_TRUNC    ab     cd      2        0
// A "?" run stands for that many bytes, "*" for any number. A backslash
// makes the next character literal; a byte with its top bit set starts a
// character of two bytes (three with the three-byte flag). At most three
// segments are read; what follows the third is not examined. A value in
// double quotation marks is literal (not under method 10, SELECT, where
// the marks are part of the value).
//
// Invariants:
// - every text of the condition lies in its own work memory, never in the
//   caller's: values are copied when they are added;
// - the first condition fixes the field (or index); later ones must name
//   the same;
// - ranges only tighten (at equal values the exclusive bound wins); a range
//   step makes the kind FIND_ALL, a later pattern replaces an earlier one;
// - a value longer than the longest index key (BTR_MAX_KEY_LEN) and an
//   index name that no index can have are refused with a message: keys are
//   compared over at most that many bytes, so a longer value would select
//   by its head alone;
// - a failure keeps what earlier successful additions stored.
#ifndef SRC_TS2_TS2_MISC_SELCOND_H
#define SRC_TS2_TS2_MISC_SELCOND_H

#include <stdint.h>

#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-hnd.h"
#include "src-ts2/ts2-mem-pool.h"

// The method whose values keep their double quotation marks.
#define SELCOND_METHOD_SELECT 10

struct C_SELECT_CONDITION {
  char* msg;
  C_SEARCH_MEMORY memory;  // every text below
  int32_t field_no;        // -1 until a condition is added by field
  char* index_name;        // null until a condition is added by index
  int32_t kind;            // FIND_ (ts-kcond.h); FIND_EXACT after reset
  char* lower;             // null: no lower bound
  int32_t lower_kind;      // KCOND_BOUND_
  char* first;             // the first (or only) fixed text, or null
  char* second;            // FIND_M_TRUNC's text after the gap, or null
  int32_t leading;         // the first wildcard: "?" count, -1 for "*", 0
  int32_t trailing;        // the second wildcard of FIND_LR_TRUNC
  int32_t upper_kind;
  char* upper;
  C_TABLE_HANDLE* table;
  int32_t three_byte;      // set by users for values in charset code 4
  T_FIELD_TYPE type;       // of the field or the index's first member
};

// A condition over the handle's table, reset.
void selcond_init(C_SELECT_CONDITION* c, char* msg, C_TABLE_HANDLE* table);
// Empties the work memory and clears everything but msg and table.
void selcond_reset(C_SELECT_CONDITION* c);
// Gives the work memory back.
void selcond_free(C_SELECT_CONDITION* c);

// Add one «op value» (op a QOP_ code, ts2-misc-qtext.h); an op of 0 or an
// empty or null value adds nothing. 0 or -1 with the message.
int selcond_add_by_field(C_SELECT_CONDITION* c, int field_no, int op, const char* value, int method);
int selcond_add_by_index(C_SELECT_CONDITION* c, const char* index_name, int op, const char* value, int method);

// Readers; a missing text reads as "".
inline int selcond_kind(const C_SELECT_CONDITION* c) { return c->kind; }
inline int selcond_field_no(const C_SELECT_CONDITION* c) { return c->field_no; }
inline const char* selcond_first(const C_SELECT_CONDITION* c) { return c->first ? c->first : ""; }
inline const char* selcond_second(const C_SELECT_CONDITION* c) { return c->second ? c->second : ""; }
inline const char* selcond_lower(const C_SELECT_CONDITION* c) { return c->lower ? c->lower : ""; }
inline const char* selcond_upper(const C_SELECT_CONDITION* c) { return c->upper ? c->upper : ""; }
inline int selcond_lower_kind(const C_SELECT_CONDITION* c) { return c->lower ? c->lower_kind : 0; }
inline int selcond_upper_kind(const C_SELECT_CONDITION* c) { return c->upper ? c->upper_kind : 0; }
inline int selcond_leading(const C_SELECT_CONDITION* c) { return c->leading; }
inline int selcond_trailing(const C_SELECT_CONDITION* c) { return c->trailing; }

#endif
