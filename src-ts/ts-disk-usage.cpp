// Usage and inspection of the volume disk.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "src-ts/ts-disk-int.h"
#include "src-ts/ts-wsp-log.h"
#include "sys/sy-msg.h"

namespace {

// The highest set bit of a data segment's bitmap, or -1.
int highest_set_page(C_DISK* d, int session, int s, int* page) {
  // The search runs from the last bitmap page down and stops at the first set bit, so the cost
  // depends on how much free space lies at the end of the segment.
  int pages = disk_segment_extents(d, s) * DISK_EXTENT_PAGES;
  *page = -1;
  // A segment cut below one extent has no bitmap page to read; asking for
  // one fails, and that failure's message asks for the last used page,
  // which would wait on this very read.
  if (pages <= 0) return 0;
  for (int bp = (pages - 1) / DISK_BITMAP_BITS; bp >= 0 && *page < 0; bp--) {
    C_BUFFER* b;
    int r = disk_fix(d, session, disk_page_id(s, DISK_BITMAP_PAGE + bp), 0, &b);
    if (r < 0) return r;
    // Only the topmost bitmap page can be partly used. With 100 pages more than one bitmap page
    // covers, its last valid bit is 99, and the page below is searched in full.
    int last = pages - 1 - bp * DISK_BITMAP_BITS;
    if (last >= DISK_BITMAP_BITS) last = DISK_BITMAP_BITS - 1;
    for (int i = last; i >= 0; i--)
      if (b->page[i / 8] && bit_test(b->page, i)) {
        *page = bp * DISK_BITMAP_BITS + i;
        break;
      }
    disk_unfix(session, b);
  }
  return 0;
}

// highest_set_page of a segment that the caller names, which may be any
// number: one outside the volume is refused.
int highest_page_of_named(C_DISK* d, int session, int s, int* page) {
  if (s < 0 || s >= disk_segment_count(d))
    return sy_msg(session_message_buffer(session), "segment %d out of range (0-%d).", s, disk_segment_count(d) - 1);
  return highest_set_page(d, session, s, page);
}

// Segment 0 is refused because it has no extent directory, chain page or bitmap of its own.
int check_data_segment(C_DISK* d, int session, int s) {
  if (s < 1 || s >= disk_segment_count(d))
    return sy_msg(session_message_buffer(session), "seg %d out of range (%d).", s, disk_segment_count(d));
  return 0;
}

// Owner of every extent of s: -2 free, 0 the system extent, else the file.
int extent_owners(C_DISK* d, int session, int s, std::vector<int>* owners) {
  // Extents that no file's chain reaches keep -2, which is how callers recognise a free one.
  owners->assign(DISK_MAX_EXTENTS, -2);
  (*owners)[0] = 0;
  int n = disk_segment_extents(d, s);
  C_BUFFER* ch;
  int r = disk_fix(d, session, disk_page_id(s, DISK_CHAIN_PAGE), 0, &ch);
  if (r < 0) return r;
  for (int dp = 0; dp < 8; dp++) {
    C_BUFFER* b;
    if ((r = disk_fix(d, session, disk_page_id(s, dp), 0, &b)) < 0) {
      disk_unfix(session, ch);
      return r;
    }
    for (int i = 0; i < DISK_DIR_ENTRIES; i++) {
      int f = dp * DISK_DIR_ENTRIES + i;
      // Entry 0 describes the free extents, not a file, so the walk starts at file 1.
      if (f < 1 || f >= DISK_MAX_FILES) continue;
      int e = dir_head(b, f);
      // If file 5 starts at extent 3 and the chain goes 3, 7, -1, extents 3 and 7 get owner 5. The
      // step limit ends a chain that loops back on itself, and extent 0 is refused because it
      // holds the system pages.
      for (int steps = 0; e != -1; steps++) {
        if (e < 1 || e >= n || e >= DISK_MAX_EXTENTS || steps >= DISK_MAX_EXTENTS) {
          disk_unfix(session, b);
          disk_unfix(session, ch);
          return disk_corrupt_chain(d, session, s, f, e);
        }
        (*owners)[e] = f;
        e = chain_get(ch, e);
      }
    }
    disk_unfix(session, b);
  }
  disk_unfix(session, ch);
  return 0;
}

}  // namespace

