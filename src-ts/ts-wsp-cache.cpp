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
  // A caller may leave out any figure it does not want: the export has no
  // message buffer to refuse it with.
  int i[12];
  double d[8];
  auto at = [](auto* p, auto& spare) { return p ? p : &spare; };
  bcache_monitor(&wsp_current()->bcache, at(partitions, i[0]), at(frames0, i[1]), at(page_size, i[2]),
                 at(new_pages, d[0]), at(shared_fixes, d[1]), at(excl_fixes, d[2]), at(shared_hits, d[3]),
                 at(cached_hits, d[4]), at(unfixes, d[5]), at(disk_reads, d[6]), at(page_writes, d[7]),
                 at(shared_fixed, i[3]), at(shared_refs, i[4]), at(excl_fixed, i[5]), at(excl_refs, i[6]),
                 at(free_frames, i[7]), at(cached_frames, i[8]), at(fixed_frames, i[9]));
}
