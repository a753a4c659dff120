// The volume disk: opening, creating and growing segments, the header page
// and the raw page transfer of the buffer cache.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "src-ts/ts-disk-int.h"
#include "src-ts/ts-bop.h"
#include "src-ts/ts-disk-sum.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp-log.h"
#include "sys/sy-msg.h"

namespace {

// Declared ahead because disk_close needs it before its definition near the end.
int flush_files(C_DISK* d, int session, int all);

T_WSP_SPIN g_stamp_lock;
int32_t g_stamp_sequence;

// A volume's magic identifies it and its replicas: a full 32-bit value from
// the system's random source, so that two volumes made in the same second
// (or the same millisecond) do not share one.
int draw_magic(char* msg, int32_t* out) {
  uint32_t v = 0;
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on until all four bytes are filled.
  while (got < sizeof(v)) {
    ssize_t r = getrandom((char*)&v + got, sizeof(v) - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return sy_msg(msg, "cannot draw a volume magic number (%d).", errno);
    }
    got += (size_t)r;
  }
  *out = (int32_t)v;
  return 0;
}

// Rounds down, so a partial extent at the end of a file is not counted as usable space.
int64_t whole_extents_bytes(int64_t bytes) { return bytes / DISK_EXTENT_BYTES * DISK_EXTENT_BYTES; }

int extents_of(const C_DISK* d, int s) { return (int)(segfiles_file_size(&d->files, s) / DISK_EXTENT_BYTES); }

// Writes a 4-byte word ending exactly at the new end and commits it.
int extend_file(C_DISK* d, int session, int handle, int64_t end) {
  char* msg = session_message_buffer(session);
  static const uint8_t word[4] = {0, 0, 0, 0};
  // Starting at end - 4 makes the file exactly end bytes long without writing the gap, which reads
  // as zeros where the file had no bytes before. The last four bytes are overwritten with zeros in
  // any case.
  int r = segfiles_write(msg, &d->files, handle, end - 4, word, 4);
  if (r < 0) return r;
  return segfiles_flush(msg, &d->files, handle);
}

// Writes pages straight to the file, past the buffer cache, so callers must deal with cached
// copies themselves. The one page buffer is cleared before each fill, which therefore sets only
// what is not zero.
int write_pages_direct(C_DISK* d, int session, int handle, int segment, int first, int count, uint8_t* page,
                       void (*fill)(uint8_t*, int, int)) {
  char* msg = session_message_buffer(session);
  for (int p = first; p < first + count; p++) {
    memset(page, 0, DISK_PAGE_SIZE);
    if (fill) fill(page, segment, p);
    int r = disk_write_file_pages(d, msg, handle, segment, p, 1, page);
    if (r < 0) return r;
  }
  return 0;
}

// Passed through a global because the fill callback receives only the page, the segment and the
// page number. It must be set before write_pages_direct runs fill_system_page.
int g_init_extents;  // extent count of the segment being initialised

// Lays out the system pages of an empty data segment: directory pages, then the chain page, then
// the bitmap. Pages after the first bitmap page stay zero apart from the page id in their last
// four bytes.
void fill_system_page(uint8_t* page, int segment, int p) {
  if (p < DISK_CHAIN_PAGE) {
    // Each directory entry is a pair of 16-bit values, and 0xFFFF reads back as -1, meaning no
    // extent.
    for (int i = 0; i < DISK_DIR_ENTRIES; i++) {
      sy_put_le16(page + i * 4, 0xFFFF);
      sy_put_le16(page + i * 4 + 2, 0xFFFF);
    }
    if (p == 0) {
      // Entry 0 holds the free extents. Extent 0 is taken by the system pages, so a segment of 32
      // extents starts with 31 free, the first being extent 1.
      sy_put_le16(page, (uint16_t)(g_init_extents - 1));
      sy_put_le16(page + 2, 1);
    }
  } else if (p == DISK_CHAIN_PAGE) {
    // 0xFFFE is -2 as a signed value, which marks the extent as free.
    for (int i = 0; i < 2044; i++) sy_put_le16(page + i * 2, 0xFFFE);
  } else if (p == DISK_BITMAP_PAGE) {
    // Marks the pages of extent 0 as used, so that the system pages are not handed out.
    memset(page, 0xFF, DISK_EXTENT_PAGES / 8);
  }
  sy_put_le32(page + 4092, (uint32_t)disk_page_id(segment, p));
}

int create_header_segment(C_DISK* d, int session, int extents) {
  char* msg = session_message_buffer(session);
  int room = extents < DISK_MAX_EXTENTS ? extents : DISK_MAX_EXTENTS;
  int r = segfiles_ensure(msg, &d->files, session, 0, (int64_t)(room + 2) * DISK_EXTENT_BYTES);
  if (r < 0) return r;
  int32_t magic = 0;
  // Drawn before anything is written, so a failure here leaves the existing header pages as they
  // were.
  if (draw_magic(msg, &magic) < 0) return -1;
  uint8_t page[DISK_PAGE_SIZE] = {};
  sy_put_le32(page + VH_MAGIC, (uint32_t)magic);
  memcpy(page + VH_VERSION, DISK_VERSION, sizeof(DISK_VERSION));
  T_TIME_STAMP now;
  ts_stamp_now(&now);
  ts_stamp_put(page + VH_CREATED, &now);
  ts_stamp_put(page + VH_ADVANCED, &now);
  sy_put_le32(page + VH_ZERO, 0);
  sy_put_le16(page + VH_FILES_IN_USE, 1);
  sy_put_le16(page + VH_LOWEST_FREED, 1);
  sy_put_le32(page + VH_AGE, 1);
  page[VH_PAGE_KB] = DISK_PAGE_SIZE / 1024;
  int h;
  C_PAGE_SUMS* sums = disk_page_sums(d);
  // Checksums from an earlier header file must go before the new pages are written.
  if (sums && (r = dsum_forget(sums, msg, 0, 0, DSUM_PAGES_PER_SEGMENT)) < 0) return r;
  if ((r = segfiles_acquire(msg, &d->files, session, 0, &h)) < 0) return r;
  r = disk_write_file_pages(d, msg, h, 0, 0, 1, page);
  // The remaining header pages are written as zeros, overwriting whatever an earlier volume left
  // in them.
  if (r == 0) r = write_pages_direct(d, session, h, 0, 1, DISK_HEADER_PAGES - 1, page, nullptr);
  if (r == 0) r = segfiles_flush(msg, &d->files, h);
  segfiles_release(&d->files, h);
  // An earlier, longer header file in the same place ends after page 214.
  if (r == 0 && segfiles_file_size(&d->files, 0) > (int64_t)DISK_HEADER_PAGES * DISK_PAGE_SIZE)
    r = bop_truncate_file(msg, segfiles_path(&d->files, 0), (int64_t)DISK_HEADER_PAGES * DISK_PAGE_SIZE);
  if (r < 0) return r;
  segfiles_set_file_size(&d->files, 0, (int64_t)DISK_HEADER_PAGES * DISK_PAGE_SIZE);
  return 0;
}

// The last allocated page for a range message, 0 when it cannot be had.
// Finding it reads bitmap pages through the cache, which may come back here
// on a failure of its own: that inner call answers 0.
int last_allocated(C_DISK* d, int session) {
  static thread_local int depth;
  if (depth > 0) return 0;
  depth++;
  char saved[SY_MSG_SIZE];
  char* msg = session_message_buffer(session);
  // The search for the last page may overwrite the session's message, so the text is kept and put
  // back afterwards. The caller's own reason would be lost otherwise.
  snprintf(saved, sizeof(saved), "%s", msg);
  int g = 0;
  if (disk_last_used_page(d, session, &g) < 0) g = 0;
  snprintf(msg, SY_MSG_SIZE, "%s", saved);
  depth--;
  return g;
}

// Keeps the first reason the segment files are not whole.
__attribute__((format(printf, 2, 3))) void note_damage(C_DISK* d, const char* format, ...) {
  // Later findings are often consequences of the first, so only that one is kept. disk_open and
  // disk_create clear it.
  if (d->damage[0]) return;
  va_list ap;
  va_start(ap, format);
  vsnprintf(d->damage, sizeof d->damage, format, ap);
  va_end(ap);
}

}  // namespace

