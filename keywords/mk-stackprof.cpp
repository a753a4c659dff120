// Stack-usage profiler; see mk-stackprof.h.
#include "keywords/mk-stackprof.h"

#include <inttypes.h>
#include <string.h>

// Counts stack addresses by page and estimates the depth reached. Reset has to come first: it
// fills lowest with the highest value, so the first address recorded in a page is kept. The probe
// passes the address of its own local to the record step, and the report reads the table upwards,
// treating neighbouring used pages as one run.
void mardok_prof_reset(mardok_stack_profile* p) {
  p->base_page = 0;
  p->missed = 0;
  memset(p->count, 0, sizeof p->count);
  memset(p->lowest, 0xFF, sizeof p->lowest);
}

void mardok_prof_record(mardok_stack_profile* p, uint64_t address) {
  uint64_t page = address >> MARDOK_PROF_PAGE_SHIFT;
  if (p->base_page == 0) {
    // Low pages would underflow, so the base is held at 1 at least; 0 is reserved for "no probe
    // yet".
    p->base_page = page > MARDOK_PROF_PAGES / 2 ? page - MARDOK_PROF_PAGES / 2 : 1;
  }
  if (page < p->base_page || page - p->base_page >= MARDOK_PROF_PAGES) {
    p->missed++;
    return;
  }
  uint64_t i = page - p->base_page;
  // The count stays at one billion instead of wrapping to 0, which would make a used page look
  // unused.
  if (p->count[i] < 1000000000u) p->count[i]++;
  if (address < p->lowest[i]) p->lowest[i] = address;
}

__attribute__((noinline)) void mardok_prof_probe(mardok_stack_profile* p) {
  volatile char here = 0;
  mardok_prof_record(p, (uint64_t)(uintptr_t)&here);
}

void mardok_prof_report(const mardok_stack_profile* p, FILE* out) {
  const uint64_t page_size = 1ull << MARDOK_PROF_PAGE_SHIFT;
  fputs("-------------------------------\n", out);
  fputs(" PAGE                ACCESS     TOPMOST\n", out);
  int64_t run_first = -1;
  for (int64_t i = 0; i < MARDOK_PROF_PAGES; i++) {
    uint64_t page_start = (p->base_page + (uint64_t)i) * page_size;
    if (p->count[i] != 0) {
      if (run_first < 0) run_first = i;
      fprintf(out, "%016" PRIX64 ": %10u 0x%016" PRIX64 "\n", page_start + page_size - 1, p->count[i],
              p->lowest[i]);
    } else if (run_first >= 0) {
      fputs("-------------------------------\n", out);
      // The stack grows down, so use is measured from the first unused page above the run to the
      // lowest address in its first page. With a run ending at 0x8000 and a lowest address of
      // 0x1000, that is 28 KB.
      fprintf(out, "Estim. Stack Usage = %.2f KB\n", (double)(page_start - p->lowest[run_first]) / 1024.0);
      fputs("-------------------------------\n", out);
      run_first = -1;
    }
  }
}
