// T_TERM_MEMO: the found-term records a language module gave for a query
// text, kept so that the same text asked again (the same language,
// charset, compound level and flags) is answered without running the
// module. One entry of a query searches every field of its index with the
// same value, and each field's preparation would otherwise analyse it
// again.
//
// Invariants:
// - the memo answers only while open (termmemo_open to termmemo_close);
//   closed, every extraction runs the module and nothing is kept, so no
//   answer outlives the query entry that opened it (a dictionary reloaded
//   between two entries is seen by the next one);
// - a replay hands the callback the records, the texts and the message
//   text the module's run left, byte for byte, through the one callback
//   call the module made; a run that failed, or that called the callback
//   other than once, is never kept;
// - at most TERMMEMO_MAX_ENTRIES entries and TERMMEMO_MAX_BYTES bytes are
//   held; past either a request is answered by the module and not kept;
// - a failure to allocate never fails an extraction: the module answers.
//
// Only found-term records (the query-string extraction) are kept: their
// position and offset slots hold values. Merged records point into the
// module's memory, which is gone after the callback.
#ifndef SRC_TS2_FD_OR_TMEMO_H
#define SRC_TS2_FD_OR_TMEMO_H

#include <stddef.h>
#include <stdint.h>

#include "sys/sy-term-data.h"

#define TERMMEMO_MAX_ENTRIES 8
#define TERMMEMO_MAX_BYTES (64 * 1024)

struct T_TERM_MEMO_ENTRY;

struct T_TERM_MEMO {
  int open;
  int32_t count;
  size_t bytes;
  T_TERM_MEMO_ENTRY* entries[TERMMEMO_MAX_ENTRIES];
};

// The extraction the memo stands in front of: the query-string call of
// ts-oplan.h, or a stand-in of the same form.
typedef int (*termmemo_extractor)(char* msg, term_callback callback, void* user, const char* text, int length,
                                  int language, int charset, int level, int flags);

void termmemo_init(T_TERM_MEMO* m);
// Empties the memo and starts answering from it.
void termmemo_open(T_TERM_MEMO* m);
// Empties the memo and stops answering from it.
void termmemo_close(T_TERM_MEMO* m);

// The extractor's result for the request: from the memo when it holds the
// request, else by running the extractor (and keeping its records when the
// memo is open and has room). Returns what the extractor returned.
int termmemo_extract(T_TERM_MEMO* m, termmemo_extractor extractor, char* msg, term_callback callback, void* user,
                     const char* text, int length, int language, int charset, int level, int flags);

#endif
