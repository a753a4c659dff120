// An ordering of an array of 32-bit items (rowids, list positions, entry
// indexes) by a caller's comparison that may fail, for the table sort layer
// and the search's result ordering: the search's one sort loop
// (src-ts2/ts2-nrqs-core.h: median-of-three quicksort on a fixed stack,
// insertion below 13 items, heap sort once a range runs out of depth), so
// it never recurses, never allocates and never costs more than O(n log n)
// comparisons.
//
// Partial ordering: with end below count, ranges that lie wholly at or
// beyond end are left unsorted, so items 0 .. end - 1 come out in final
// order and the rest only partitioned.
//
// The comparison answers 0 with *result negative, 0 or positive, or a
// negative failure; the tick (null: none) is called before the first
// comparison and after every SORT_TICK_STEP comparisons, and a negative
// answer stops the sort. After either failure no comparison is made any
// more: the loop runs out at once over "equal" items, the items stay a
// permutation of the input and the failure is returned.
#ifndef SRC_TS_TS_SORT1_INTRO_H
#define SRC_TS_TS_SORT1_INTRO_H

#include <stdint.h>

#define SORT_TICK_STEP 32

typedef int (*SORT_COMPARE)(void* ctx, int32_t a, int32_t b, int* result);
typedef int (*SORT_TICK)(void* ctx);

int sort_items_partial(int32_t* items, int32_t count, int32_t end, SORT_COMPARE cmp, SORT_TICK tick, void* ctx);

#endif