// Judges by bitmap bits alone. An extent with no used page counts as free even if a file's chain
// holds it, so the result can exceed that of disk_count_free_extents. Pages are counted only in
// extents that are partly used. Segment 0 reports zero for both.
int disk_segment_free_stats(C_DISK* d, int session, int s, int* free_extents, int* free_pages) {
  *free_extents = *free_pages = 0;
  if (s == 0) return 0;
  int n = disk_segment_extents(d, s);
  int last_bp = -1;
  C_BUFFER* b = nullptr;
  for (int e = 0; e < n; e++) {
    int first = e * DISK_EXTENT_PAGES, bp = first / DISK_BITMAP_BITS;
    // Neighbouring extents mostly share a bitmap page, so it stays fixed until the next one is
    // needed.
    if (bp != last_bp) {
      if (b) disk_unfix(session, b);
      int r = disk_fix(d, session, disk_page_id(s, DISK_BITMAP_PAGE + bp), 0, &b);
      if (r < 0) return r;
      last_bp = bp;
    }
    int zeros = 0, bit = bitmap_bit(first);
    for (int i = 0; i < DISK_EXTENT_PAGES; i++) zeros += !bit_test(b->page, bit + i);
    if (zeros == DISK_EXTENT_PAGES)
      (*free_extents)++;
    else
      *free_pages += zeros;
  }
  if (b) disk_unfix(session, b);
  return 0;
}

// Counts by ownership: an extent is free when no file's chain contains it, whatever its bitmap
// bits say. disk_expand_segment uses this to correct the stored count.
int disk_count_free_extents(C_DISK* d, int session, int s, int* count) {
  int r = check_data_segment(d, session, s);
  if (r < 0) return r;
  std::vector<int> owners;
  if ((r = extent_owners(d, session, s, &owners)) < 0) return r;
  int n = disk_segment_extents(d, s), c = 0;
  for (int e = 0; e < n && e < DISK_MAX_EXTENTS; e++) c += owners[e] == -2;
  *count = c;
  return 0;
}

// Returns the count and first free extent as stored in entry 0 of page 0, without checking them
// against the chains.
int disk_segment_free_entry(C_DISK* d, int session, int s, int* free_count, int* first_free) {
  int r = check_data_segment(d, session, s);
  if (r < 0) return r;
  C_BUFFER* b;
  if ((r = disk_fix(d, session, disk_page_id(s, 0), 0, &b)) < 0) return r;
  *free_count = dir_head(b, 0);
  *first_free = dir_current(b, 0);
  disk_unfix(session, b);
  return 0;
}

// Gives -1 in *page_id when the segment has no used page. For segment 0 the answer is fixed: the
// last header page.
int disk_last_used_in_segment(C_DISK* d, int session, int s, int* page_id) {
  if (s == 0) {
    *page_id = DISK_HEADER_PAGES - 1;
    return 0;
  }
  int p, r = highest_page_of_named(d, session, s, &p);
  if (r < 0) return r;
  *page_id = p < 0 ? -1 : disk_page_id(s, p);
  return 0;
}

int disk_last_used_page(C_DISK* d, int session, int* page_id) {
  int count = disk_segment_count(d);
  if (count < 2) return sy_msg(session_message_buffer(session), "volume not created.");
  int first_found = -1;
  for (int s = count - 1; s >= 1; s--) {
    int p, r = highest_set_page(d, session, s, &p);
    if (r < 0) return r;
    // A segment whose used pages all lie in its first extent holds nothing but system pages, so
    // the search moves to the segment below. Segment 1 is the last resort, and its own highest
    // page is then the answer.
    if (p >= DISK_EXTENT_PAGES) {
      *page_id = disk_page_id(s, p);
      return 0;
    }
    if (s == 1) first_found = p < 0 ? 0 : disk_page_id(1, p);
  }
  *page_id = first_found;
  return 0;
}

