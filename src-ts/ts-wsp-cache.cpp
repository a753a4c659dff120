// The kernel's exported operations on the buffer cache of the workspace.
#include <string.h>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-wsp.h"

int ts_sys_sync(char* msg, int session_handle, int* count) {
  char* buf = msg ? msg : wsp_current()->default_message;
  buf[0] = 0;
  C_SESSION* s = hnd_find_session(buf, session_handle);
  if (!s) return -1;
  s->message = buf;
  s->aborted.store(0, std::memory_order_relaxed);
  int n = 0;
  int r = bcache_sync(&wsp_current()->bcache, session_handle, -1, &n);
  if (count) *count = n;
  return r;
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
