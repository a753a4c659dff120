// The memo of a storage file's free-size list: a copy in memory of every
// list page's entries, so that the search for a page with room and the
// change of one page's entry go straight to the list page that matters
// instead of walking the chain from its start (a table of 100,000 records
// lists tens of thousands of pages, and every store searched them all).
//
// Invariants:
// - the memo answers exactly as a walk of the list would: the search gives
//   the first entry in chain order with the size asked for, the entry of a
//   page is its first one in chain order, a new entry goes to the first
//   page with room for one, and only the last page is chained after;
// - before any answer is used, the list page it names is fixed and its
//   count and entries are compared with the memo's copy byte for byte; a
//   page that differs makes the memo be built again from the chain, so a
//   stale memo costs a walk, never a wrong entry;
// - the memo is built anew whenever the buffer cache has dropped pages
//   behind their holders since it was built (an undo, a redo, an
//   invalidation or a dropped file may have put other list pages in place),
//   whenever the file's first list page is another one, after a change of
//   the list that failed half-way, and after the free-space cache moved the
//   entries in or out;
// - a list that names a page twice is served all the same (the memo keeps
//   the first entry); a memo that took out an entry of such a page is built
//   again before its next answer.
//
// Each change of the list writes the list page first and then the memo.
// The callers serialise every change and search of one file's free space,
// as they do for the list itself.
#ifndef SRC_TS_TS_FREE_MEMO_H
#define SRC_TS_TS_FREE_MEMO_H

#include <stdint.h>

#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-sfile.h"

struct C_FREE_LIST_MEMO;

// The file's memo, built from its list when it is not current: 0 with *out,
// or the failure of the walk or "insufficient working memory (C710).".
int fslm_get(C_STORAGE_FILE* f, int session, C_FREE_LIST_MEMO** out);
// Makes the memo be built again before its next answer.
void fslm_forget(C_STORAGE_FILE* f);
// Frees the memo (the file object is emptied).
void fslm_free(C_STORAGE_FILE* f);

// Answers, by chain index and slot.
int fslm_page_count(const C_FREE_LIST_MEMO* m);
int32_t fslm_page_id(const C_FREE_LIST_MEMO* m, int index);
// 0 with the first entry of at least need bytes, 1 when none.
int fslm_first_fit(const C_FREE_LIST_MEMO* m, int need, int* index, int* slot);
// 0 with the page's entry, 1 when it is not listed.
int fslm_find(const C_FREE_LIST_MEMO* m, int32_t page_id, int* index, int* slot);
// The first list page with room for another entry, -1 when all are full.
int fslm_first_open(const C_FREE_LIST_MEMO* m);

// Fixes list page index in mode, checks it and compares it with the memo:
// 0 when it matches, 1 when it differs (the memo is forgotten, fx holds
// nothing), or a failure.
int fslm_fix(C_STORAGE_FILE* f, int session, C_FREE_LIST_MEMO* m, FixedPage& fx, int index, int mode);

// The same changes that were just made to the list page. Each may fail
// only for memory, and then forgets the memo.
void fslm_note_put(C_FREE_LIST_MEMO* m, int index, int slot, int32_t page_id, int size);
void fslm_note_append(C_FREE_LIST_MEMO* m, int index, int32_t page_id, int size);
void fslm_note_drop(C_FREE_LIST_MEMO* m, int index, int slot);
void fslm_note_chained(C_FREE_LIST_MEMO* m, int32_t list_page_id);

#endif
