// C_KEY_MATCH_REWRITER: the key-match rewriters of SUBKEYMATCH,
// SUPERKEYMATCH, PROXKEYMATCH and BIPART-, TRIPART- and
// QUADRAPARTKEYMATCH. Each turns one query word into the text the word
// expression holds in its place: the word or the first of its shortened
// forms that is a key of the field with postings (sub-key), the word as a
// prefix (super-key), the word itself (proximity keys are read later), or
// the first cut of the word into two, three or four parts whose WITHIN-1
// chain (" ~1 ") finds records in the field by a BOOLEAN evaluation.
//
// The cuts, on the word without its double quotes (T, n bytes without a
// final "*", which stays with the last part): a cut point p is valid
// while n - p >= 2; points step by whole characters of the charset
// (kmat_char_width: UTF-8 characters of one to four bytes, two bytes for a
// byte of 0x80 or more in the double-byte charsets).
//   bipart   p from one character on: left ~1 right when right is longer
//            than 3 bytes, else left alone.
//   tripart  p1 < p2, p2 first: P1 ~1 P2 ~1 P3 (P1 ~1 P2 when P3 has 3
//            bytes or less), then P1 ~1 P3 when P2 has 5 bytes or less.
//   quadpart p1 < p2 < p3, p3 first; for one cut the states of
//            kmr_quadpart_state and the rules of kmr_quadpart_next.
// Part lengths are bytes of the copies (a final "*" counted).
//
// Invariants: an out text is never empty (when nothing is found it is T,
// or the word for sub-keys) and lives in the rewriter's pool until its
// next rewriting operation, which resets the pool first; a failure of the
// posting reader, parser or evaluator is returned (-1 with its message),
// never taken for "no match". A word of more than KMAT_MAX_CUT_CHARACTERS
// characters is not cut into parts; the cuts of one value (from
// kmr_begin_value on) count at most KMAT_MAX_CANDIDATES candidates, and
// the search's time limit is tested before each one: past either bound
// the word comes back as T, and a time-out leaves the search partial.
#ifndef SRC_TS2_FD_OR_KMAT_H
#define SRC_TS2_FD_OR_KMAT_H

#include <stdint.h>

#include "src-ts/ts-hnd.h"
#include "src-ts2/fd-or-ops.h"
#include "src-ts2/fd-or-wparse.h"
#include "src-ts2/fs-rdpt-reader.h"
#include "src-ts2/ts2-mem-pool.h"

#define KMAT_MAX_CUT_CHARACTERS 32
// Enough for the four-part cuts of a word of 18 characters whose parts
// begin after its fifth, ninth and fourteenth (1,258 candidates).
#define KMAT_MAX_CANDIDATES 4096

struct C_KEY_MATCH_REWRITER {
  char* msg;
  C_TABLE_HANDLE* table;
  C_POSTING_READER* reader;  // the caller's, attached after kmr_init
  C_SEARCH_MEMORY pool;      // copies and out texts of one operation
  C_WORD_PARSER parser;      // candidate queries, for kmr_count_hits
  C_WORD_EVALUATOR evaluator;
  int32_t candidates;  // counted since kmr_begin_value
};

// An empty rewriter over the table; the reader is the caller's to attach.
void kmr_init(C_KEY_MATCH_REWRITER* k, char* msg, C_TABLE_HANDLE* h);
// Frees the parser, the evaluator and the pool and initialises again (the
// reader stays attached).
void kmr_reset(C_KEY_MATCH_REWRITER* k);
// The candidate count of the next value starts at 0.
void kmr_begin_value(C_KEY_MATCH_REWRITER* k);

// Each: 0 with the rewritten word in *out, or -1 with the message.
int kmr_subkey(C_KEY_MATCH_REWRITER* k, const char** out, int32_t field_no, const char* word, int charset);
int kmr_superkey(C_KEY_MATCH_REWRITER* k, const char** out, int32_t field_no, const char* word);
int kmr_same(C_KEY_MATCH_REWRITER* k, const char** out, int32_t field_no, const char* word);
int kmr_bipart(C_KEY_MATCH_REWRITER* k, const char** out, int32_t field_no, const char* word, int charset);
int kmr_tripart(C_KEY_MATCH_REWRITER* k, const char** out, int32_t field_no, const char* word, int charset);
int kmr_quadpart(C_KEY_MATCH_REWRITER* k, const char** out, int32_t field_no, const char* word, int charset);
// The records the query text finds in the field: a BOOLEAN parse and
// evaluation (language code 0). 0 or -1.
int kmr_count_hits(C_KEY_MATCH_REWRITER* k, int32_t* count, int32_t field_no, uint32_t type1, uint32_t type2,
                   const char* text, int charset);

// The four-part cut's candidates by state 1..5: which of the parts P1..P4
// (bit i for P(i+1)) the candidate joins, given the parts' byte lengths.
int kmr_quadpart_state(int state, const int32_t* lengths);
// The state after a candidate of `state` without hits: the first rule
// from that state on that holds, or 0 when the next cut is taken.
int kmr_quadpart_next(int state, const int32_t* lengths);

// The shortened forms kmr_subkey tries after the word (n bytes), in order,
// as windows word[from[i] .. from[i] + length[i]); at most room of them
// (2n + 2 always suffice). Their number.
int32_t kmat_sub_key_windows(const char* word, int32_t n, int charset, int32_t* from, int32_t* length,
                             int32_t room);
// The bytes of the character at w[i], i < n, never past n: for charset 4
// (UTF-8) its lead byte's length, a byte that leads no well-formed
// sequence counting as one; for the others two for a byte of 0x80 or more
// with a byte after it, else one.
int32_t kmat_char_width(const char* w, int32_t i, int32_t n, int charset);

#endif