void ts_stamp_now(T_TIME_STAMP* t) {
  wsp_spin_lock(&g_stamp_lock);
  t->seconds = (int32_t)time(nullptr);
  // The sequence number tells apart two stamps taken within the same second, and the lock keeps it
  // unique between threads.
  t->sequence = ++g_stamp_sequence;
  wsp_spin_unlock(&g_stamp_lock);
}
void ts_stamp_clear(T_TIME_STAMP* t) { t->seconds = t->sequence = 0; }
int ts_stamp_is_zero(const T_TIME_STAMP* t) { return t->seconds == 0 && t->sequence == 0; }
char* ts_stamp_format(const T_TIME_STAMP* t, char* out) {
  time_t s = (time_t)t->seconds;
  struct tm tm;
  localtime_r(&s, &tm);
  // The fields are bounded so the text always fits the 20 bytes callers give.
  snprintf(out, 20, "%04u-%02u-%02u %02u:%02u:%02u", (unsigned)(tm.tm_year + 1900) % 10000u,
           (unsigned)(tm.tm_mon + 1) % 100u, (unsigned)tm.tm_mday % 100u, (unsigned)tm.tm_hour % 100u,
           (unsigned)tm.tm_min % 100u, (unsigned)tm.tm_sec % 100u);
  return out;
}
// Takes eight bytes, seconds and then sequence, both little-endian; ts_stamp_get reads the same
// layout.
void ts_stamp_put(void* at, const T_TIME_STAMP* t) {
  sy_put_le32(at, (uint32_t)t->seconds);
  sy_put_le32((uint8_t*)at + 4, (uint32_t)t->sequence);
}
void ts_stamp_get(const void* at, T_TIME_STAMP* t) {
  t->seconds = (int32_t)sy_get_le32(at);
  t->sequence = (int32_t)sy_get_le32((const uint8_t*)at + 4);
}

void disk_log_inner(int session) { pg_log_error_text(session_message_buffer(session)); }

int disk_corrupt_chain(C_DISK* d, int session, int segment, int file_no, int value) {
  return sy_msg(session_message_buffer(session), "volume %s segment %d corrupt: extent %d in the chain of file %d.",
                d->name, segment, value, file_no);
}

int disk_segment_count(const C_DISK* d) { return segfiles_file_count(&d->files); }
int disk_segment_extents(const C_DISK* d, int segment) {
  if (segment < 0 || segment >= disk_segment_count(d)) return 0;
  return extents_of(d, segment);
}

int disk_open(C_DISK* d, char* msg, const char* volume_name, int volume_id, const char* const* devices,
              int device_count, int segment_capacity, int min_segment_kb) {
  d->volume_id = volume_id;
  d->current_segment = 1;
  d->min_segment_kb = min_segment_kb;
  // From here to the queue allocation every field gets a defined value, so none is left over from
  // an earlier use of the structure.
  d->no_room_segment = d->no_room_file = -1;
  d->before_write = nullptr;
  d->before_file_write = nullptr;
  d->writes_logged = nullptr;
  d->logged_work = nullptr;
  d->before_write_ctx = nullptr;
  d->create_max_sized = conf_live(ts_conf()->create_max_sized_segments);
  d->open = 0;
  d->damage[0] = 0;
  d->writes_need_force = nullptr;
  if (disk_queue_alloc(d) < 0) return sy_msg(msg, "insufficient working memory (C240).");
  snprintf(d->name, sizeof(d->name), "%s", volume_name);
  // Page ids keep the page in 17 bits, and 16384 segments use up the rest of a non-negative 32-bit
  // number: the last id is 16383 << 17 | 131071, which is 2^31 - 1.
  if (segment_capacity < 1 || segment_capacity > 16384) segment_capacity = 16384;
  d->capacity = segment_capacity;
  d->full = (uint8_t*)malloc((size_t)segment_capacity);
  if (!d->full) {
    disk_queue_free(d);
    return sy_msg(msg, "insufficient working memory (C240).");
  }
  // Each segment counts as full until disk_load_segment has looked at it, so none is offered for
  // allocation before it is known.
  memset(d->full, 1, (size_t)segment_capacity);
  if (segfiles_init(msg, &d->files, segment_capacity, devices, device_count, "vdf", wsp_oftab()) < 0) {
    free(d->full);
    d->full = nullptr;
    disk_queue_free(d);
    return -1;
  }
  if (vol_set_disk(volume_id, d) < 0) {
    disk_close(d);
    return sy_msg(msg, "invalid volume id %d.", volume_id);
  }
  // Set before the session is opened, so that a failure from here on makes disk_close remove the
  // volume's registration as well.
  d->open = 1;
  WspTempSession tmp(msg);
  if (tmp.status() < 0) {
    disk_close(d);
    return -1;
  }
  // A segment that fails to load ends the loading; the volume then holds
  // only the segments before it, and nothing initialises the failed one
  // again as if it were absent (its file still exists and is registered).
  for (int s = 0; s < segment_capacity; s++) {
    // Zero means loaded, a positive result means the file is absent, and a negative one is an
    // error.
    int r = disk_load_segment(d, tmp.handle(), s);
    if (r == 0) continue;
    // Only the last data segments may be absent: a created volume without
    // segment 1, or with a gap, lost pages; one that cannot be read cannot
    // be trusted either.
    if (s > 0 && r < 0)
      note_damage(d, "segment file ts%05d.vdf unreadable (%s)", s, msg);
    else if (s > 0 && (s == 1 || (s + 1 < segment_capacity && segfiles_exists(&d->files, s + 1))))
      note_damage(d, "segment file ts%05d.vdf missing", s);
    break;
  }
  if (disk_segment_count(d) > 0) disk_check_sizes(d, tmp.handle());
  // The volume opens even when damage was noted. The reason stays in d->damage, and the message is
  // cleared so that it does not look like a failed open.
  msg[0] = 0;
  d->current_segment = 1;
  return 0;
}

