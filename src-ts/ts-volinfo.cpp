// State, statistics and direct page queries of an attached volume.
#include "src-ts/ts-volinfo.h"

#include <string.h>

#include "src-ts/ts-rpage.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

namespace {

// Returned before the disk is touched, either directly or through vol_get_volume_info and
// vol_read_page; vol_get_segment_count alone answers 0 instead.
constexpr int kNotOpen = -13;

// The default case serves the -1 that vol_monitor passes when the info query failed. The longest
// text, "Not Consistent", takes 15 bytes with its NUL and so fits VOLINFO_STATE_SIZE.
const char* state_text(int state) {
  switch (state) {
    case VOLINFO_CONSISTENT:
      return "OK";
    case VOLINFO_INCONSISTENT:
      return "Not Consistent";
    case VOLINFO_NOT_CREATED:
      return "Not Created";
    default:
      return "Unknown";
  }
}

// The segment and page number of a page id, or -1 and -1 for no page.
void split_page_id(int page_id, int* segment, int* page) {
  *segment = page_id < 0 ? -1 : disk_segment_of(page_id);
  *page = page_id < 0 ? -1 : disk_page_of(page_id);
}

// Saturates instead of wrapping: 3221225472 bytes become 2147483647, where a plain cast would give
// a negative size.
int to_int_bytes(int64_t bytes) { return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : (int)bytes; }

}  // namespace

// The outputs fill in stages, so a failure leaves the later ones as the caller had them. state
// must not be null; the other outputs may be.
int vol_get_volume_info(C_VOLUME* v, int session, int* state, char* version, char* created, char* updated,
                        uint32_t* magic) {
  if (version) version[0] = 0;
  if (!v->open) return kNotOpen;
  // This success return leaves created, updated and magic unwritten, which is why vol_monitor
  // presets them before calling.
  if (!disk_is_created(&v->disk)) {
    *state = VOLINFO_NOT_CREATED;
    return 0;
  }
  int consistent = 0;
  // A failed recovery or files found not whole at attach count too: the
  // logs alone may read as finished then.
  int r = vol_is_consistent(v, session_message_buffer(session), &consistent);
  if (r < 0) return r;
  *state = consistent ? VOLINFO_CONSISTENT : VOLINFO_INCONSISTENT;
  char ver[VOLINFO_VERSION_SIZE], made[VOLINFO_TIME_SIZE], changed[VOLINFO_TIME_SIZE];
  int32_t m;
  // The header is read into local buffers, so a failed read leaves the caller's texts alone and
  // null outputs need no special call. *state is already set by then.
  if ((r = disk_volume_info(&v->disk, session, ver, made, changed, &m)) < 0) return r;
  if (version) snprintf(version, VOLINFO_VERSION_SIZE, "%s", ver);
  if (created) snprintf(created, VOLINFO_TIME_SIZE, "%s", made);
  if (updated) snprintf(updated, VOLINFO_TIME_SIZE, "%s", changed);
  if (magic) *magic = (uint32_t)m;
  return 0;
}

// Every scalar output gets a default first, so an early return never leaves one undefined. Those
// from magic to segment_count are written without a null test; created, updated and the arrays may
// be null.
int vol_monitor(C_VOLUME* v, int session, char* state, char* version, char* created, char* updated,
                uint32_t* magic, uint32_t* age, int* page_size, int* max_segment_bytes, double* r1, double* r2,
                int* last_page_id, int* last_segment, int* last_page, int* segment_count, double* file_bytes,
                double* free_bytes, int* flag, int* /*spare*/, int* free_extents, int* free_pages) {
  if (created) created[0] = 0;
  if (updated) updated[0] = 0;
  *magic = *age = 0;
  *page_size = DISK_PAGE_SIZE;
  *max_segment_bytes = DISK_SEGMENT_MAX_BYTES;
  *r1 = *r2 = 0.0;
  *last_page_id = *last_segment = *last_page = -1;
  *segment_count = 0;
  int st = -1;
  int r = vol_get_volume_info(v, session, &st, version, created, updated, magic);
  // The result is tested before st because st may already hold a valid state when the header read
  // fails; such a call must show "Unknown".
  snprintf(state, VOLINFO_STATE_SIZE, "%s", state_text(r < 0 ? -1 : st));
  if (r < 0 || st == VOLINFO_NOT_CREATED) return r;
  C_DISK* d = &v->disk;
  int32_t a;
  if ((r = vol_get_age(d, session, &a)) < 0) return r;
  *age = (uint32_t)a;
  int last;
  if ((r = disk_last_used_page(d, session, &last)) < 0) return r;
  *last_page_id = last;
  split_page_id(last, last_segment, last_page);
  int segments;
  double used;
  if ((r = disk_get_usage(d, session, &segments, &used)) < 0) return r;
  // The disk never reports more segments than it has files for, but the
  // caller's arrays are sized by the files, so keep to them.
  if (segments > disk_segment_count(d)) segments = disk_segment_count(d);
  // A failure inside the loop leaves the arrays partly filled while *segment_count is still 0, so
  // no entry counts as valid until all are done.
  for (int i = 0; i < segments; i++) {
    int extents = 0, pages = 0;
    if ((r = disk_segment_free_stats(d, session, i, &extents, &pages)) < 0) return r;
    if (file_bytes) file_bytes[i] = (double)segfiles_file_size(&d->files, i);
    // For example, 3 free extents and 5 free pages give 3 x 262144 + 5 x 4096 = 806912 bytes.
    if (free_bytes) free_bytes[i] = (double)extents * DISK_EXTENT_BYTES + (double)pages * DISK_PAGE_SIZE;
    // The full array may be absent or shorter than the segment count, so both are tested before it
    // is indexed.
    if (flag) flag[i] = d->full && i < d->capacity && d->full[i] ? 1 : 0;
    if (free_extents) free_extents[i] = extents;
    if (free_pages) free_pages[i] = pages;
  }
  *segment_count = segments;
  return 0;
}

