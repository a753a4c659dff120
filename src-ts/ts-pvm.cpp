// Page-age files.
#include "src-ts/ts-pvm.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "src-ts/ts-log.h"
#include "sys/sy-bytes.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"
#include "sys/sy-mutex-guard.h"

namespace {
// Keeps one age per page in files and rewrites those ages in place. The functions that read or
// write maps take af->lock and leave the work to helpers that expect it to be held. position_write
// keeps the age file open in af->fd across the writes of one operation, and close_file shuts it
// before the lock is released. mapped_segments tells how far maps exist, so the ageing functions
// run ensure_locked before they write ages. Reading goes another way: agefiles_read_age opens its
// own descriptor and caches a whole segment in the caller's map.
int no_space(char* msg, C_AGE_FILES* af) {
  sy_msg(msg, "not enough free space left on device.");
  write_log_line_tagged(LOG_ERROR, "%s\n", msg);
  dfiles_report(&af->files);
  return -1;
}

// Resets file_no and segment along with the descriptor, so position_write cannot take a closed
// file for the one it needs.
void close_file(C_AGE_FILES* af) {
  if (af->fd >= 0) close(af->fd);
  af->fd = -1;
  af->file_no = -1;
  af->segment = -1;
}

// Opens (for writing, creating) the age file of segment s unless it is open.
int position_write(char* msg, C_AGE_FILES* af, int s, const char* what) {
  int n = s / PVM_MAPS_PER_FILE;
  // Only the file number decides on reuse: segments 1024 and 1030 both lie in file 1, so moving
  // between them keeps the descriptor.
  if (af->fd >= 0 && af->file_no == n) {
    af->segment = s;
    return 0;
  }
  close_file(af);
  const char* p = dfiles_find_no(&af->files, n);
  // An existing file is used where it lies; a place is chosen only for a missing one, and finding
  // none is reported as lack of space.
  if (!p) p = dfiles_choose(&af->files, PVM_MAP_BYTES, n);
  if (!p) return no_space(msg, af);
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s", p);
  char inner[SY_MSG_SIZE] = "";
  if (sy_open_file(inner, path, O_WRONLY | O_CREAT, &af->fd) < 0) {
    log_error_text("%s", inner);
    char s2[SY_SHORT_NAME_SIZE];
    af->fd = -1;
    return sy_msg(msg, "%s '%s'.", what, sy_shorten_name(s2, sizeof s2, path));
  }
  af->file_no = n;
  af->segment = s;
  return 0;
}

// Writes the 102400 ages as 100 chunks of 4096 bytes, overwriting the ages the segment had. With
// last 1500, chunk 0 is all ones and chunk 1 has ones up to its entry 476.
int write_map_locked(char* msg, C_AGE_FILES* af, int s, int last) {
  if (position_write(msg, af, s, "cannot create segment map file") < 0) return -1;
  int64_t offset = (int64_t)(s % PVM_MAPS_PER_FILE) * PVM_MAP_BYTES;
  static const int kChunk = 1024;
  uint8_t chunk[kChunk * 4];
  for (int c = 0; c < PVM_PAGES_PER_SEGMENT / kChunk; c++) {
    for (int i = 0; i < kChunk; i++) sy_put_le32(chunk + 4 * i, (c * kChunk + i) <= last ? 1u : 0u);
    if (pwrite(af->fd, chunk, sizeof chunk, offset + (int64_t)c * sizeof chunk) != (ssize_t)sizeof chunk) {
      log_error_text("%s", sy_last_error_text());
      char path[SY_SHORT_NAME_SIZE];
      dfiles_name(&af->files, af->file_no, path);
      return sy_msg(msg, "cannot write %d bytes to segment map file '%s'.", (int)sizeof chunk, path);
    }
  }
  // Raised only after every chunk is written, so a new map cut short by a failure is written again
  // by the next ensure_locked.
  if (s >= af->mapped_segments) af->mapped_segments = s + 1;
  return 0;
}

// Continues from mapped_segments, which write_map_locked advances, so maps already counted keep
// their ages.
int ensure_locked(char* msg, C_AGE_FILES* af, int count) {
  for (int s = af->mapped_segments; s < count; s++)
    if (write_map_locked(msg, af, s, 0) < 0) return -1;
  return 0;
}

int write_age(char* msg, C_AGE_FILES* af, int32_t page_id, int age) {
  // A page id is segment << 17 | page: 131077 is page 5 of segment 1. The 17 bits reach 131071 but
  // a map ends at page 102399, hence the check before anything is written.
  int s = page_id >> 17;
  int page = page_id & 0x1FFFF;
  if (page >= PVM_PAGES_PER_SEGMENT) return sy_msg(msg, "page id %d out of range.", page_id);
  if (position_write(msg, af, s, "cannot open segment map file") < 0) return -1;
  int64_t offset = (int64_t)(s % PVM_MAPS_PER_FILE) * PVM_MAP_BYTES + 4 * (int64_t)page;
  uint8_t b[4];
  sy_put_le32(b, (uint32_t)age);
  if (pwrite(af->fd, b, 4, offset) != 4) {
    char name[DFILES_NAME_SIZE];
    dfiles_name(&af->files, af->file_no, name);
    return sy_msg(msg, "cannot write %d bytes to segment map file '%s' (C5238).", 4, name);
  }
  return 0;
}
// The age of n consecutive pages of one segment from first, in one write.
int write_run(char* msg, C_AGE_FILES* af, int32_t first, int n, int age, std::vector<uint8_t>* buf) {
  int s = first >> 17;
  int page = first & 0x1FFFF;
  // The whole run must fit in the map, because the bytes past its end belong to the next segment's
  // map.
  if (page >= PVM_PAGES_PER_SEGMENT || page + n > PVM_PAGES_PER_SEGMENT)
    return sy_msg(msg, "page id %d out of range.", page >= PVM_PAGES_PER_SEGMENT ? first : first + n - 1);
  if (position_write(msg, af, s, "cannot open segment map file") < 0) return -1;
  buf->resize((size_t)n * 4);
  for (int i = 0; i < n; i++) sy_put_le32(buf->data() + 4 * i, (uint32_t)age);
  int64_t offset = (int64_t)(s % PVM_MAPS_PER_FILE) * PVM_MAP_BYTES + 4 * (int64_t)page;
  if (pwrite(af->fd, buf->data(), buf->size(), offset) != (ssize_t)buf->size()) {
    char name[DFILES_NAME_SIZE];
    dfiles_name(&af->files, af->file_no, name);
    return sy_msg(msg, "cannot write %d bytes to segment map file '%s' (C5238).", (int)buf->size(), name);
  }
  return 0;
}
}  // namespace