int disk_last_segment(C_DISK* d, int session, int* segment, int* extent) {
  int g, r = disk_last_used_page(d, session, &g);
  if (r < 0) return r;
  *segment = disk_segment_of(g);
  *extent = disk_page_of(g) / DISK_EXTENT_PAGES;
  return 0;
}

int disk_last_page_id(C_DISK* d) {
  int s = disk_segment_count(d) - 1;
  if (s < 0) return 0;
  // The page number sits in the low 17 bits and the segment above them: the last of 512 pages in
  // segment 2 is 511 | 2 << 17 = 262655. This goes by file size, not by what is allocated.
  return (int)(segfiles_file_size(&d->files, s) / DISK_PAGE_SIZE - 1) | (s << 17);
}

int disk_segment_used_bytes(C_DISK* d, int session, int s, int64_t* bytes) {
  if (s == 0) {
    *bytes = segfiles_file_size(&d->files, 0);
    return 0;
  }
  int p, r = highest_page_of_named(d, session, s, &p);
  // Page numbers start at 0, so a highest used page p means p + 1 pages of data.
  if (r < 0) return r;
  *bytes = p < 0 ? 0 : (int64_t)(p + 1) * DISK_PAGE_SIZE;
  return 0;
}

int disk_segment_used_bytes_by_extent(C_DISK* d, int session, int s, int64_t* bytes) {
  int r = disk_segment_used_bytes(d, session, s, bytes);
  if (r < 0 || s == 0) return r;
  *bytes = (*bytes + DISK_EXTENT_BYTES - 1) / DISK_EXTENT_BYTES * DISK_EXTENT_BYTES;
  return 0;
}

int disk_get_usage(C_DISK* d, int session, int* segments, double* bytes) {
  int g, r = disk_last_used_page(d, session, &g);
  if (r < 0) return r;
  int s = disk_segment_of(g), p = disk_page_of(g);
  *segments = s + 1;
  int64_t tail = ((int64_t)p * DISK_PAGE_SIZE - 1) / DISK_EXTENT_BYTES * DISK_EXTENT_BYTES + DISK_EXTENT_BYTES;
  *bytes = (double)segfiles_file_size(&d->files, 0) + (double)DISK_SEGMENT_MAX_BYTES * (s - 1) + (double)tail;
  return 0;
}

int disk_format_usage(C_DISK* d, int session, char* out, int out_size) {
  int segments;
  double bytes;
  int r = disk_get_usage(d, session, &segments, &bytes);
  if (r < 0) return r;
  static const char* units[] = {"MB", "GB", "TB", "PB"};
  double v = bytes / 1024 / 1024;
  int u = 0;
  // The unit changes above 1000 but the divisor is 1024, so 1000 MB prints as "1000.0 MB" and 1001
  // MB as "1.0 GB". The bound on u keeps the index within the four units.
  while (v > 1000 && u < 3) {
    v /= 1024;
    u++;
  }
  snprintf(out, (size_t)out_size, "%.1f %s", v, units[u]);
  return 0;
}

void disk_print_usage(C_DISK* d, FILE* out) {
  char msg[SY_MSG_SIZE] = {};
  // Opens its own session because the caller has none to give; when that or the usage lookup
  // fails, nothing is printed.
  WspTempSession tmp(msg);
  if (tmp.status() < 0) return;
  int segments;
  double bytes;
  if (disk_get_usage(d, tmp.handle(), &segments, &bytes) < 0) return;
  fprintf(out, "    ------------ DISK USAGE ---------------------\n");
  fprintf(out, "    No. of Segment Used = %d\n", segments);
  fprintf(out, "    Disk Space Used     = %.2f MB\n", bytes / 1048576);
}