// Also used by disk_open to undo a partial open. While d->open is 0 there is nothing to write
// back, and only the memory and file tables are released.
void disk_close(C_DISK* d) {
  if (d->open) {
    // Pages still dirty in the cache are written now: after the close their
    // frames could never be written or reused.
    char msg[SY_MSG_SIZE] = {};
    WspTempSession tmp(msg);
    int r = tmp.status();
    // The order matters: the cache's dirty pages may go into the queue, so the queue is written
    // after them, and the checksums can be settled only once the files hold everything.
    if (r == 0 && !oftab_read_only()) r = bcache_sync_volume(disk_cache(), tmp.handle(), d->volume_id);
    if (r == 0) r = disk_flush_queue(d, tmp.handle());
    // Checksums still marked as not vouched for are made good, so that the
    // next open forgets none.
    C_PAGE_SUMS* sums = disk_page_sums(d);
    if (r == 0 && sums && !oftab_read_only() && dsum_marked(sums)) r = flush_files(d, tmp.handle(), 1);
    if (r < 0) pg_log_error_text(msg);
    // Done even after a failed write, because the cached pages must not outlive the volume they
    // belong to.
    bcache_invalidate(disk_cache(), d->volume_id);
  }
  disk_queue_free(d);
  disk_drop_page_sums(d);
  if (d->open && vol_get_disk(d->volume_id) == d) vol_set_disk(d->volume_id, nullptr);
  segfiles_finalize(&d->files);
  free(d->full);
  d->full = nullptr;
  d->open = 0;
}

int disk_is_created(C_DISK* d) { return segfiles_exists(&d->files, 0); }

// Registers the file and works out whether the segment has room. A non-zero result of the
// registration is passed on unchanged, so callers can tell an absent file (positive) from a
// failure (negative).
int disk_load_segment(C_DISK* d, int session, int s) {
  char* msg = session_message_buffer(session);
  int r = segfiles_register(msg, &d->files, s);
  if (r != 0) return r;
  if (s == 0) {
    d->full[0] = 1;
    return 0;
  }
  int64_t size = segfiles_file_size(&d->files, s);
  if (size < DISK_EXTENT_BYTES)
    note_damage(d, "segment file ts%05d.vdf shorter than one extent (%lld bytes)", s, (long long)size);
  if (size % DISK_EXTENT_BYTES) segfiles_set_file_size(&d->files, s, whole_extents_bytes(size));
  int free_extents, free_pages;
  if ((r = disk_segment_free_stats(d, session, s, &free_extents, &free_pages)) < 0) return r;
  // Full means at maximum size with neither a free extent nor a free page in a partly used one.
  // disk_refresh_segment decides by the stored free entry instead and ignores single free pages.
  d->full[s] = (segfiles_file_size(&d->files, s) < DISK_SEGMENT_MAX_BYTES || free_extents || free_pages) ? 0 : 1;
  return 0;
}

// Writes an empty segment over whatever the file held. The size asked for is only a lower limit,
// and the result must still be loaded with disk_load_segment before the segment counts as part of
// the volume.
int disk_init_segment(C_DISK* d, int session, int s, int n) {
  char* msg = session_message_buffer(session);
  if (s >= d->capacity || s < 1) return -1;
  if (d->create_max_sized) n = DISK_MAX_EXTENTS;
  // The minimum is given in KB and an extent is 256 KB, so 10240 KB means at least 40 extents. Two
  // is the least that works: one extent for the system pages and one for data.
  if (n < d->min_segment_kb / 256) n = d->min_segment_kb / 256;
  if (n < 2) n = 2;
  int r = segfiles_ensure(msg, &d->files, session, s, (int64_t)(n + 2) * DISK_EXTENT_BYTES);
  if (r < 0) return r;
  int present = extents_of(d, s);
  // A file that is already longer keeps its length up to the maximum, so existing space is reused.
  if (n < present) n = present;
  if (n > DISK_MAX_EXTENTS) n = DISK_MAX_EXTENTS;
  // Queued images for this segment number would otherwise be written over the new system pages.
  if ((r = disk_flush_queue(d, session)) < 0) return r;
  // The cache may still hold pages of an earlier segment of this number.
  for (int p = 0; p <= 12; p++) bcache_evict_page(disk_cache(), msg, d->volume_id, disk_page_id(s, p));
  // Checksums of an earlier segment of this number describe no page now.
  C_PAGE_SUMS* sums = disk_page_sums(d);
  if (sums && (r = dsum_forget(sums, msg, s, 0, DSUM_PAGES_PER_SEGMENT)) < 0) return r;
  int h;
  if ((r = segfiles_acquire(msg, &d->files, session, s, &h)) < 0) return r;
  uint8_t page[DISK_PAGE_SIZE];
  g_init_extents = n;
  r = write_pages_direct(d, session, h, s, 0, 13, page, fill_system_page);
  // The system pages come first and the length after them; only when both have succeeded is the
  // new size recorded.
  if (r == 0) r = extend_file(d, session, h, (int64_t)n * DISK_EXTENT_BYTES);
  segfiles_release(&d->files, h);
  if (r < 0) return r;
  segfiles_set_file_size(&d->files, s, (int64_t)n * DISK_EXTENT_BYTES);
  if (s > 1 && n < DISK_MAX_EXTENTS) {
    char usage[64];
    // Working out the usage reads pages and can fail. The creation itself has succeeded by then,
    // so the failure is only mentioned in the log line.
    if (disk_format_usage(d, session, usage, sizeof(usage)) == 0)
      pg_log_line(PG_LOG_INFO, "%s created (%s used).\n", segfiles_path(&d->files, s), usage);
    else
      pg_log_line(PG_LOG_INFO, "%s created (%s).\n", segfiles_path(&d->files, s), msg);
  }
  int64_t mb = segfiles_free_space_mb(&d->files);
  if (mb < 1600) pg_log_line(PG_LOG_WARNING, "Warning: %s not enough space left on device (%d MB).\n", d->name, (int)mb);
  return 0;
}

