// The support library's quick sort over an array of fixed-size elements.
#ifndef SYS_SY_SOCK_QSORT_H
#define SYS_SY_SOCK_QSORT_H

#include <stddef.h>

// Orders a before b when it returns a value below 0.
typedef int (*sy_sort_compare)(const void* a, const void* b, void* user);

// Sorts the elements first .. last (inclusive) of `array` in place so that
// compare(element, pivot, user) gives the order; count is not used. Not
// stable. The pivot of each range is its first element, so equal elements
// land where the partition puts them, the same on every run.
void sy_quick_sort(void* array, int count, size_t element_size, sy_sort_compare compare,
                   void* user, int first, int last);

#endif