int agefiles_init(char* msg, C_AGE_FILES* af, int volume_id, const char* const* dirs, int count,
                  int max_segments) {
  memset(af, 0, sizeof *af);
  af->fd = -1;
  af->file_no = -1;
  af->segment = -1;
  af->volume_id = volume_id;
  int rc = logbuf_init(msg, &af->touched, (int64_t)max_segments * PVM_PAGES_PER_SEGMENT);
  if (rc < 0) return rc;
  pthread_mutex_init(&af->lock, nullptr);
  // When this fails, the log buffer and the mutex set up before it are undone here, so
  // agefiles_finalize is not to be called after a failed init.
  if (dfiles_init(msg, &af->files, dirs, count, "pvm") < 0) {
    logbuf_finalize(&af->touched);
    pthread_mutex_destroy(&af->lock);
    return -1;
  }
  for (int n = 0;; n++) {
    const char* p = dfiles_find_no(&af->files, n);
    int64_t size = p ? sy_file_size(p) : 0;
    if (size <= 0) break;
    // Each file replaces the total: a full file 0 and 819200 bytes in file 1 give 1024 + 2 = 1026.
    // The division drops a partial map at the end, which ensure_locked then writes afresh.
    af->mapped_segments = n * PVM_MAPS_PER_FILE + (int)(size / PVM_MAP_BYTES);
  }
  return 0;
}

// Takes no lock, since the mutex itself is destroyed here; no other thread may still be using af.
void agefiles_finalize(C_AGE_FILES* af) {
  close_file(af);
  dfiles_finalize(&af->files);
  logbuf_finalize(&af->touched);
  pthread_mutex_destroy(&af->lock);
}

int agefiles_write_map(char* msg, C_AGE_FILES* af, int segment, int last) {
  SyMutexGuard g(&af->lock);
  int rc = write_map_locked(msg, af, segment, last);
  close_file(af);
  return rc;
}

int agefiles_ensure_maps(char* msg, C_AGE_FILES* af, int count) {
  SyMutexGuard g(&af->lock);
  int rc = ensure_locked(msg, af, count);
  close_file(af);
  return rc;
}

// Does not empty the log buffer. A failure stops the loop with the earlier runs already written.
int agefiles_age_touched_pages(char* msg, C_AGE_FILES* af, int age, int count) {
  SyMutexGuard g(&af->lock);
  int rc = ensure_locked(msg, af, count);
  // In page order, so that neighbouring pages of a segment take one write.
  std::vector<int32_t> pids;
  pids.reserve(logbuf_count(&af->touched));
  T_LOG_BUFFER_CURSOR cur;
  int32_t pid;
  for (int end = logbuf_first(&af->touched, &cur, &pid); end == 0; end = logbuf_next(&af->touched, &cur, &pid))
    pids.push_back(pid);
  std::sort(pids.begin(), pids.end());
  std::vector<uint8_t> run;
  for (size_t i = 0; rc == 0 && i < pids.size();) {
    size_t j = i + 1;
    // A run ends at a gap, at a new segment or at an id beyond the map's pages; such an id starts
    // a run of its own and is refused by the writer. Ids 5, 6, 7 and 9 give one write of 12 bytes
    // and one of 4.
    while (j < pids.size() && pids[j] == pids[j - 1] + 1 && (pids[j] >> 17) == (pids[i] >> 17) &&
           (pids[j] & 0x1FFFF) < PVM_PAGES_PER_SEGMENT)
      j++;
    if (j - i == 1) {
      rc = write_age(msg, af, pids[i], age);
    } else {
      rc = write_run(msg, af, pids[i], (int)(j - i), age, &run);
    }
    i = j;
  }
  close_file(af);
  return rc;
}

