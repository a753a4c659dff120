// Proximity past the occurrence cap: the language modules keep at most
// MAX_KEYWORD_OCCURRENCE locations of a keyword per record (at most 15),
// so a NEAR or WITHIN on the stored locations alone misses a record where
// the words stand together only after the cap's last kept place. Where a
// side's record holds the capped count of locations, the stored value of
// the record is cut again through the language module's highlighting call
// (every occurrence, numbered as the indexing call numbers them) and the
// node's subtree is matched over those full locations instead.
//
// Invariants: a record list's locations are complete unless a record
// holds at least the cap's count; a confirmation writes the full result's
// first locations into the right side's slot (never more than it holds),
// so that invariant carries up a chain of NEAR and WITHIN nodes. Only TEXT
// fields that are neither line-structured, link, IMAGE nor AUDIO fields
// are cut again; a value that cannot be read or cut, a leaf the matcher
// cannot read (any wildcard other than one final "*") or a search past its
// time limit leaves the stored verdict as it was. One record's cut is kept
// on the evaluator (fdor_recut_forget frees it); nothing of the stored
// format changes.
#ifndef SRC_TS2_FD_OR_RECUT_H
#define SRC_TS2_FD_OR_RECUT_H

#include <stdint.h>

#include "src-ts2/fd-or-ops.h"

// The count of locations at which a record's list may have lost some for
// the evaluator's field and language; 0 when nothing is cut again there.
int32_t fdor_recut_cap(const C_WORD_EVALUATOR* ev);

// Matches the subtree of node (NEAR or WITHIN, its lists already taken)
// over the full locations of record in the stored value. 1 when it
// matches: the first of the full result's locations go into slot (which
// holds *kept on entry, at most that many are written) and *kept gets how
// many; 0 when it does not; 2 when it cannot tell (the stored verdict
// stands); -1 on a failure with the message.
int fdor_recut_confirm(C_WORD_EVALUATOR* ev, const T_WORD_NODE* node, int32_t record, uint16_t* slot,
                       int32_t* kept);

// Frees the record cut kept on the evaluator.
void fdor_recut_forget(C_WORD_EVALUATOR* ev);

#endif