// Makes the header and then enough data segments for size_mb at 400 MB each. 1000 MB gives two
// segments of maximum size and one of 200 * 4 = 800 extents. With a size of zero or less, a single
// small segment is made.
int disk_create(C_DISK* d, int session, int size_mb, int min_segment_kb) {
  d->min_segment_kb = min_segment_kb;
  d->damage[0] = 0;
  // The cache is emptied before the queue is dropped, so old dirty pages cannot enter the queue
  // again.
  bcache_invalidate(disk_cache(), d->volume_id);
  {
    // Write-back of whatever this disk held before is moot: it is made anew.
    std::lock_guard<std::mutex> g(d->queue_lock);
    disk_queue_drop(d);
  }
  int r = create_header_segment(d, session, 4);
  if (r < 0) return r;
  if ((r = disk_load_segment(d, session, 0)) != 0) return r < 0 ? r : -1;
  int s = 1;
  if (size_mb <= 0) {
    if ((r = disk_init_segment(d, session, 1, 2)) < 0) return r;
    if ((r = disk_load_segment(d, session, 1)) < 0) return r;
    s = 2;
  } else {
    for (int i = 0; i < size_mb / 400; i++, s++) {
      if ((r = disk_init_segment(d, session, s, DISK_MAX_EXTENTS)) < 0) return r;
      if ((r = disk_load_segment(d, session, s)) < 0) return r;
    }
    if (size_mb % 400) {
      if ((r = disk_init_segment(d, session, s, (size_mb % 400) * 4)) < 0) return r;
      if ((r = disk_load_segment(d, session, s)) < 0) return r;
      s++;
    }
  }
  // Segment files left beyond the requested size are kept as space but emptied. Each is registered
  // first because extents_of needs its size.
  for (; s < d->capacity && segfiles_exists(&d->files, s); s++) {
    if ((r = segfiles_register(session_message_buffer(session), &d->files, s)) < 0) return r;
    if ((r = disk_init_segment(d, session, s, extents_of(d, s))) < 0) return r;
    if ((r = disk_load_segment(d, session, s)) < 0) return r;
  }
  d->current_segment = 1;
  return 0;
}

int disk_add_segment_at(C_DISK* d, int session, int s, int64_t bytes) {
  // A segment that already exists counts as success, so the call can be repeated. bytes is rounded
  // up to whole extents, and 0 asks for 32 extents, or 8 MB.
  if (s < disk_segment_count(d)) return 0;
  if (s >= d->capacity) return sy_msg(session_message_buffer(session), "too many segments created.");
  int n = bytes == 0 ? 32 : (int)((bytes + DISK_EXTENT_BYTES - 1) / DISK_EXTENT_BYTES);
  int r = disk_init_segment(d, session, s, n);
  if (r < 0) return r;
  return disk_load_segment(d, session, s) < 0 ? -1 : 0;
}

int disk_add_segment(C_DISK* d, int session, int* segment) {
  int s = disk_segment_count(d);
  if (s >= d->capacity) return sy_msg(session_message_buffer(session), "too many segments created.");
  // Starts with the smallest size; disk_expand_segment and disk_grow_to_size enlarge it later when
  // needed.
  int r = disk_init_segment(d, session, s, 2);
  if (r < 0) return r;
  if ((r = disk_load_segment(d, session, s)) < 0) return r;
  *segment = s;
  return 0;
}

// Brings the recorded size and the full mark in line with the file after it was changed. A segment
// beyond the current count is left alone.
int disk_refresh_segment(C_DISK* d, int session, int s) {
  segfiles_refresh_size(&d->files, s);
  if (s == 0) {
    d->full[0] = 1;
    return 0;
  }
  if (s >= disk_segment_count(d)) return 0;
  int64_t size = whole_extents_bytes(segfiles_file_size(&d->files, s));
  segfiles_set_file_size(&d->files, s, size);
  C_BUFFER* f;
  int r = disk_fix(d, session, disk_page_id(s, 0), 0, &f);
  if (r < 0) return r;
  int free_count = dir_head(f, 0), first_free = dir_current(f, 0);
  disk_unfix(session, f);
  d->full[s] = (size > DISK_SEGMENT_MAX_BYTES - 1 && free_count == 0 && first_free == -1) ? 1 : 0;
  return 0;
}

