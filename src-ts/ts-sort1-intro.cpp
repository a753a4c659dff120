/*
 * Adapts a comparison that can fail to the shared sort loop, whose less answers only yes or no:
 * the first failure stays in Items until the loop ends.
 */
#include "src-ts/ts-sort1-intro.h"

#include "src-ts2/ts2-nrqs-core.h"

namespace {

struct Items {
  int32_t* items;
  SORT_COMPARE cmp;
  SORT_TICK tick;
  void* ctx;
  int failed;
  int32_t steps;

  bool less(int32_t i, int32_t j) {
    if (failed < 0) return false;
    if (tick != nullptr && steps++ % SORT_TICK_STEP == 0 && (failed = tick(ctx)) < 0) return false;
    int c = 0;
    if ((failed = cmp(ctx, items[i], items[j], &c)) < 0) return false;
    return c < 0;
  }
  void swap(int32_t i, int32_t j) { nrqs_swap(i, j, items); }
};

}  // namespace

int sort_items_partial(int32_t* items, int32_t count, int32_t end, SORT_COMPARE cmp, SORT_TICK tick, void* ctx) {
  Items a{items, cmp, tick, ctx, 0, 0};
  nrqs_run(a, count, end);
  // A positive answer left by cmp or tick is no failure.
  return a.failed < 0 ? a.failed : 0;
}
