// Pieces the descriptor forms of the text-post readers share: the reading
// seams of a session and the working arrays of a whole-key read.
#ifndef SRC_TS_TS_FPST_TEXT_INT_H
#define SRC_TS_TS_FPST_TEXT_INT_H

#include <stdint.h>

#include "src-ts/ts-fpst-store.h"
#include "src-ts/ts-fpst-text.h"

// Attempts at the working arrays before a reader gives up.
#define FPST_TEXT_ALLOC_ATTEMPTS 50

// The abort poll of a reading context for the session (ctx carries the
// session number).
int fpst_text_abort_poll(void* ctx, char* msg);

// Working arrays for n posts (rowids and handles 4 bytes each, counts and
// classes 1 byte each) from the kernel's heap, and a location buffer set
// up for n posts. Owns its arrays; free with fpst_text_work_free.
struct T_TEXT_WORK {
  int32_t* rowids;
  uint8_t* counts;
  uint8_t* classes;
  uint32_t* handles;
  C_LOCATION_BUFFER locbuf;
  int n;
};
// 0, or -1 after FPST_TEXT_ALLOC_ATTEMPTS attempts (no message: each
// caller has its own).
int fpst_text_work_alloc(T_TEXT_WORK* w, int n);
void fpst_text_work_free(T_TEXT_WORK* w);

// The key's text into text (cap bytes), "---" when it cannot be read; the
// session's message stays as it was.
void fpst_key_text_or_dashes(C_POST_DESC* d, int session, int32_t key, char* text, int cap);

#endif
