// Proximity past the occurrence cap: the language modules keep at most
// MAX_KEYWORD_OCCURRENCE locations of a keyword per record (at most 15),
// so a NEAR or WITHIN on the stored locations alone misses a record where
// the words stand together only after the cap's last kept place. Where a
// side's record holds the capped count of locations and the stored
// locations do not already prove the match, the record's stored value is
// cut again through the language module's highlighting call and the
// proximity subtree is matched over those full locations instead.
//
// What is cut again: only the stretches of the stored value around the
// byte occurrences of the subtree's anchor words (the words every match
// holds: the first word of a chain, each side's first word under an OR),
// reaching far enough either way for every word the subtree's distances
// allow, each stretch cut on its own and matched within itself. A subtree
// whose span has no bound (a distance of 99, an AND or ANDNOT inside it)
// or whose anchor cannot be searched for as bytes (a wildcard, a charset
// the value is not in) is cut whole, as one stretch. Each record is cut at
// most once for one word tree: the cuts are kept until the tree is done.
//
// A tree with one such subtree (a phrase) is judged as each record is
// read, the value once and each word's bytes searched once in it: the
// stretches are those around the occurrences of the rarest word every
// match holds, only where each other such word stands within the span's
// pieces of it (none where one is missing), cut in value order until one
// holds the match; a stretch whose bytes the tree cut before is not cut
// again (the tree keeps a bounded number of verdicts by their bytes, and
// drops them with its cuts), so copies of one text cost one cut.
//
// A NEAR or WITHIN whose locations feed another one above it (directly or
// through OR, the right side of an AND, the left side of an ANDNOT) does
// not decide a record at the cap itself: it keeps the record, with the
// locations the stored match proved (or none), and defers it to the top of
// the chain, which proves it from those or matches its whole subtree over
// the cut. So the locations a list carries are always proven ones.
//
// A list under the cap that may have lost locations past a gap wider than
// a post's delta (fd-or-gap.h) is treated as one at the cap.
//
// A line-structured field is cut again line by line, as its index cuts it
// (ftix_cut_text): the stretches are the whole lines that hold the words,
// each cut on its own from its start, matched line by line. A record of
// such a field that may hold a line past the last its places can name
// (fd-or-gap.h) is judged by its lines even where its stored places show
// a match.
//
// Invariants: a record list's locations are complete unless a record
// holds at least the cap's count, may have lost some past such a gap, or
// is deferred; only TEXT fields that are
// neither link, IMAGE nor AUDIO fields are cut again; a
// value that cannot be read or cut, a leaf the matcher cannot read (any
// wildcard other than one final "*") or a search past its time limit
// leaves the stored verdict as it was; nothing of the stored format
// changes.
//
// The reference form (fdor_recut_set_reference) is the rule before the
// stretches: every record at the cap cut whole at every NEAR and WITHIN,
// its full locations carried up. It gives the same answers and is kept to
// show that, and what it costs.
#ifndef SRC_TS2_FD_OR_RECUT_H
#define SRC_TS2_FD_OR_RECUT_H

#include <stdint.h>

#include "src-ts2/fd-or-ops.h"

// The count of locations at which a record's list may have lost some for
// the evaluator's field and language; 0 when nothing is cut again there.
int32_t fdor_recut_cap(const C_WORD_EVALUATOR* ev);

// Before a tree is evaluated: marks the nodes whose locations feed a NEAR
// or WITHIN above them, and takes the anchors and spans of the topmost
// ones. Frees the cuts of the tree before. 0, or -1 with the message.
int fdor_recut_plan(C_WORD_EVALUATOR* ev, T_WORD_NODE* root);

// Matches the subtree of node (NEAR or WITHIN, its lists already taken)
// over the cut of record. 1 when it matches: where the cut is the whole
// value the first of the full result's locations go into slot (which
// holds *kept on entry, at most that many are written) and *kept gets how
// many, else *kept is left as it is; 0 when it does not; 2 when it cannot
// tell (the stored verdict stands); -1 on a failure with the message.
int fdor_recut_confirm(C_WORD_EVALUATOR* ev, const T_WORD_NODE* node, int32_t record, uint16_t* slot,
                       int32_t* kept);

// Deferring a record to the top of its chain (0, or -1 with the message),
// and asking whether one was before the last settle: a node settles the
// records its subtree deferred before it walks its own.
int fdor_recut_defer(C_WORD_EVALUATOR* ev, int32_t record);
void fdor_recut_settle(C_WORD_EVALUATOR* ev);
int fdor_recut_deferred(const C_WORD_EVALUATOR* ev, int32_t record);

// Frees the cuts and marks kept on the evaluator.
void fdor_recut_forget(C_WORD_EVALUATOR* ev);

// The reference form, process-wide (benchmarks and tests compare the two);
// off unless set.
void fdor_recut_set_reference(int on);
int fdor_recut_reference();

// Bytes of stored values the process has cut again so far, and the
// stored values it has read to cut them.
int64_t fdor_recut_bytes();
int64_t fdor_recut_values();

#endif