// Prints four extents per line, each with its owner and one character per page, "1" for used and
// "." for free. The free count stored on page 0 is followed by the one derived from the chains in
// brackets, so a mismatch shows at once. Text beyond out_size is cut off.
int disk_format_page_usage(C_DISK* d, int session, int s, char* out, int out_size) {
  int r = check_data_segment(d, session, s);
  if (r < 0) return r;
  std::vector<int> owners;
  if ((r = extent_owners(d, session, s, &owners)) < 0) return r;
  int stored_count, stored_first;
  if ((r = disk_segment_free_entry(d, session, s, &stored_count, &stored_first)) < 0) return r;
  int n = disk_segment_extents(d, s), counted = 0;
  std::string text;
  char line[128];
  for (int e = 0; e < n; e++) {
    if (e % 4 == 0) {
      snprintf(line, sizeof(line), "%04d (%05d):", e, e * DISK_EXTENT_PAGES);
      text += line;
    }
    if (owners[e] == -2) counted++;
    C_BUFFER* b;
    int first = e * DISK_EXTENT_PAGES;
    if ((r = disk_fix(d, session, bitmap_page(s, first), 0, &b)) < 0) return r;
    snprintf(line, sizeof(line), " %02d ", owners[e]);
    text += line;
    for (int i = 0; i < DISK_EXTENT_PAGES; i++) text += bit_test(b->page, bitmap_bit(first) + i) ? '1' : '.';
    disk_unfix(session, b);
    if (e % 4 == 3) text += "\n";
  }
  if (n % 4) text += "\n";
  snprintf(line, sizeof(line), "Free Ext Count= %d (%d)\n", stored_count, counted);
  text += line;
  snprintf(line, sizeof(line), "Free Ext No = %d\n", stored_first);
  text += line;
  snprintf(out, (size_t)out_size, "%s", text.c_str());
  return 0;
}

int disk_segment_path(C_DISK* d, char* msg, int s, char* path, int path_size, int64_t* size) {
  // Checked against the capacity rather than the segment count, so a path that is set for a
  // segment not currently counted can still be returned.
  if (s < 0 || s >= segfiles_capacity(&d->files) || !segfiles_path(&d->files, s) || !segfiles_path(&d->files, s)[0])
    return sy_msg(msg, "file %d out of range.", s);
  snprintf(path, (size_t)path_size, "%s", segfiles_path(&d->files, s));
  if (size) *size = segfiles_file_size(&d->files, s);
  return 0;
}

// Mismatches are only logged; the result is negative only when the last used page cannot be found.
int disk_check_sizes(C_DISK* d, int session) {
  if (disk_segment_count(d) == 0) return 0;
  int bytes;
  if (disk_header_page_size(d, session, &bytes) == 0 && bytes != DISK_PAGE_SIZE)
    pg_log_line(PG_LOG_WARNING, "Warning: %s not compatible.\n", d->name);
  if (disk_segment_count(d) < 2) return 0;
  int g, r = disk_last_used_page(d, session, &g);
  if (r < 0) return r;
  int s = disk_segment_of(g), e = disk_page_of(g);
  int64_t size = segfiles_file_size(&d->files, s);
  if (e >= disk_segment_extents(d, s) * DISK_EXTENT_PAGES)
    pg_log_line(PG_LOG_WARNING, "Warning: %s ts%05d.vdf size not OK (%d, %d[%d.%d], %d/%d).\n", d->name, s,
                disk_segment_count(d), g, s, e, (int)size, (e + 1) * DISK_PAGE_SIZE);
  // Segments are expected to fill up in order, so each one below the last used segment should have
  // reached its maximum size.
  for (int k = 1; k < s; k++)
    if (segfiles_file_size(&d->files, k) != DISK_SEGMENT_MAX_BYTES)
      pg_log_line(PG_LOG_WARNING, "Warning: %s ts%05d.vdf not full (%d/%d).\n", d->name, k,
                  (int)segfiles_file_size(&d->files, k), DISK_SEGMENT_MAX_BYTES);
  return 0;
}
