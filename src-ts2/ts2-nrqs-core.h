// The one sort loop behind every sort of ts2-nrqs-sort.h, over an accessor
// that compares and swaps elements by position, so that any number of
// parallel arrays move together and nothing is copied out.
//
// Accessor: bool less(i, j) is true when element i belongs before element j;
// void swap(i, j) exchanges them in every array.
//
// Shape: quicksort with the median of the first, middle and last element,
// the larger part pushed on a fixed stack and the smaller continued, and
// ranges of fewer than 13 elements sorted by insertion (equal elements keep
// their order there). Equal keys stop both scans, so a run of equal keys is
// split in the middle rather than peeled one element at a time. Each range
// carries a depth budget of twice log2 of the count; a range that runs out
// is heap-sorted, so no input costs more than O(n log n) comparisons. The
// stack never holds more than log2(count) ranges, the loop never recurses
// and never allocates.
//
// Partial sort: a range whose low end is at or beyond `end` is dropped, so
// positions 0 .. end - 1 come out in final order and the rest is only
// partitioned. end >= count sorts everything.
#ifndef SRC_TS2_TS2_NRQS_CORE_H
#define SRC_TS2_TS2_NRQS_CORE_H

#include <stdint.h>

// Ranges shorter than this are sorted by insertion.
#define NRQS_INSERTION_MAX 12

// Exchanges element i and element j of every array given.
template <class... T>
inline void nrqs_swap(int32_t i, int32_t j, T*... arrays) {
  auto one = [i, j](auto* a) {
    auto t = a[i];
    a[i] = a[j];
    a[j] = t;
  };
  (one(arrays), ...);
}

template <class A>
void nrqs_insertion(A& a, int32_t low, int32_t high) {
  for (int32_t k = low + 1; k <= high; k++)
    for (int32_t m = k; m > low && a.less(m, m - 1); m--) a.swap(m - 1, m);
}

template <class A>
void nrqs_sift_down(A& a, int32_t low, int32_t root, int32_t n) {
  for (;;) {
    int32_t child = 2 * root + 1;
    if (child >= n) return;
    if (child + 1 < n && a.less(low + child, low + child + 1)) child++;
    if (!a.less(low + root, low + child)) return;
    a.swap(low + root, low + child);
    root = child;
  }
}

template <class A>
void nrqs_heap_sort(A& a, int32_t low, int32_t high) {
  const int32_t n = high - low + 1;
  for (int32_t r = n / 2 - 1; r >= 0; r--) nrqs_sift_down(a, low, r, n);
  for (int32_t last = n - 1; last > 0; last--) {
    a.swap(low, low + last);
    nrqs_sift_down(a, low, 0, last);
  }
}

// depth_budget < 0: twice log2(count). Tests pass a budget to reach the
// heap sort without an adversarial input.
template <class A>
void nrqs_run(A& a, int32_t count, int32_t end, int32_t depth_budget = -1) {
  if (count < 2) return;
  if (depth_budget < 0) {
    depth_budget = 0;
    for (int32_t n = count; n > 1; n >>= 1) depth_budget += 2;
  }
  struct Range {
    int32_t low, high, depth;
  };
  Range stack[64];
  int32_t top = 0;
  int32_t low = 0, high = count - 1, depth = depth_budget;
  for (;;) {
    if (low < end && high - low >= NRQS_INSERTION_MAX && depth == 0) {
      nrqs_heap_sort(a, low, high);
      low = high;  // done: fall through to the pop
    }
    if (low < end && high - low >= NRQS_INSERTION_MAX) {
      depth--;
      const int32_t mid = low + (high - low) / 2;
      a.swap(mid, low + 1);
      if (a.less(high, low)) a.swap(low, high);
      if (a.less(high, low + 1)) a.swap(low + 1, high);
      if (a.less(low + 1, low)) a.swap(low, low + 1);
      // The pivot stays at low + 1 during the scans: i starts past it and
      // j stops at low at the latest, whose element is not above it.
      const int32_t pivot = low + 1;
      int32_t i = low + 1, j = high;
      for (;;) {
        do i++;
        while (a.less(i, pivot));
        do j--;
        while (a.less(pivot, j));
        if (j < i) break;
        a.swap(i, j);
      }
      a.swap(pivot, j);
      // Left part low .. j - 1, right part j + 1 .. high.
      if (j - low > high - j) {
        stack[top++] = Range{low, j - 1, depth};
        low = j + 1;
      } else {
        stack[top++] = Range{j + 1, high, depth};
        high = j - 1;
      }
      continue;
    }
    if (low < end && high > low) nrqs_insertion(a, low, high);
    if (top == 0) return;
    top--;
    low = stack[top].low;
    high = stack[top].high;
    depth = stack[top].depth;
  }
}

#endif
