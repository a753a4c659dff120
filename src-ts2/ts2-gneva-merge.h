// The combinations of a statement's where tree: AND, OR and ANDNOT of two
// result lists. A result list is a C_RECORD_SET (ts2-grst-rset.h) whose
// field bytes are the query numbers (the signed number of the condition
// that matched a record, 255 for none) and whose match bytes are the flag
// bytes; ranks, query numbers and flag bytes may each be absent.
//
// Invariants: both inputs are taken (left empty) whatever the outcome, and
// the result's ids are ascending and unique. Where a record is on both
// sides its rank is the larger rank plus the top four bits of the smaller
// one moved down by 8 bits (held at the largest rank instead of wrapping),
// its query number the larger signed one and its flag byte the larger one.
// Where it is on one side only it keeps that side's values (rank 0, query
// number 255, flag 0 where that side has none). AND and ANDNOT work in
// place; OR allocates once for both counts.
#ifndef SRC_TS2_TS2_GNEVA_MERGE_H
#define SRC_TS2_TS2_GNEVA_MERGE_H

#include <stdint.h>

#include "src-ts2/ts2-grst-rset.h"

// Records of either side. 0, or -1 with "cannot allocate %d bytes (C1841)"
// (ids), "(C1842)" (ranks or flag bytes) or "(C1843)" (query numbers) and
// out empty.
int gneva_or_lists(char* msg, C_RECORD_SET* left, C_RECORD_SET* right, C_RECORD_SET* out);
// Records of both sides, written into the right side's arrays unless only
// the left side has ranks; a part the receiving side lacks is absent.
void gneva_and_lists(C_RECORD_SET* left, C_RECORD_SET* right, C_RECORD_SET* out);
// Records of the left side that the right side lacks, the left side's
// values kept.
void gneva_andnot_lists(C_RECORD_SET* left, C_RECORD_SET* right, C_RECORD_SET* out);

// The rank of a record on both sides.
uint32_t gneva_combine_ranks(uint32_t a, uint32_t b);

#endif
