// The kernel's exported operations on the buffer cache of the workspace.
#include <string.h>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-frame.h"
#include "src-ts/ts-wsp.h"

// In the session frame: a long sync keeps its session marked inside the
// call, so idle reclaim cannot free the session it writes through.
int ts_sys_sync(char* msg, int session_handle, int* count) {
  TsFrame f;
  if (f.enter_session(msg, session_handle) < 0) return -1;
  int n = 0;
  int r = bcache_sync(&wsp_current()->bcache, session_handle, -1, &n);
  if (count) *count = n;
  return f.finish(r, 0);
}

void ts_sys_invalidate_buffer_cache(void) { bcache_invalidate(&wsp_current()->bcache, -1); }

void ts_sys_monitor_buffer_cache(int* partitions, int* frames0, int* page_size, double* new_pages,
                                 double* shared_fixes, double* excl_fixes, double* shared_hits, double* cached_hits,
                                 double* unfixes, double* disk_reads, double* page_writes, int* shared_fixed,
                                 int* shared_refs, int* excl_fixed, int* excl_refs, int* free_frames,
                                 int* cached_frames, int* fixed_frames) {
  bcache_monitor(&wsp_current()->bcache, partitions, frames0, page_size, new_pages, shared_fixes, excl_fixes,
                 shared_hits, cached_hits, unfixes, disk_reads, page_writes, shared_fixed, shared_refs, excl_fixed,
                 excl_refs, free_frames, cached_frames, fixed_frames);
}
