// An ordering of an array of 32-bit items (rowids, list positions, entry
// indexes) by a caller's comparison that may fail, for the table sort layer
// and the search's result ordering.
//
// Shape: ranges of 13 or more items are partitioned around the median of
// their first, middle and last items, the larger part pushed on a fixed
// stack and the smaller taken next, so the stack never holds more than
// log2(count) ranges; smaller ranges are sorted by insertion (equal items
// keep their order). A range that has been partitioned more than
// 2 * log2(count) times is sorted by heap sort instead, so adversarial
// inputs cost O(n log n) comparisons. Nothing is allocated and nothing
// recurses.
//
// Partial ordering: with end below count, ranges that lie wholly at or
// beyond end are left unsorted, so items 0 .. end - 1 come out in final
// order and the rest only partitioned.
//
// The comparison answers 0 with *result negative, 0 or positive, or a
// negative failure; the tick is called once per range taken (null: none)
// and a negative answer stops the sort. Either failure ends the sort at
// once with that answer, the items then being a permutation of the input.
#ifndef SRC_TS_TS_SORT1_INTRO_H
#define SRC_TS_TS_SORT1_INTRO_H

#include <stdint.h>

typedef int (*SORT_COMPARE)(void* ctx, int32_t a, int32_t b, int* result);
typedef int (*SORT_TICK)(void* ctx);

int sort_items_partial(int32_t* items, int32_t count, int32_t end, SORT_COMPARE cmp, SORT_TICK tick, void* ctx);

#endif
