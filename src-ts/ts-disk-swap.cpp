// Replacing a volume's segment files by another set, and the recovery
// operations of the transaction code that change segment sizes.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "src-ts/ts-disk-int.h"
#include "src-ts/ts-disk-sum.h"
#include "src-ts/ts-wsp-log.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// Callers append "/" and a name, so "/x" gives an empty string and still ends up in the root,
// while a bare file name gives ".".
std::string dir_of(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? std::string(path, (size_t)(slash - path)) : std::string(".");
}

// Segment numbers are padded to five digits: segment 3 with "vdf" gives ts00003.vdf. The modulo
// keeps the number within that width.
std::string named(const C_DISK* d, int i, const char* ext) {
  char name[32];
  snprintf(name, sizeof(name), "ts%05d.%s", i % 100000, ext);
  (void)d;
  return name;
}

// Call it straight after the failed rename, because the reason is taken from errno. The format
// must take three strings: source, target and reason.
int rename_failed(char* msg, const char* format, const std::string& from, const std::string& to) {
  char a[32], b[32];
  return sy_msg(msg, format, sy_shorten_name(a, sizeof(a), from.c_str()), sy_shorten_name(b, sizeof(b), to.c_str()),
                strerror(errno));
}

}  // namespace

// Exchanges the files in two passes: the old segments go from their current names to "___", then
// the files with extension ext become "vdf". *counts packs the old segment count in the high 16
// bits and the progress in the low 16, so 3 old and 2 new files give 3 << 16 | 2 = 196610. A
// failure before the first rename leaves it 0, which disk_drop_set_aside and
// disk_restore_set_aside take as nothing to do.
int disk_swap_in_files(C_DISK* d, char* msg, const char* ext, int n, int* counts) {
  int old = disk_segment_count(d);
  *counts = 0;
  if (n < 1 || n > d->capacity) return sy_msg(msg, "invalid segment count %d.", n);
  if (segfiles_alloc_paths(msg, &d->files, n) < 0) return -1;
  WspTempSession tmp(msg);
  if (tmp.status() < 0) return -1;
  // Queued page images belong to the old files; written after the exchange they would land in the
  // new ones.
  if (disk_flush_queue(d, tmp.handle()) < 0) return -1;
  // The checksums kept describe the files set aside, not those coming in:
  // the new pages are read unchecked until written.
  if (C_PAGE_SUMS* sums = disk_page_sums(d)) dsum_reset(sums);
  segfiles_close_all(&d->files);
  for (int i = 0; i < old; i++) {
    std::string path = segfiles_path(&d->files, i);
    std::string aside = dir_of(path.c_str()) + "/" + named(d, i, "___");
    unlink(aside.c_str());
    if (rename(path.c_str(), aside.c_str()) != 0) {
      *counts = old << 16 | i;
      return rename_failed(msg, "renaming an old file '%s' to '%s' failed (%s).", path, aside);
    }
  }
  // When the new set is longer, leftover files under the numbers old to n - 1 would occupy names
  // that the incoming files need.
  for (int i = old; i < n; i++) {
    char path[SEGFILES_MAX_DIR + 16];
    if (segfiles_find(&d->files, path, sizeof(path), i, nullptr)) {
      int r = unlink(path);
      pg_log_line(PG_LOG_ERROR, "unused segment file '%s' removed (%d,%d,%d).\n", path, old, n, r);
    }
  }
  for (int i = 0; i < n; i++) {
    char found[SEGFILES_MAX_DIR + 16];
    std::string name = named(d, i, ext);
    if (!segfiles_find_name(&d->files, found, sizeof(found), name.c_str(), nullptr)) {
      *counts = old << 16 | i;
      return sy_msg(msg, "cannot find file '%s'.", name.c_str());
    }
    // The target stays in the directory where the file was found, so the rename does not have to
    // cross file systems.
    std::string target = dir_of(found) + "/" + named(d, i, "vdf");
    if (rename(found, target.c_str()) != 0) {
      *counts = old << 16 | i;
      return rename_failed(msg, "renaming '%s' to '%s' failed (%s).", found, target);
    }
    segfiles_set_path(&d->files, i, target.c_str());
  }
  segfiles_set_file_count(&d->files, n);
  // Segment 0 is left out because its header pages do not fill whole extents; rounding down would
  // cut off its tail.
  for (int i = 1; i < n; i++)
    segfiles_set_file_size(&d->files, i, segfiles_file_size(&d->files, i) / DISK_EXTENT_BYTES * DISK_EXTENT_BYTES);
  *counts = old << 16 | n;
  return 0;
}

