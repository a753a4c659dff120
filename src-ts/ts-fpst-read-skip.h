// The walk of a posting list that reads only the records that can hold
// given rowids: the read path of an intersection, where a rare word's ids
// pick the pages of a frequent word's list.
//
// What the stored chain tells without decoding a page (ts-fpst-chain.h):
// every full chain page starts its data area with a post in the full form,
// so its first rowid is its lowest; the ring runs in rowid order, so a
// page holds the rowids from its own first rowid (0 for the ring's first
// page) up to the next page's first rowid - 1, the tail's first rowid - 1
// for the last full page, and the tail from its first rowid on. A page's
// overflow records continue its data area and share its range. The first
// page of a run names the first page of the next run in SKIP, so a whole
// run whose range holds no candidate is passed over by one link.
//
// Invariants: the areas handed to the callback are those fpst_walk_areas
// hands out, in the same order, less the records whose range holds none
// of the candidates; a record is never handed out twice. Every page is
// fixed shared, once for the walk over the ring: a ring page stays fixed
// while the next one is fixed for the first rowid that ends its range,
// and its area is handed out from that fix or it is let go unread. The
// first page of a run is fixed at the first page of the run before it,
// for the first rowid that decides the jump over that run, and the jump
// taken there goes on from that fix; only when the walk goes on into the
// run is it fixed a second time, by NEXT or by a jump from inside the run.
// So at most two pages are fixed at a time (the page at hand and the next
// ring page, or the first page of the next run, or an overflow record's
// page), and none when the walk returns, on every path.
// The caller holds the index's posting lock shared around the walk.
#ifndef SRC_TS_TS_FPST_READ_SKIP_H
#define SRC_TS_TS_FPST_READ_SKIP_H

#include <stdint.h>

#include "src-ts/ts-fpst-chain.h"

// Called for every data area handed out, with the highest rowid its
// record's range can hold (INT32_MAX for a single record or the tail): 0
// to go on, 1 to stop, -1 to fail (message in msg).
typedef int (*fpst_ranged_area_fn)(void* ctx, char* msg, const uint8_t* area, int length, int32_t upper);
// Walks the data areas of the list whose range holds one of the n
// ascending rowids of among (a single record always, when n > 0); 0 when
// done or stopped by the callback, -1 on a failing page read or callback,
// or "post chain of page %d loops." for links that loop.
int fpst_walk_areas_among(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, const int32_t* among, int n,
                          fpst_ranged_area_fn fn, void* ctx);

#endif