// Adds up to k extents and enters them as free. Returns 1 when the segment already has its maximum
// size, 0 on success, and a negative value on failure.
int disk_expand_segment(C_DISK* d, int session, int s, int k) {
  char* msg = session_message_buffer(session);
  int64_t size = segfiles_file_size(&d->files, s);
  // A partial extent at the end counts as present here, so the new ones start on the boundary
  // after it.
  int c = (int)((size + DISK_EXTENT_BYTES - 1) / DISK_EXTENT_BYTES);
  if (c >= DISK_MAX_EXTENTS) return 1;
  int target = c + k > DISK_MAX_EXTENTS ? DISK_MAX_EXTENTS : c + k;
  if (target <= c) return 0;
  int h, r;
  if ((r = disk_flush_queue(d, session)) < 0) return r;
  if ((r = segfiles_acquire(msg, &d->files, session, s, &h)) < 0) return r;
  // The file grows before page 0 mentions the new extents. A failure in between leaves space that
  // is not entered yet, rather than entries for extents that do not exist.
  r = extend_file(d, session, h, (int64_t)target * DISK_EXTENT_BYTES);
  segfiles_release(&d->files, h);
  // The new extents may lie over pages a cut-back growth had written.
  C_PAGE_SUMS* sums = disk_page_sums(d);
  if (r == 0 && sums) r = dsum_forget(sums, msg, s, c * DISK_EXTENT_PAGES, (target - c) * DISK_EXTENT_PAGES);
  if (r < 0) return r;
  C_BUFFER* f;
  if ((r = disk_fix(d, session, disk_page_id(s, 0), 1, &f)) < 0) return r;
  // Growing from 8 to 12 extents turns a free count of 3 into 7. If the free list was empty, it
  // now starts at extent 8, the first new one.
  int free_count = dir_head(f, 0) + (target - c), first_free = dir_current(f, 0);
  if (first_free == -1) first_free = c;
  dir_set(f, 0, free_count, first_free);
  buf_set_dirty(f, 1);
  // Written out at once instead of waiting for normal write-back, so the file's length and its
  // free entry differ only briefly.
  r = bcache_flush_buffer(disk_cache(), session, f);
  disk_unfix(session, f);
  if (r < 0) return r;
  if ((r = disk_refresh_segment(d, session, s)) < 0) return r;
  int counted;
  // The stored count is compared with one derived from the chains, and the derived one wins. This
  // needs the refreshed size, so it comes after disk_refresh_segment.
  if ((r = disk_count_free_extents(d, session, s, &counted)) < 0) return r;
  if (counted != free_count) {
    if ((r = disk_fix(d, session, disk_page_id(s, 0), 1, &f)) < 0) return r;
    dir_set(f, 0, counted, dir_current(f, 0));
    disk_unfix_dirty(session, f);
  }
  pg_log_line(PG_LOG_INFO, "segment %d expanded (%.1f MB => %.1f MB)\n", s, c / 4.0, target / 4.0);
  return 0;
}

int disk_grow_to_size(C_DISK* d, int session, int s, int64_t bytes) {
  int64_t size = segfiles_file_size(&d->files, s);
  if (size >= bytes) return 0;
  int have = (int)((size + DISK_EXTENT_BYTES - 1) / DISK_EXTENT_BYTES);
  int want = (int)((bytes + DISK_EXTENT_BYTES - 1) / DISK_EXTENT_BYTES);
  // Grows by at least 64 extents, or 16 MB, so that a file extended in small steps is not enlarged
  // on every request.
  int k = want - have < 64 ? 64 : want - have;
  return disk_expand_segment(d, session, s, k);
}

namespace {
// The allocation bits of a data segment's pages, read through the cache
// one bitmap page at a time; every header-segment page is in use.
class UsedPages {
 public:
  // Meant for one short pass: the bitmap copy is kept until a page under another bitmap is asked
  // for, so later changes to the same bitmap are not seen.
  UsedPages(C_DISK* d, int session) : d_(d), session_(session) {}
  // 0 with *used, or the fix's failure.
  int used(int g, bool* used) {
    int bitmap = disk_bitmap_page_of(g);
    if (bitmap < 0) {
      *used = true;
      return 0;
    }
    // Going through pages in ascending order fixes each bitmap page only once. The image is copied
    // so that no buffer stays fixed between calls.
    if (bitmap != held_) {
      C_BUFFER* f;
      int r = disk_fix(d_, session_, bitmap, 0, &f);
      if (r < 0) return r;
      memcpy(image_, f->page, DISK_PAGE_SIZE);
      disk_unfix(session_, f);
      held_ = bitmap;
    }
    *used = !disk_bitmap_says_free(image_, g);
    return 0;
  }

 private:
  C_DISK* d_;
  int session_;
  int held_ = -1;
  uint8_t image_[DISK_PAGE_SIZE];
};

// The header segment has a fixed number of pages, because its file is not made of extents.
int segment_pages(C_DISK* d, int s) { return s == 0 ? DISK_HEADER_PAGES : extents_of(d, s) * DISK_EXTENT_PAGES; }
}  // namespace

// Every page write of this file goes through here, which keeps checksums and file contents
// together. The write is announced before it starts and closed afterwards, even when it failed.
int disk_write_file_pages(C_DISK* d, char* msg, int handle, int segment, int first, int count,
                          const uint8_t* images) {
  C_PAGE_SUMS* sums = disk_page_sums(d);
  int r;
  if (sums && (r = dsum_begin_write(sums, msg, segment, first, count)) < 0) return r;
  r = segfiles_write(msg, &d->files, handle, (int64_t)first * DISK_PAGE_SIZE, images, count * DISK_PAGE_SIZE);
  if (sums) {
    // A null image tells the checksum side that the write failed and there is no known content to
    // record. The write's own error takes precedence over one from the checksums.
    int e = dsum_end_write(sums, msg, segment, first, count, r == 0 ? images : nullptr);
    if (r == 0) r = e;
  }
  return r;
}

// Drops the checksums of pages that are no longer allocated. Segment 0 is skipped because all
// header pages count as used.
int disk_forget_free_page_sums(C_DISK* d, int session) {
  char* msg = session_message_buffer(session);
  C_PAGE_SUMS* sums = disk_page_sums(d);
  if (!sums) return 0;
  std::vector<int> pages;
  UsedPages used(d, session);
  for (int s = 1; s < disk_segment_count(d); s++) {
    int r = dsum_checked_pages(sums, msg, s, &pages);
    if (r < 0) return r;
    for (int p : pages) {
      bool u = true;
      // If the bitmap cannot be read, the page's state is unknown, so its checksum is kept.
      if (used.used(disk_page_id(s, p), &u) < 0) continue;
      if (!u && (r = dsum_forget(sums, msg, s, p, 1)) < 0) return r;
    }
  }
  return 0;
}

