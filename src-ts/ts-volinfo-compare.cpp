// Page-by-page comparison of two volumes.
#include <string.h>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-volinfo.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-wsp-log.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

namespace {

// The pages that segment s of the disk holds; 0 beyond its segments.
int segment_pages(C_DISK* d, int s) {
  if (s < 0 || s >= disk_segment_count(d)) return 0;
  return s == 0 ? DISK_HEADER_PAGES : disk_segment_extents(d, s) * DISK_EXTENT_PAGES;
}

// 1 when page g lies inside both disks.
bool inside_both(C_DISK* a, C_DISK* b, int g) {
  int s = disk_segment_of(g), p = disk_page_of(g);
  return p < segment_pages(a, s) && p < segment_pages(b, s);
}

int last_page(C_VOLUME* v, int session, int segment, int* g) {
  if (segment < 0) return disk_last_used_page(&v->disk, session, g);
  return disk_last_used_in_segment(&v->disk, session, segment, g);
}

// Compares page g of both volumes through the cache; 1 when they differ.
int compare_page(C_VOLUME* a, C_VOLUME* b, int session, int g) {
  C_BUFFER_CACHE* c = wsp_bcache();
  C_BUFFER *fa, *fb;
  int r = bcache_fix_page(c, session, &fa, a->id, 0, g, 0);
  if (r < 0) return r;
  if ((r = bcache_fix_page(c, session, &fb, b->id, 0, g, 0)) < 0) {
    bcache_unfix_page(c, session, fa);
    return r;
  }
  int differ = memcmp(fa->page, fb->page, DISK_PAGE_SIZE) != 0;
  bcache_unfix_page(c, session, fb);
  bcache_unfix_page(c, session, fa);
  return differ;
}

}  // namespace

int vol_compare(C_VOLUME* a, int session, C_VOLUME* b, int segment, const char* /*text*/, int max_differences) {
  if (!a->open || !b->open) return -13;
  char* msg = session_message_buffer(session);
  int segments = disk_segment_count(&a->disk);
  if (segment < -1 || segment >= segments) return sy_msg(msg, "segment %d out of range (0-%d).", segment, segments - 1);
  int la, lb, r;
  if ((r = last_page(a, session, segment, &la)) < 0) return r;
  if ((r = last_page(b, session, segment, &lb)) < 0) return r;
  int differences = 0;
  bool any = false;
  if (la != lb) {
    pg_log_line(PG_LOG_ERROR, "last pids differ: %d(%d.%d) %d(%d.%d).\n", la, disk_segment_of(la), disk_page_of(la),
                lb, disk_segment_of(lb), disk_page_of(lb));
    any = true;
  }
  int end = la < lb ? la : lb;
  int probed = 0;
  for (int g = segment < 0 ? 0 : disk_page_id(segment, 0); end >= 0 && g <= end;) {
    if (!inside_both(&a->disk, &b->disk, g)) {
      // A segment below the last one that is not full size: its missing
      // pages exist in neither volume's files, so the walk goes on with the
      // next segment instead of failing on a read beyond the file.
      g = disk_page_id(disk_segment_of(g) + 1, 0);
      continue;
    }
    if ((r = compare_page(a, b, session, g)) < 0) return r;
    probed++;
    if (r == 1) {
      pg_log_line(PG_LOG_ERROR, "pages %d(%d.%d) differ.\n", g, disk_segment_of(g), disk_page_of(g));
      any = true;
      if (max_differences > 0 && ++differences >= max_differences) break;
    }
    g = disk_next_page_id(g);
  }
  if (any) {
    sy_msg(msg, "volumes differ.");
    return 1;
  }
  pg_log_line(PG_LOG_INFO, "Total %d pages probed.\n", probed);
  return 0;
}