// Makes the exchange final: once the "___" files are unlinked, disk_restore_set_aside has nothing
// to bring back. Only the high half of counts is needed here.
void disk_drop_set_aside(C_DISK* d, int counts) {
  if (counts == 0) return;
  int old = counts >> 16;
  for (int i = 0; i < old; i++) {
    char found[SEGFILES_MAX_DIR + 16];
    if (segfiles_find_name(&d->files, found, sizeof(found), named(d, i, "___").c_str(), nullptr)) unlink(found);
  }
}

void disk_restore_set_aside(C_DISK* d, const char* ext, int counts) {
  if (counts == 0) return;
  int old = counts >> 16, n = counts & 0xFFFF;
  segfiles_close_all(&d->files);
  // The incoming files must give up their "vdf" names first, since the old files are about to take
  // those names again.
  for (int i = 0; i < n; i++) {
    char found[SEGFILES_MAX_DIR + 16];
    if (segfiles_find(&d->files, found, sizeof(found), i, nullptr)) {
      std::string back = dir_of(found) + "/" + named(d, i, ext);
      rename(found, back.c_str());
    }
  }
  for (int i = 0; i < old; i++) {
    char found[SEGFILES_MAX_DIR + 16];
    if (!segfiles_find_name(&d->files, found, sizeof(found), named(d, i, "___").c_str(), nullptr)) continue;
    std::string target = dir_of(found) + "/" + named(d, i, "vdf");
    if (rename(found, target.c_str()) == 0) segfiles_set_path(&d->files, i, target.c_str());
  }
  segfiles_set_file_count(&d->files, old);
}

// Brings s to at least the wanted size: zero removes the file, an empty or absent segment is
// initialised, and a shorter one grows by the difference. A segment that already has enough
// extents keeps its size, so repeating a growth does no harm.
int disk_resize_segment(C_DISK* d, int session, int s, int extents) {
  char* msg = session_message_buffer(session);
  if (s < 1 || s >= d->capacity) return sy_msg(msg, "segment %d out of range (0-%d).", s, disk_segment_count(d) - 1);
  int r;
  if ((r = disk_flush_queue(d, session)) < 0) return r;
  int have = s < disk_segment_count(d) ? disk_segment_extents(d, s) : 0;
  if (extents == 0) {
    if (s < disk_segment_count(d) && segfiles_path(&d->files, s)) {
      segfiles_close_all(&d->files);
      unlink(segfiles_path(&d->files, s));
      segfiles_set_file_size(&d->files, s, 0);
    }
  } else if (have == 0) {
    if ((r = disk_init_segment(d, session, s, extents)) < 0) return r;
  } else if (extents > have) {
    if ((r = disk_expand_segment(d, session, s, extents - have)) < 0) return r;
  }
  // These are the pages disk_init_segment writes directly to the file, so cached copies of them
  // may be out of date.
  for (int p = 0; p < 13; p++) bcache_evict_page(disk_cache(), msg, d->volume_id, disk_page_id(s, p));
  return disk_refresh_segment(d, session, s);
}

// Returns segments from first onward to their freshly initialised state and enters the extra
// extents of the segment before them as free. extents_before is that earlier segment's size before
// it grew.
int disk_reset_grown_segments(C_DISK* d, int session, int first, int extents_before) {
  char* msg = session_message_buffer(session);
  int count = disk_segment_count(d);
  if (first < 1) return sy_msg(msg, "segment %d out of range (0-%d).", first, count - 1);
  if (first == count && disk_segment_extents(d, first - 1) == extents_before) return 0;
  int r;
  if ((r = disk_flush_queue(d, session)) < 0) return r;
  for (int s = first; s < count; s++) {
    if ((r = disk_init_segment(d, session, s, disk_segment_extents(d, s))) < 0) return r;
    if ((r = disk_load_segment(d, session, s)) < 0) return r;
  }
  // With 8 extents before and 12 now, extra is 4: a stored free count of 3 becomes 7, and an empty
  // free list (-1) now starts at extent 8. The sum is right only while the stored entry does not
  // yet count the added extents.
  int prev = first - 1, extra = prev >= 1 ? disk_segment_extents(d, prev) - extents_before : 0;
  if (extra <= 0) return 0;
  // Page 0 is changed on the file itself: drop any cached copy first.
  if ((r = bcache_evict_page(disk_cache(), msg, d->volume_id, disk_page_id(prev, 0))) < 0) return r;
  uint8_t page[DISK_PAGE_SIZE];
  if ((r = disk_read_page(d, session, disk_page_id(prev, 0), page)) < 0) return r;
  int free_count = (int16_t)sy_get_le16(page) + extra, first_free = (int16_t)sy_get_le16(page + 2);
  if (first_free == -1) first_free = extents_before;
  sy_put_le16(page, (uint16_t)free_count);
  sy_put_le16(page + 2, (uint16_t)first_free);
  if ((r = disk_write_page(d, session, disk_page_id(prev, 0), page)) < 0) return r;
  return disk_refresh_segment(d, session, prev);
}