// Reads every page that has a checksum directly from the files and logs those that do not match.
// Damage is reported through *damaged and the message, not through the result, which stays 0.
int disk_check_page_sums(C_DISK* d, int session, int* damaged) {
  char* msg = session_message_buffer(session);
  *damaged = 0;
  C_PAGE_SUMS* sums = disk_page_sums(d);
  if (!sums) return 0;
  int first_bad = -1, r;
  std::vector<int> pages;
  std::vector<std::pair<int, std::string>> bad;
  uint8_t image[DISK_PAGE_SIZE];
  char line[SY_MSG_SIZE];
  for (int s = 0; s < disk_segment_count(d); s++) {
    if ((r = dsum_checked_pages(sums, msg, s, &pages)) < 0) return r;
    int h;
    // A segment without checksums, or one whose file cannot be opened, is passed over so that the
    // rest of the volume is still examined.
    if (pages.empty() || segfiles_acquire(msg, &d->files, session, s, &h) < 0) continue;
    bad.clear();
    for (int p : pages) {
      int g = disk_page_id(s, p);
      if (segfiles_read(msg, &d->files, h, (int64_t)p * DISK_PAGE_SIZE, image, DISK_PAGE_SIZE) < 0) continue;
      if (dsum_check(sums, line, d->name, g, image) != 0) bad.emplace_back(g, line);
    }
    // The file is given back before the bitmaps are read through the cache,
    // which takes it again.
    segfiles_release(&d->files, h);
    UsedPages used(d, session);
    for (const auto& [g, text] : bad) {
      // A free page's bytes are no one's: a write-back cut off by a kill
      // before its checksum may leave them so.
      bool u = true;
      // A damaged bitmap page is always counted, since its own bits cannot be used to decide
      // whether it matters. If the bitmap cannot be read, the page is counted too.
      if (disk_bitmap_page_of(g) != g && used.used(g, &u) == 0 && !u) continue;
      pg_log_error_text(text.c_str());
      if (first_bad < 0) first_bad = g;
      ++*damaged;
    }
  }
  if (*damaged) sy_msg(msg, "%d damaged page(s) in volume '%s' (the first: page %d).", *damaged, d->name, first_bad);
  return 0;
}


int disk_settle_page_sums(C_DISK* d, int session) {
  char* msg = session_message_buffer(session);
  C_PAGE_SUMS* sums = disk_page_sums(d);
  if (!sums || oftab_read_only()) return 0;
  // The checksums are computed from the files, so the latest images have to be there first.
  int r = disk_flush_queue(d, session);
  if (r < 0) return r;
  std::vector<int> chunks;
  std::vector<uint32_t> computed(DSUM_CHUNK_PAGES);
  std::vector<uint8_t> run((size_t)DISK_EXTENT_PAGES * DISK_PAGE_SIZE);
  std::vector<char> in_use(DSUM_CHUNK_PAGES);
  UsedPages used(d, session);
  bool settled = false;
  for (int s = 0; s < disk_segment_count(d); s++) {
    if ((r = dsum_pending_chunks(sums, msg, s, &chunks)) < 0) return r;
    const int pages = segment_pages(d, s);
    for (int c : chunks) {
      const int first = c * DSUM_CHUNK_PAGES;
      // The last chunk may reach past the end of the segment. Only the pages inside it are read,
      // and a chunk that lies wholly outside has a count of 0.
      const int count = pages - first < DSUM_CHUNK_PAGES ? (pages - first > 0 ? pages - first : 0) : DSUM_CHUNK_PAGES;
      // Free pages and pages past the end keep the value 0 from here.
      std::fill(computed.begin(), computed.end(), 0);
      // The bitmaps first, through the cache, which takes the segment file
      // itself.
      for (int i = 0; i < count; i++) {
        bool u = false;
        if ((r = used.used(disk_page_id(s, first + i), &u)) < 0) return r;
        in_use[i] = u;
      }
      int h;
      if (count > 0 && (r = segfiles_acquire(msg, &d->files, session, s, &h)) < 0) return r;
      for (int at = 0; at < count && r == 0; at += DISK_EXTENT_PAGES) {
        const int n = count - at < DISK_EXTENT_PAGES ? count - at : DISK_EXTENT_PAGES;
        // The file is read one extent at a time, and an extent without any used page is not read
        // at all.
        if (std::find(in_use.begin() + at, in_use.begin() + at + n, 1) == in_use.begin() + at + n) continue;
        r = segfiles_read(msg, &d->files, h, (int64_t)(first + at) * DISK_PAGE_SIZE, run.data(), n * DISK_PAGE_SIZE);
        for (int i = 0; i < n && r == 0; i++)
          if (in_use[at + i]) computed[at + i] = dsum_of(run.data() + (size_t)i * DISK_PAGE_SIZE);
      }
      if (count > 0) segfiles_release(&d->files, h);
      if (r < 0 || (r = dsum_settle_chunk(sums, msg, s, c, computed.data())) < 0) return r;
      settled = true;
    }
  }
  if (settled && (r = flush_files(d, session, 1)) < 0) return r;
  // Reached only when every pending chunk has been settled and the files are forced; an earlier
  // failure returns without allowing it.
  dsum_allow_adopt(sums, 1);
  return 0;
}

// Counts the allocated pages and, among them, those with a checksum. Without checksums the second
// figure stays 0, while the first is still counted.
int disk_page_sum_coverage(C_DISK* d, int session, int64_t* used_count, int64_t* covered) {
  char* msg = session_message_buffer(session);
  *used_count = *covered = 0;
  C_PAGE_SUMS* sums = disk_page_sums(d);
  std::vector<int> checked;
  UsedPages used(d, session);
  for (int s = 0; s < disk_segment_count(d); s++) {
    int r;
    if (sums && (r = dsum_checked_pages(sums, msg, s, &checked)) < 0) return r;
    std::vector<char> has(DSUM_PAGES_PER_SEGMENT);
    if (sums)
      for (int p : checked) has[p] = 1;
    const int pages = segment_pages(d, s);
    for (int p = 0; p < pages; p++) {
      bool u = false;
      if ((r = used.used(disk_page_id(s, p), &u)) < 0) return r;
      if (!u) continue;
      ++*used_count;
      if (has[p]) ++*covered;
    }
  }
  return 0;
}

