// The key-match rewriters of SUBKEYMATCH and BIPART-, TRIPART- and
// QUADRAPARTKEYMATCH: each turns one query word into the text that the
// word expression holds in its place, by trying shorter forms of the word
// against the field's keys (SUBKEYMATCH) or cuts of the word into parts
// that stand next to each other in some record (the others).
//
// Invariants: a rewrite is never empty (when nothing is found the word
// itself is the answer); the texts live in the builder's pool until its
// next preparation; a failure of the posting reader is returned (-1 with
// its message), never taken for "no match". A word of more than
// KMAT_MAX_CUT_CHARACTERS characters is not cut into parts, which bounds
// the evaluations one word can cost (at most C(n-1, 3) for four parts);
// besides, the cuts of one value evaluate at most KMAT_MAX_CANDIDATES
// candidates in all (b->candidates counts them), and the search's time
// limit is tested before each candidate: past either bound the remaining
// words stand as themselves, and a time-out leaves the search partial.
#ifndef SRC_TS2_FD_OR_KMAT_H
#define SRC_TS2_FD_OR_KMAT_H

#include <stdint.h>

#include "src-ts2/fd-or-wprep.h"

#define KMAT_MAX_CUT_CHARACTERS 32
#define KMAT_MAX_CANDIDATES 1024

// The first of the word and its shortened forms that is a key of the field
// with records: two cuts at the end of one copy, then two at the start of
// another, in turn (a cut takes 4 bytes off a copy of 8 bytes, else 2,
// made up to whole characters of the charset); the word itself once a
// copy of 2 bytes or less, or of one character, would have to be cut.
int kmat_sub_key(C_WORD_EXPR_BUILDER* b, int32_t field_no, const char* word, int charset, const char** out);
// The shortened forms kmat_sub_key tries after the word (n bytes), in
// order, as windows word[from[i] .. from[i] + length[i]); at most room of
// them (2n + 2 always suffice). Their number.
int32_t kmat_sub_key_windows(const char* word, int32_t n, int charset, int32_t* from, int32_t* length,
                             int32_t room);
// The bytes of the character at w[i], i < n, never past n: for charset 4
// (UTF-8) its lead byte's length, a byte that leads no well-formed
// sequence counting as one; for the others two for a byte of 0x80 or more
// with a byte after it, else one.
int32_t kmat_char_width(const char* w, int32_t i, int32_t n, int charset);
// The first cut of the word (double quotes removed, a final "*" kept with
// the last part) into `parts` parts, cut points at character starts
// (kmat_char_width) from the first character on, whose parts joined by " ~1 " find records in the field by a BOOLEAN
// evaluation; a part after the first of 3 bytes or less is left out of the
// candidate. The word itself when no cut finds any.
int kmat_cut_parts(C_WORD_EXPR_BUILDER* b, int32_t field_no, const char* word, int parts, int language,
                   int charset, const char** out);
// The records a BOOLEAN parse and evaluation of the text finds in the
// field; 0 or -1.
int kmat_count_hits(C_WORD_EXPR_BUILDER* b, int32_t field_no, const char* text, int language, int charset,
                    int32_t* hits);

#endif
