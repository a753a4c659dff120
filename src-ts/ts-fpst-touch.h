// Touching an index's keys so that their pages come into the buffer cache
// (the table layer's age operation), and the head of one key with its
// keyword. Nothing here changes the index.
#ifndef SRC_TS_TS_FPST_TOUCH_H
#define SRC_TS_TS_FPST_TOUCH_H

#include <stdint.h>

#include "src-ts/ts-fpst-chain.h"
#include "src-ts/ts-fpst-desc.h"

// Fixes and unfixes every page of the key's posting list in reading order
// (ring pages with their overflow records, then the tail); a head without
// records touches nothing. A head or link slot beyond its page's slot
// directory ends the touch with "page %d slot range error %d/%d.".
int fpst_touch_key_chain(C_POST_DESC* d, int session, int32_t key);
// For key numbers 0, step, 2 * step, ... below the key count: reads the
// key's counters, touches its key text page and, unless the index is
// UNIQUE-typed, its list. A step below 1 touches every key. Errors end
// nothing and are not returned; the last one stays in the session's
// message buffer.
void fpst_release_keys(C_POST_DESC* d, int session, int32_t step);

// The key's post head, twice, and its keyword into keyword when given
// (room for BTR_MAX_KEY_LEN + 1 bytes: the longest keyword is copied
// whole).
int fpst_get_key_head(C_POST_DESC* d, int session, int32_t key, char* keyword, T_POST_HEAD* head,
                      T_POST_HEAD* head_copy);

#endif