// Reads neighbouring pages of one segment with a single file access. A run that leaves the segment
// gives -1 without a message, so the caller has to treat that as "not read" and not as a reported
// error.
int disk_read_run(C_DISK* d, char* msg, int session, int first, int count, void* const* bufs) {
  const int s = disk_segment_of(first), p = disk_page_of(first);
  if (first < 0 || count < 1 || count > DISK_RUN_MOST || s >= disk_segment_count(d)) return -1;
  const int pages = s == 0 ? DISK_HEADER_PAGES : extents_of(d, s) * DISK_EXTENT_PAGES;
  if (p + count > pages) return -1;
  // The queue first, as for one page: an image not queued now cannot be
  // queued before the caller's frames give the pages up, so the file holds
  // its last image. A queued page's file bytes go to a scratch page.
  uint8_t scratch[DISK_PAGE_SIZE];
  void* into[DISK_RUN_MOST];
  bool queued[DISK_RUN_MOST];
  for (int i = 0; i < count; i++) {
    queued[i] = disk_queue_read(d, first + i, bufs[i]) != 0;
    // All queued pages can share one scratch page because the bytes read for them are thrown away.
    into[i] = queued[i] ? scratch : bufs[i];
  }
  C_PAGE_SUMS* sums = disk_page_sums(d);
  // Taken before the file is read, as the checksum check needs to know from which point on the
  // bytes were fetched.
  const uint64_t from = sums ? dsum_reads_from(sums) : 0;
  int h, r;
  if ((r = segfiles_acquire(msg, &d->files, session, s, &h)) < 0) return r;
  r = segfiles_read_scattered(&d->files, h, (int64_t)p * DISK_PAGE_SIZE, into, count, DISK_PAGE_SIZE);
  segfiles_release(&d->files, h);
  if (r < 0) return r;
  for (int i = 0; i < count; i++)
    if (!queued[i] && sums && dsum_check_read(sums, msg, d->name, first + i, (const uint8_t*)bufs[i], from) < 0)
      return -1;
  return 0;
}

// Reads one page for the buffer cache: first the range checks, then the write-back queue, then the
// file with its checksum check.
int disk_read_page(C_DISK* d, int session, int g, void* buf) {
  char* msg = session_message_buffer(session);
  int s = disk_segment_of(g), p = disk_page_of(g), count = disk_segment_count(d);
  if (g < 0 || s >= count) {
    // Looked up only for the message. last_allocated guards against coming back here through its
    // own reads.
    int last = last_allocated(d, session);
    sy_msg(msg, "page %d (%d/%d,%d/%d) (%d,%d,%d) out of range (C7280).", g, s, count, p, 0, last,
           disk_segment_of(last), disk_page_of(last));
    log_error_site(msg, "src-ts/ts-disk1", __LINE__);
    return -1;
  }
  int pages = s == 0 ? DISK_HEADER_PAGES : extents_of(d, s) * DISK_EXTENT_PAGES;
  if (p >= pages) {
    int last = last_allocated(d, session);
    sy_msg(msg, "page %d[%d,%d] out of range (last page = %d[%d,%d]) (C7281).", g, s, p, last,
           disk_segment_of(last), disk_page_of(last));
    log_error_site(msg, "src-ts/ts-disk1", __LINE__);
    return -1;
  }
  // A page still waiting in the queue is newer than its bytes in the file, so the queue must be
  // asked first.
  if (disk_queue_read(d, g, buf)) return 0;
  C_PAGE_SUMS* sums = disk_page_sums(d);
  const uint64_t from = sums ? dsum_reads_from(sums) : 0;
  int h, r;
  if ((r = segfiles_acquire(msg, &d->files, session, s, &h)) < 0) {
    // The underlying reason is logged before the message is replaced by the one that names the
    // page.
    pg_log_error_text(msg);
    return sy_msg(msg, "cannot open segment %d for reading page %d (%d/%d,%d/%d) (C7282).", s, g, s, count, p, pages);
  }
  r = segfiles_read(msg, &d->files, h, (int64_t)p * DISK_PAGE_SIZE, buf, DISK_PAGE_SIZE);
  segfiles_release(&d->files, h);
  if (r < 0) {
    pg_log_error_text(msg);
    sy_msg(msg, "cannot read disk page %d (%d/%d,%d/%d) (C7283).", g, s, count, p, pages);
    log_error_site(msg, "src-ts/ts-disk1", __LINE__);
    return r;
  }
  if (sums && dsum_check_read(sums, msg, d->name, g, (const uint8_t*)buf, from) < 0) {
    pg_log_error_text(msg);
    return -1;
  }
  return 0;
}

int disk_write_page(C_DISK* d, int session, int g, const void* buf) {
  char* msg = session_message_buffer(session);
  if (oftab_read_only()) return sy_msg(msg, "access denied (read-only mode).");
  int s = disk_segment_of(g), p = disk_page_of(g), count = disk_segment_count(d);
  int pages = s < count ? (s == 0 ? DISK_HEADER_PAGES : extents_of(d, s) * DISK_EXTENT_PAGES) : 0;
  if (g < 0 || s >= count) return sy_msg(msg, "page %d (%d/%d,%d/%d) out of range (C7290).", g, s, count, p, pages);
  int h, r;
  if (d->queue) {
    // The queued image would otherwise land after this one.
    std::lock_guard<std::mutex> lk(d->queue_lock);
    // Flushing only when this very page is queued avoids writing the whole queue for each direct
    // write.
    if (disk_queue_slot(d, g) >= 0 && (r = disk_flush_queue_locked(d, session)) < 0) return r;
  }
  int32_t one = g;
  // The hook runs before the file is touched and can stop the write by failing.
  if (d->before_file_write && (r = d->before_file_write(d->before_write_ctx, session, &one, 1)) < 0) return r;
  char line[SY_MSG_SIZE];
  if ((r = segfiles_acquire(msg, &d->files, session, s, &h)) < 0) {
    // Built in a separate buffer, so the session's message keeps the underlying reason for the
    // caller.
    snprintf(line, sizeof(line), "cannot open segment %d for writing page %d (%d/%d,%d/%d) (C7292).", s, g, s, count, p, pages);
    pg_log_error_text(line);
    return r;
  }
  r = disk_write_file_pages(d, msg, h, s, p, 1, (const uint8_t*)buf);
  segfiles_release(&d->files, h);
  if (r < 0) {
    snprintf(line, sizeof(line), "cannot write page %d (%d/%d,%d/%d) (C7287).", g, s, count, p, pages);
    pg_log_error_text(line);
    return r;
  }
  return 0;
}

