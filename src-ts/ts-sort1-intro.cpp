#include "src-ts/ts-sort1-intro.h"

namespace {

constexpr int32_t kInsertionBelow = 13;
constexpr int kStackSize = 64;

struct Sorter {
  int32_t* a;
  SORT_COMPARE cmp;
  void* ctx;

  // *less = a < b.
  int less(int32_t x, int32_t y, bool* out) {
    int c = 0;
    int r = cmp(ctx, x, y, &c);
    *out = c < 0;
    return r;
  }
  void swap(int32_t i, int32_t j) {
    int32_t t = a[i];
    a[i] = a[j];
    a[j] = t;
  }
  // Swaps i and j when a[j] < a[i].
  int order(int32_t i, int32_t j) {
    bool lt = false;
    int r = less(a[j], a[i], &lt);
    if (r == 0 && lt) swap(i, j);
    return r;
  }

  int insertion(int32_t lo, int32_t hi) {
    for (int32_t i = lo + 1; i <= hi; i++) {
      int32_t v = a[i];
      int32_t j = i - 1;
      for (; j >= lo; j--) {
        bool lt = false;
        int r = less(v, a[j], &lt);
        if (r < 0) {
          a[j + 1] = v;
          return r;
        }
        if (!lt) break;
        a[j + 1] = a[j];
      }
      a[j + 1] = v;
    }
    return 0;
  }

  int sift(int32_t base, int32_t root, int32_t n) {
    for (;;) {
      int32_t child = 2 * root + 1;
      if (child >= n) return 0;
      bool lt = false;
      int r;
      if (child + 1 < n) {
        if ((r = less(a[base + child], a[base + child + 1], &lt)) < 0) return r;
        if (lt) child++;
      }
      if ((r = less(a[base + root], a[base + child], &lt)) < 0) return r;
      if (!lt) return 0;
      swap(base + root, base + child);
      root = child;
    }
  }

  int heap(int32_t lo, int32_t hi) {
    int32_t n = hi - lo + 1;
    int r;
    for (int32_t i = n / 2 - 1; i >= 0; i--)
      if ((r = sift(lo, i, n)) < 0) return r;
    for (int32_t k = n - 1; k > 0; k--) {
      swap(lo, lo + k);
      if ((r = sift(lo, 0, k)) < 0) return r;
    }
    return 0;
  }

  // Median of three at lo + 1, then the split; *split gets the pivot's place.
  int partition(int32_t lo, int32_t hi, int32_t* split) {
    int r;
    swap((lo + hi) / 2, lo + 1);
    if ((r = order(lo, hi)) < 0 || (r = order(lo + 1, hi)) < 0 || (r = order(lo, lo + 1)) < 0) return r;
    int32_t pivot = a[lo + 1];
    int32_t i = lo + 1, j = hi;
    for (;;) {
      bool lt = true;
      // a[hi] >= pivot and a[lo] <= pivot stop both runs inside the range.
      do {
        i++;
        if ((r = less(a[i], pivot, &lt)) < 0) return r;
      } while (lt);
      do {
        j--;
        if ((r = less(pivot, a[j], &lt)) < 0) return r;
      } while (lt);
      if (j < i) break;
      swap(i, j);
    }
    a[lo + 1] = a[j];
    a[j] = pivot;
    *split = j;
    return 0;
  }
};

struct Range {
  int32_t lo, hi, depth;
};

}  // namespace

int sort_items_partial(int32_t* items, int32_t count, int32_t end, SORT_COMPARE cmp, SORT_TICK tick, void* ctx) {
  if (count < 2) return 0;
  if (end > count) end = count;
  int limit = 0;
  for (int32_t n = count; n > 1; n >>= 1) limit += 2;
  Sorter s{items, cmp, ctx};
  Range stack[kStackSize];
  int top = 0;
  Range cur{0, count - 1, 0};
  for (;;) {
    if (tick != nullptr) {
      int r = tick(ctx);
      if (r < 0) return r;
    }
    bool done = true;
    if (cur.lo < end && cur.lo < cur.hi) {
      int r;
      if (cur.hi - cur.lo + 1 < kInsertionBelow) {
        if ((r = s.insertion(cur.lo, cur.hi)) < 0) return r;
      } else if (cur.depth >= limit) {
        if ((r = s.heap(cur.lo, cur.hi)) < 0) return r;
      } else {
        int32_t j = 0;
        if ((r = s.partition(cur.lo, cur.hi, &j)) < 0) return r;
        Range left{cur.lo, j - 1, cur.depth + 1}, right{j + 1, cur.hi, cur.depth + 1};
        bool left_small = left.hi - left.lo < right.hi - right.lo;
        // The smaller part goes first, so every pushed range is at least as
        // large as what remains: the stack stays within log2(count).
        stack[top++] = left_small ? right : left;
        cur = left_small ? left : right;
        done = false;
      }
    }
    if (done) {
      if (top == 0) return 0;
      cur = stack[--top];
    }
  }
}