int vol_get_segment_count(C_VOLUME* v) { return v->open ? disk_segment_count(&v->disk) : 0; }

// With e as the last used extent, e = 2 gives 786432 bytes and page number 2 x 64 + 63 = 191
// within the segment.
int vol_get_last_segment(C_VOLUME* v, int session, int* segment, int* bytes, int* last_page_id) {
  if (!v->open) return kNotOpen;
  int s, e, r = disk_last_segment(&v->disk, session, &s, &e);
  if (r < 0) return r;
  *segment = s;
  *bytes = (e + 1) * DISK_EXTENT_BYTES;
  *last_page_id = disk_page_id(s, e * DISK_EXTENT_PAGES + DISK_EXTENT_PAGES - 1);
  return 0;
}

int vol_get_used_volume_file_count(C_VOLUME* v, int session, int* count) {
  if (!v->open) return kNotOpen;
  int segments;
  double used;
  int r = disk_get_usage(&v->disk, session, &segments, &used);
  if (r < 0) return r;
  *count = segments;
  return 0;
}

int vol_get_volume_file_path(C_VOLUME* v, int session, int index, const char** path, int* bytes) {
  if (!v->open) return kNotOpen;
  C_SEGMENT_FILES* f = &v->disk.files;
  // The index range is tested first, since the path lookups rely on it; a null or empty path then
  // counts as no file.
  if (index < 0 || index >= segfiles_capacity(f) || !segfiles_path(f, index) || !segfiles_path(f, index)[0])
    return sy_msg(session_message_buffer(session), "file %d out of range.", index);
  *path = segfiles_path(f, index);
  if (bytes) *bytes = to_int_bytes(segfiles_file_size(f, index));
  return 0;
}

int vol_get_volume_file_used_size(C_VOLUME* v, int session, int index, int* bytes) {
  if (!v->open) return kNotOpen;
  int64_t n;
  int r = disk_segment_used_bytes(&v->disk, session, index, &n);
  if (r < 0) return r;
  *bytes = to_int_bytes(n);
  return 0;
}

int vol_get_volume_file_used_size_by_extent(C_VOLUME* v, int session, int index, int* bytes) {
  if (!v->open) return kNotOpen;
  int64_t n;
  int r = disk_segment_used_bytes_by_extent(&v->disk, session, index, &n);
  if (r < 0) return r;
  *bytes = to_int_bytes(n);
  return 0;
}

// page_id_out is written only after a successful read.
int vol_read_page(C_VOLUME* v, int session, int page_id, void* page, int* page_id_out) {
  if (!v->open) return kNotOpen;
  int r = disk_read_page(&v->disk, session, page_id, page);
  if (r < 0) return r;
  if (page_id_out) *page_id_out = page_id;
  return 0;
}

int vol_read_page_in_segment(C_VOLUME* v, int session, int segment, int page_no, void* page, int* page_id_out) {
  // A page number wider than its 17 bits would run into the segment bits
  // and name some other page; -1 is refused by the read as out of range.
  bool fits = segment >= 0 && segment <= 0x3FFF && page_no >= 0 && page_no <= 0x1FFFF;
  // Segment 1, page 5 gives 131072 + 5 = 131077. The largest accepted pair fills 14 + 17 = 31
  // bits, so a fitting id is never negative and cannot be confused with -1.
  int g = fits ? disk_page_id(segment, page_no) : -1;
  // Set before the read, unlike in vol_read_page, so the caller learns the id even when the read
  // fails.
  if (page_id_out) *page_id_out = g;
  return vol_read_page(v, session, g, page, nullptr);
}

int vol_format_record(C_VOLUME* v, int session, int page_id, int slot, char* text, int* length) {
  uint8_t page[DISK_PAGE_SIZE];
  int r = vol_read_page(v, session, page_id, page, nullptr);
  if (r < 0) return r;
  // Emptied only once the page is read; a failed read leaves text and length untouched.
  if (text) text[0] = 0;
  // The formatter's outcome does not change the return value: a page type mismatch arrives as text
  // with result 0.
  rpage_format_record(page, slot, text, VOLINFO_RECORD_TEXT_MAX, length);
  return 0;
}