// Returns 1 when the volume has no such page, so a caller can tell that apart from a failed write,
// which is negative.
int disk_write_page_if_inside(C_DISK* d, int session, int g, const void* buf) {
  if (oftab_read_only()) return sy_msg(session_message_buffer(session), "access denied (read-only mode).");
  int s = disk_segment_of(g), p = disk_page_of(g);
  if (s >= disk_segment_count(d)) return 1;
  int pages = s == 0 ? DISK_HEADER_PAGES : extents_of(d, s) * DISK_EXTENT_PAGES;
  if (p >= pages) return 1;
  return disk_write_page(d, session, g, buf);
}

namespace {
// Writes the queue, forces every segment file, then lets the checksums
// vouch for the entries of the pages that force covered (all: every one).
int flush_files(C_DISK* d, int session, int all) {
  char* msg = session_message_buffer(session);
  // Pages still in the queue are not in the files yet, so forcing the files first would miss them.
  int q = disk_flush_queue(d, session);
  if (q < 0) return q;
  C_PAGE_SUMS* sums = disk_page_sums(d);
  // Noted before the first file is forced: a write that arrives while the loop is running may not
  // be covered, and its checksum must not be vouched for.
  const uint64_t before = sums ? dsum_writes(sums) : 0;
  for (int s = 0; s < disk_segment_count(d); s++) {
    int h, r;
    if ((r = segfiles_acquire(msg, &d->files, session, s, &h)) < 0) return r;
    r = segfiles_flush(msg, &d->files, h);
    segfiles_release(&d->files, h);
    if (r < 0) return r;
  }
  return sums ? dsum_flush(sums, msg, before, all) : 0;
}
}  // namespace

int disk_flush_files(C_DISK* d, int session) { return flush_files(d, session, 0); }

// Opens a section with the logging hook, where 0 stands for begin and 1 for end. Without a hook
// the ticket is 0 and both calls succeed. The ticket must be handed back to disk_end_logged_work.
int disk_begin_logged_work(C_DISK* d, int session, int32_t* ticket) {
  *ticket = 0;
  if (d == nullptr || d->logged_work == nullptr) return 0;
  return d->logged_work(d->before_write_ctx, session, 0, ticket);
}

int disk_end_logged_work(C_DISK* d, int session, int32_t ticket) {
  if (d == nullptr || d->logged_work == nullptr) return 0;
  return d->logged_work(d->before_write_ctx, session, 1, &ticket);
}

// Page ids have gaps between segments, so adding 1 is not enough at a segment's end: after header
// page 214 comes 1 << 17 = 131072, page 0 of segment 1. Whether that page exists is not checked.
int disk_next_page_id(int g) {
  int s = disk_segment_of(g), p = disk_page_of(g);
  if (s == 0 && p >= DISK_HEADER_PAGES - 1) return disk_page_id(1, 0);
  if (s > 0 && p >= DISK_MAX_EXTENTS * DISK_EXTENT_PAGES - 1) return disk_page_id(s + 1, 0);
  return g + 1;
}

// Copies `size` bytes at `offset` of the volume header page, read under one
// fix of page 0.
static int header_read(C_DISK* d, int session, int offset, uint8_t* out, int size) {
  C_BUFFER* f;
  int r = disk_fix(d, session, 0, 0, &f);
  if (r < 0) return r;
  memcpy(out, f->page + offset, (size_t)size);
  disk_unfix(session, f);
  return 0;
}

static int header_le32(C_DISK* d, int session, int offset, int32_t* value) {
  uint8_t b[4];
  int r = header_read(d, session, offset, b, 4);
  if (r < 0) return r;
  *value = (int32_t)sy_get_le32(b);
  return 0;
}

int vol_get_magic(C_DISK* d, int session, int32_t* magic) { return header_le32(d, session, VH_MAGIC, magic); }

int vol_get_age(C_DISK* d, int session, int32_t* age) { return header_le32(d, session, VH_AGE, age); }

// Reading, adding and writing happen under one exclusive fix of the header page, so concurrent
// advances do not get lost. With n = 0 the age stays the same and the time of the last advance is
// left alone.
int disk_advance_age(C_DISK* d, int session, int n, int32_t* age) {
  C_BUFFER* f;
  int r = disk_fix(d, session, 0, 1, &f);
  if (r < 0) return r;
  int32_t a = (int32_t)sy_get_le32(f->page + VH_AGE) + n;
  sy_put_le32(f->page + VH_AGE, (uint32_t)a);
  if (n > 0) {
    T_TIME_STAMP now;
    ts_stamp_now(&now);
    ts_stamp_put(f->page + VH_ADVANCED, &now);
  }
  disk_unfix_dirty(session, f);
  if (age) *age = a;
  return 0;
}

// version needs room for 256 bytes, and created and advanced for 20 each. Everything is read under
// one fix, so the values belong together.
int disk_volume_info(C_DISK* d, int session, char* version, char* created, char* advanced, int32_t* magic) {
  C_BUFFER* f;
  int r = disk_fix(d, session, 0, 0, &f);
  if (r < 0) return r;
  memcpy(version, f->page + VH_VERSION, 256);
  // The stored text may fill the whole field, so the last byte is forced to zero.
  version[255] = 0;
  T_TIME_STAMP t;
  ts_stamp_get(f->page + VH_CREATED, &t);
  ts_stamp_format(&t, created);
  ts_stamp_get(f->page + VH_ADVANCED, &t);
  ts_stamp_format(&t, advanced);
  *magic = (int32_t)sy_get_le32(f->page + VH_MAGIC);
  disk_unfix(session, f);
  return 0;
}

int disk_header_page_size(C_DISK* d, int session, int* bytes) {
  uint8_t kb;
  int r = header_read(d, session, VH_PAGE_KB, &kb, 1);
  if (r < 0) return r;
  *bytes = kb * 1024;
  return 0;
}
