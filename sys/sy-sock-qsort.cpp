#include "sys/sy-sock-qsort.h"

#include <stdint.h>

static void swap_elements(uint8_t* a, uint8_t* b, size_t size) {
  if (a == b) return;
  for (size_t k = 0; k < size; k++) {
    uint8_t v = a[k];
    a[k] = b[k];
    b[k] = v;
  }
}

// Partitions first .. last around element first and answers the pivot's
// final place.
static int partition(uint8_t* base, size_t size, sy_sort_compare compare, void* user, int first,
                     int last) {
  const uint8_t* pivot = base + (size_t)first * size;  // stays put until the last swap
  int i = first;
  int j = last + 1;
  for (;;) {
    do {
      i++;
    } while (i < last && compare(base + (size_t)i * size, pivot, user) < 0);
    do {
      j--;
    } while (j > first && compare(base + (size_t)j * size, pivot, user) > 0);
    if (i >= j) break;
    swap_elements(base + (size_t)i * size, base + (size_t)j * size, size);
  }
  swap_elements(base + (size_t)first * size, base + (size_t)j * size, size);
  return j;
}

void sy_quick_sort(void* array, int count, size_t element_size, sy_sort_compare compare, void* user,
                   int first, int last) {
  (void)count;
  uint8_t* base = (uint8_t*)array;
  // Recurse into the smaller side and loop over the larger one: an array
  // that is already in order would otherwise nest one call per element and
  // overflow the stack.
  while (first < last) {
    int p = partition(base, element_size, compare, user, first, last);
    if (p - first < last - p) {
      sy_quick_sort(array, count, element_size, compare, user, first, p - 1);
      first = p + 1;
    } else {
      sy_quick_sort(array, count, element_size, compare, user, p + 1, last);
      last = p - 1;
    }
  }
}
