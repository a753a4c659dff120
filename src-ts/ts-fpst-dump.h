// Maintenance of an index's postings: a text description of one key's
// posting list, the check of the posting lists of a range of keys, the
// preload of keywords from text files as keys without posts, and a console
// dump of one posting page's slots.
//
// The description names every record of a chain in reading order:
//
//   ----------------------------------------------------------  (before
//                                        ring page lines 1, 65, 129, ...)
//   PAGE n: seg.page [first rowid | trailing 0xFF bytes] => NEXT, SKIP OVERFLOW
//        n: page.slot data length [first rowid | 0xFF bytes] => OVERFLOW
//   LAST: [page.slot] data length [first rowid | - ] => NEXT,SKIP
//
// then the key block (KEYWORD, CHAIN START, POST COUNT, OVERFLOWN PAGE
// COUNT, TOTAL PAGE COUNT, FILE).
//
// The descriptor operations take the session number and write failures
// into its message buffer; they leave no page fixed on any path.
#ifndef SRC_TS_TS_FPST_DUMP_H
#define SRC_TS_TS_FPST_DUMP_H

#include <stdint.h>
#include <stdio.h>

#include "src-ts/ts-fpst-rowid.h"
#include "src-ts/ts-fpst-text.h"

struct C_POST_DESC;

// Writes the description of a key's posting list into out (at most cap
// bytes, NUL included; out may be null) and sets *length to the full
// length, so a caller can ask for the length first. "%s key count = %d."
// for a key the index lacks, "page %d slot range error %d/%d." for a head
// slot its page lacks.
int fpst_describe_chain(C_POST_DESC* d, int session, int32_t key, char* out, int cap, int* length);
// The same over an index's posting seams, with the key's text and the
// index's file number given; the key number is the caller's to check.
int fpst_describe_key_chain(const T_FPST_INDEX* ix, char* msg, int32_t key, const char* key_text, int32_t file_no,
                            char* out, int cap, int* length);

// Checks the posting lists of keys from first_key upward (key_limit > 0:
// that many keys at most). Each key's posts must be complete (exactly as
// many live posts as its post count), ascending and within [0,
// highest_rowid]. 0 when all are sound; the first failing key's status
// otherwise, with its message in the session's buffer.
int fpst_verify_posts(C_POST_DESC* d, int session, int32_t highest_rowid, int32_t first_key, int32_t key_limit,
                      int verbose, const int32_t* excl, int nexcl);
// The check of one UNIQUE-typed key: at most one post, within range.
int fpst_verify_unique_key(C_POST_DESC* d, int session, int32_t key, int32_t highest_rowid, const int32_t* excl,
                           int nexcl);

// Inserts the keywords of a text file (one per line, up to its first blank)
// and of its continuations "<path>.001", "<path>.002", ... as keys without
// posts; keywords already present stay as they are. 0 when the index has
// no descriptor. A keyword that cannot be inserted ends the load with its
// failure.
int fpst_load_keys(C_POST_DESC* d, int session, const char* path);

// Page dumps on standard output (the _to forms on a stream): the page's
// header and slots (slot_limit > 0: the first and the last slot_limit
// slots), or one slot.
void fpst_dump_page(const uint8_t* page, int post_size, int slot_limit);
void fpst_dump_slot(const uint8_t* page, int post_size, int slot);
void fpst_dump_page_to(FILE* out, const uint8_t* page, int post_size, int slot_limit);
void fpst_dump_slot_to(FILE* out, const uint8_t* page, int post_size, int slot);

#endif
