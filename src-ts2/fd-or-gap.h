// Locations lost to a post's delta field: a post keeps a word's locations
// as deltas of at most FPST_LOC_DELTA_MAX (ts-fpst-code.h) and keeps none
// after the first gap wider than that (none at all where the first
// location lies past it), whatever its count byte could hold. So a list
// under the occurrence cap is complete only where the record's text cannot
// reach past its last kept location plus that delta; fd-or-recut.h treats
// any other list as it treats one at the cap.
//
// The bound: every location is the number of a word of the field's value,
// and each word is at least one byte of it, so a value of L bytes holds no
// location past L - 1. A list of `count` locations ending at B (B 0 for
// none: the first delta counts from 0) may have lost some only when
// L > B + FPST_LOC_DELTA_MAX. L is bounded first by the field's largest
// stored length (the field statistics, looked at once a tree), and only
// where that does not settle the list by the record's own stored length
// (the length table of its head, read at most once a record and tree; the
// text itself is never read here).
//
// A line-structured field's place is (line << 5 | word) with ten bits of
// line, so the places of lines past the 1,024th repeat those of the first
// ones (and stop where they would not ascend): in a record that may hold
// such a line no list says where its words stand, complete or not. Such a
// record is one whose value is longer than 1,024 bytes (a line is at least
// one byte), bounded the same two ways.
//
// Invariants: a list is called complete only where one of those bounds
// proves it; both are bounds only where the stored bytes are the text the
// index was made of (a TEXT field of its own that is neither COMPRESS nor
// converted from a reference): for any other field, and for a record whose
// head cannot be read, a list under the cap may have lost some. Nothing of
// the stored format changes.
#ifndef SRC_TS2_FD_OR_GAP_H
#define SRC_TS2_FD_OR_GAP_H

#include <stdint.h>

#include "src-ts2/fd-or-ops.h"

// 1 when the record's list of `count` ascending locations (null for none)
// may have lost locations past a gap, 0 when it cannot have; -1 with the
// message without memory. Not for a line-structured field.
int fdor_gap_may_have_lost(C_WORD_EVALUATOR* ev, int32_t record, const uint16_t* locations, int32_t count);

// Of a line-structured field: 1 when the record may hold a line past the
// last its places can name (its places may stand for other lines), 0 when
// it cannot; -1 with the message without memory.
int fdor_gap_may_pass_named_lines(C_WORD_EVALUATOR* ev, int32_t record);

// 1 when the evaluator's field is line-structured (its places are line and
// word).
int fdor_gap_lines(const C_WORD_EVALUATOR* ev);

// Before a tree is evaluated: forgets the bounds learnt for the one before
// (records may have changed since).
void fdor_gap_reset(C_WORD_EVALUATOR* ev);
// Frees what the evaluator keeps for the bounds.
void fdor_gap_forget(C_WORD_EVALUATOR* ev);

// Record heads the process has read for their lengths so far.
int64_t fdor_gap_length_reads();

#endif
