// Stack-usage profiler, for diagnosis only: nothing in the library calls it;
// a build that wants figures calls the probe from the functions it measures.
//
// The address space is seen as 16 KiB pages; per page it keeps an access
// count and the lowest address seen. Addresses are 64-bit: the table covers
// a window of MARDOK_PROF_PAGES pages centred on the page of the first probe
// after a reset (4 GiB each way, far more than any stack), and a probe
// outside the window is counted in `missed` and otherwise ignored.
//
// One profiler per thread that measures; the record is large (about 6 MiB)
// and is not copied.
#ifndef KEYWORDS_MK_STACKPROF_H
#define KEYWORDS_MK_STACKPROF_H

#include <stdint.h>
#include <stdio.h>

#define MARDOK_PROF_PAGES 0x3FFFF
#define MARDOK_PROF_PAGE_SHIFT 14

struct mardok_stack_profile {
  uint64_t base_page;  // page number of table slot 0; 0 before the first probe
  int64_t missed;
  uint32_t count[MARDOK_PROF_PAGES];
  uint64_t lowest[MARDOK_PROF_PAGES];
};

void mardok_prof_reset(mardok_stack_profile* p);
// Records the current stack depth (the address of a local of the probe).
void mardok_prof_probe(mardok_stack_profile* p);
// Records one address; the probe's own step, open to tests.
void mardok_prof_record(mardok_stack_profile* p, uint64_t address);
// "PAGE ACCESS TOPMOST" lines of the used pages, and the estimated stack use
// of each run of used pages.
void mardok_prof_report(const mardok_stack_profile* p, FILE* out);

#endif