int agefiles_age_page_range(char* msg, C_AGE_FILES* af, int32_t first, int32_t last, int age, int count,
                            T_NEXT_PAGE_FN next, void* ctx) {
  SyMutexGuard g(&af->lock);
  int rc = ensure_locked(msg, af, count);
  // The walk starts at the successor of first, so first keeps its age. It ends once next yields an
  // id outside (first, last], so next has to keep moving forward.
  for (int32_t p = next(ctx, first); rc == 0 && first < last && p > first && p <= last; p = next(ctx, p))
    rc = write_age(msg, af, p, age);
  close_file(af);
  return rc;
}

int agefiles_rebuild(char* msg, C_AGE_FILES* af, const int32_t* last_used, int n) {
  SyMutexGuard g(&af->lock);
  int rc = 0;
  // The segment comes from the upper bits of the page id, not from the index i.
  for (int i = 0; i < n && rc == 0; i++) rc = write_map_locked(msg, af, last_used[i] >> 17, last_used[i] & 0x1FFFF);
  close_file(af);
  return rc;
}

T_SEGMENT_MAP* agefiles_alloc_map(void) {
  T_SEGMENT_MAP* map = (T_SEGMENT_MAP*)malloc(sizeof(T_SEGMENT_MAP));
  if (map) map->segment = -1;
  return map;
}

void agefiles_free_map(T_SEGMENT_MAP* map) { free(map); }

// A map that already holds the segment answers from memory, so ages written after it was loaded
// are not seen through it.
int agefiles_read_age(char* msg, C_AGE_FILES* af, T_SEGMENT_MAP* map, int32_t page_id, int32_t* age) {
  SyMutexGuard g(&af->lock);
  int s = page_id >> 17;
  int page = page_id & 0x1FFFF;
  if (page_id < 0 || page >= PVM_PAGES_PER_SEGMENT) return sy_msg(msg, "page id %d out of range.", page_id);
  if (map->segment != s) {
    // Cleared before loading, so that after a failed or short read the map counts as empty and its
    // bytes are not taken for ages.
    map->segment = -1;
    const char* p = dfiles_find_no(&af->files, s / PVM_MAPS_PER_FILE);
    char name[DFILES_NAME_SIZE];
    dfiles_name(&af->files, s / PVM_MAPS_PER_FILE, name);
    if (!p) return sy_msg(msg, "cannot open segment map file '%s'.", name);
    int fd = -1;
    char inner[SY_MSG_SIZE] = "";
    if (sy_open_file(inner, p, O_RDONLY, &fd) < 0) {
      log_error_text("%s", inner);
      return sy_msg(msg, "cannot open segment map file '%s'.", name);
    }
    uint8_t* raw = (uint8_t*)map->ages;  // decoded in place below
    ssize_t got = pread(fd, raw, PVM_MAP_BYTES, (int64_t)(s % PVM_MAPS_PER_FILE) * PVM_MAP_BYTES);
    close(fd);
    if (got != PVM_MAP_BYTES)
      return sy_msg(msg, "cannot read %d bytes from segment map file '%s' (C5239).", PVM_MAP_BYTES, name);
    // Each age is decoded from the same four bytes it is then stored in, so no entry is
    // overwritten before it is read.
    for (int i = 0; i < PVM_PAGES_PER_SEGMENT; i++) map->ages[i] = (int32_t)sy_get_le32(raw + 4 * i);
    map->segment = s;
  }
  *age = map->ages[page];
  return 0;
}

// Stops at the first gap: with files 0, 1 and 3 present the count is 2.
int agefiles_file_count(C_AGE_FILES* af) {
  SyMutexGuard g(&af->lock);
  int n = 0;
  while (dfiles_find_no(&af->files, n)) n++;
  return n;
}

int agefiles_file_path(char* msg, C_AGE_FILES* af, int n, char* path, size_t size, int64_t* bytes) {
  SyMutexGuard g(&af->lock);
  const char* p = dfiles_find_no(&af->files, n);
  if (!p) {
    sy_msg(msg, "pvm file %d not exists.", n);
    write_log_line_tagged(LOG_ERROR, "%s\n", msg);
    dfiles_report(&af->files);
    return -1;
  }
  snprintf(path, size, "%s", p);
  *bytes = sy_file_size(p);
  return 0;
}
