// Segment-file sets: numbered files of one volume over its device
// directories.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "src-ts/ts-oftab.h"
#include "src-ts/ts-wsp-env.h"
#include "src-ts/ts-bop.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// Free space available to the process on the drive of a directory, in MB;
// -1 when it cannot be had.
int64_t disk_space_mb(const char* dir) {
  // Only the free space is used; the total and the unit are required by the call and discarded.
  int64_t total, free_mb, unit;
  if (sy_disk_space_mb(dir, &total, &free_mb, &unit) < 0) return -1;
  return free_mb;
}

int64_t file_size_of(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  return (int64_t)st.st_size;
}

// The zero-filled buffer starts as an empty string, which segfiles_acquire treats as a file that
// is not loaded. A buffer already there is kept with its contents.
int ensure_path_buffer(C_SEGMENT_FILES* s, int f) {
  if (s->paths[f]) return 0;
  s->paths[f] = (char*)calloc(1, (size_t)s->path_length + 1);
  return s->paths[f] ? 0 : -1;
}

}  // namespace

int segfiles_init(char* msg, C_SEGMENT_FILES* s, int capacity, const char* const* devices,
                  int device_count, const char* extension, C_OPEN_FILE_TABLE* oftab) {
  // Clearing everything first lets segfiles_finalize run after a failure at any later step: it
  // finds null for whatever was not yet allocated.
  memset((void*)s, 0, sizeof(*s));
  s->oftab = oftab;
  s->capacity = 0;
  s->row_mask = 0;
  // The device list is borrowed, not copied, so it must outlive the set.
  s->devices = devices;
  s->device_count = device_count;
  // The upper bound, 32767, keeps every file number within the 16 bits that the other calls take
  // from a handle.
  if (capacity < 1 || capacity > 0x7FFF) return sy_msg(msg, "invalid segment capacity %d.", capacity);
  s->cells = (int16_t*)malloc(sizeof(int16_t) * (size_t)capacity);
  if (!s->cells) return sy_msg(msg, "insufficient working memory (C461).");
  // -1 marks a file with no table entry; 0 would be a valid entry index.
  for (int i = 0; i < capacity; i++) s->cells[i] = -1;
  s->locks = new (std::nothrow) std::mutex[capacity];
  if (!s->locks) {
    segfiles_finalize(s);
    return sy_msg(msg, "insufficient working memory %d (C468).", capacity * 4);
  }
  s->sizes = (int64_t*)calloc((size_t)capacity, sizeof(int64_t));
  if (!s->sizes) {
    segfiles_finalize(s);
    return sy_msg(msg, "insufficient working memory (C462).");
  }
  s->paths = (char**)calloc((size_t)capacity, sizeof(char*));
  if (!s->paths) {
    segfiles_finalize(s);
    return sy_msg(msg, "insufficient working memory (C463).");
  }
  s->capacity = capacity;
  snprintf(s->extension, sizeof(s->extension), "%s", extension);
  int longest = 0;
  for (int i = 0; i < device_count; i++) {
    int n = (int)strlen(devices[i]);
    if (n > SEGFILES_MAX_DIR) {
      segfiles_finalize(s);
      return sy_msg(msg, "device directory too long (<= %d).", SEGFILES_MAX_DIR);
    }
    if (n > longest) longest = n;
  }
  // A slash and "ts00012." take 9 characters, which leaves 4 for the extension. With a longest
  // directory of 10 characters the limit is 23, and a path with a 3-letter extension takes 22.
  // Buffers get one byte more for the terminator.
  s->path_length = longest + 13;
  return 0;
}

int segfiles_finalize(C_SEGMENT_FILES* s) {
  // The table's entries point back at the cells as their owners, so they must be disowned before
  // the cells are freed.
  if (s->oftab && s->cells) segfiles_close_all(s);
  if (s->paths)
    for (int i = 0; i < s->capacity; i++) free(s->paths[i]);
  free(s->paths);
  free(s->sizes);
  delete[] s->locks;
  free(s->cells);
  s->paths = nullptr;
  s->sizes = nullptr;
  s->locks = nullptr;
  s->cells = nullptr;
  s->capacity = 0;
  s->file_count = 0;
  return 0;
}

// Closes every entry of the table, whichever set opened it. It waits for each entry's lock, so a
// thread must not call it while it still holds a file from segfiles_acquire.
void segfiles_close_all(C_SEGMENT_FILES* s) {
  oftab_close_all(s->oftab);
  for (int i = 0; i < s->capacity; i++) s->cells[i] = -1;
}

// On success both the file's lock and its table entry's lock stay held until segfiles_release; on
// failure neither is. The handle is the file number itself, not the entry index.
int segfiles_acquire(char* msg, C_SEGMENT_FILES* s, int session, int file_no, int* handle) {
  (void)session;  // one row of cells: the row of every session is 0
  if (file_no < 0 || file_no >= s->file_count || file_no >= s->capacity)
    return sy_msg(msg, "invalid file no %d/%d (C5297).", file_no, s->file_count);
  s->locks[file_no].lock();
  int16_t* cell = &s->cells[file_no];
  // The cell may name an entry that has since been given to another file. The reacquire compares
  // the entry's owner with this cell's address, so a stale index fails there and the file is
  // opened again by path.
  if (*cell >= 0 && oftab_reacquire(s->oftab, *cell, cell) >= 0) {
    *handle = file_no;
    return 0;
  }
  if (!s->paths[file_no] || !s->paths[file_no][0]) {
    s->locks[file_no].unlock();
    return sy_msg(msg, "incore file %d not loaded.", file_no);
  }
  int entry;
  // Unlike oftab_create, oftab_open returns with the entry still locked, which is what
  // segfiles_release expects to undo.
  if (oftab_open(msg, s->oftab, s->paths[file_no], cell, &entry) < 0) {
    s->locks[file_no].unlock();
    return -1;
  }
  *cell = (int16_t)entry;
  *handle = file_no;
  return 0;
}

void segfiles_release(C_SEGMENT_FILES* s, int handle) {
  int f = handle & 0xFFFF;
  // The entry goes first, while the file's lock still keeps the cell from changing.
  oftab_release(s->oftab, s->cells[f], &s->cells[f]);
  s->locks[f].unlock();
}

// The file must be held through segfiles_acquire: that keeps the cell valid and the descriptor
// from being evicted during the call. The same holds for the other calls that take a handle.
int segfiles_read(char* msg, C_SEGMENT_FILES* s, int handle, int64_t pos, void* buf, int size) {
  return oftab_read(msg, s->oftab, s->cells[handle & 0xFFFF], pos, buf, size);
}

// A short read counts as a failure and no message is written; the table takes at most 64 buffers a
// call.
int segfiles_read_scattered(C_SEGMENT_FILES* s, int handle, int64_t pos, void* const* bufs, int count, int size) {
  return oftab_read_scattered(s->oftab, s->cells[handle & 0xFFFF], pos, bufs, count, size);
}

int segfiles_write(char* msg, C_SEGMENT_FILES* s, int handle, int64_t pos, const void* buf, int size) {
  return oftab_write(msg, s->oftab, s->cells[handle & 0xFFFF], pos, buf, size);
}

int segfiles_flush(char* msg, C_SEGMENT_FILES* s, int handle) {
  return oftab_flush(msg, s->oftab, s->cells[handle & 0xFFFF]);
}

void segfiles_start_writeback(C_SEGMENT_FILES* s, int handle, int64_t pos, int64_t size) {
  oftab_start_writeback(s->oftab, s->cells[handle & 0xFFFF], pos, size);
}

char* segfiles_file_name(const C_SEGMENT_FILES* s, char* out, int file_no) {
  // The remainder keeps the number to five digits, so the name fits 16 bytes with an extension of
  // up to 7 characters. File 12 gives "ts00012.", and 100012 would give the same name.
  snprintf(out, 16, "ts%05d.%s", (int)((unsigned)file_no % 100000u), s->extension);
  return out;
}

char* segfiles_join_path(char* out, int out_size, const char* dir, const char* name) {
  snprintf(out, (size_t)out_size, "%s/%s", dir, name);
  return out;
}

char* segfiles_find_name(const C_SEGMENT_FILES* s, char* out, int out_size, const char* name,
                         int* device) {
  // The first device with a readable file of that name wins. On failure out still holds the last
  // path tried, so callers that keep the buffer must clear it.
  for (int i = 0; i < s->device_count; i++) {
    segfiles_join_path(out, out_size, s->devices[i], name);
    if (access(out, R_OK) == 0) {
      if (device) *device = i;
      return out;
    }
  }
  return nullptr;
}

char* segfiles_find(const C_SEGMENT_FILES* s, char* out, int out_size, int file_no, int* device) {
  char name[16];
  return segfiles_find_name(s, out, out_size, segfiles_file_name(s, name, file_no), device);
}

int segfiles_exists(const C_SEGMENT_FILES* s, int file_no) {
  char path[SEGFILES_MAX_DIR + 16];
  return segfiles_find(s, path, sizeof(path), file_no, nullptr) ? 1 : 0;
}

int segfiles_device_has_room(const C_SEGMENT_FILES* s, int device, int64_t bytes) {
  if (device < 0 || device >= s->device_count) return 0;
  int64_t mb = disk_space_mb(s->devices[device]);
  if (mb < 0) return 0;
  // Both sides are in KB, and the file must be strictly smaller than the space. With 1 MB free,
  // 1048576 bytes give 1024 < 1024, which is refused.
  return bytes / 1024 < mb * 1024 ? 1 : 0;
}

char* segfiles_choose_path(char* msg, const C_SEGMENT_FILES* s, char* out, int out_size,
                           int64_t bytes, int file_no) {
  char name[16];
  segfiles_file_name(s, name, file_no);
  // A new file goes beside its predecessor while that device has room, otherwise to the first
  // device in list order that has. A predecessor that cannot be found is an error, so numbering
  // cannot skip ahead.
  if (file_no > 0) {
    char prev[SEGFILES_MAX_DIR + 16];
    int dev = -1;
    if (!segfiles_find(s, prev, sizeof(prev), file_no - 1, &dev)) {
      char shortened[64];
      const char* known = file_no - 1 < s->capacity && s->paths[file_no - 1] ? s->paths[file_no - 1] : "";
      sy_msg(msg, "cannot find file '%s'.", sy_shorten_name(shortened, 64, known));
      return nullptr;
    }
    if (segfiles_device_has_room(s, dev, bytes))
      return segfiles_join_path(out, out_size, s->devices[dev], name);
  }
  for (int i = 0; i < s->device_count; i++)
    if (segfiles_device_has_room(s, i, bytes)) return segfiles_join_path(out, out_size, s->devices[i], name);
  sy_msg(msg, "disk full.");
  return nullptr;
}

// Returns 0 when the file was found, and 1, with no message, when it does not exist or the number
// is out of range, so a caller can probe numbers in turn.
int segfiles_register(char* msg, C_SEGMENT_FILES* s, int file_no) {
  if (file_no < 0 || file_no >= s->capacity) return 1;
  if (ensure_path_buffer(s, file_no) < 0) return sy_msg(msg, "insufficient working memory (C464).");
  if (!segfiles_find(s, s->paths[file_no], s->path_length + 1, file_no, nullptr)) {
    s->paths[file_no][0] = 0;
    return 1;
  }
  s->sizes[file_no] = file_size_of(s->paths[file_no]);
  // The count is the highest registered number plus one: registering file 4 when the count is 2
  // makes it 5.
  if (s->file_count < file_no + 1) s->file_count = file_no + 1;
  return 0;
}

int segfiles_ensure(char* msg, C_SEGMENT_FILES* s, int session, int file_no, int64_t bytes) {
  (void)session;
  if (file_no < 0 || file_no >= s->capacity) return sy_msg(msg, "too many segments created.");
  if (ensure_path_buffer(s, file_no) < 0)
    return sy_msg(msg, "cannot allocate %d byte (C410).", s->path_length + 1);
  char* path = s->paths[file_no];
  // An existing file is only measured; bytes matters solely for choosing the device of a new one.
  if (!segfiles_find(s, path, s->path_length + 1, file_no, nullptr)) {
    if (!segfiles_choose_path(msg, s, path, s->path_length + 1, bytes, file_no)) {
      path[0] = 0;
      return -1;
    }
    // oftab_create records the cell's address as the entry's owner, so the cell is filled under
    // the file's lock, before an acquire can look at it.
    s->locks[file_no].lock();
    int entry;
    int r = oftab_create(msg, s->oftab, path, &s->cells[file_no], &entry);
    if (r < 0) {
      s->locks[file_no].unlock();
      // An emptied path makes a later acquire report the file as not loaded instead of trying to
      // open it.
      path[0] = 0;
      return r;
    }
    s->cells[file_no] = (int16_t)entry;
    s->locks[file_no].unlock();
  }
  s->sizes[file_no] = file_size_of(path);
  if (s->file_count < file_no + 1) s->file_count = file_no + 1;
  return 0;
}

void segfiles_refresh_size(C_SEGMENT_FILES* s, int file_no) {
  if (file_no < 0 || file_no >= s->capacity || !s->paths[file_no]) return;
  int64_t n = file_size_of(s->paths[file_no]);
  s->sizes[file_no] = n < 0 ? 0 : n;
  // Only the last file can lower the count, and by one: if files 3 and 4 of 5 are both empty,
  // refresh 4 first, then 3.
  if (s->sizes[file_no] == 0 && file_no == s->file_count - 1) s->file_count = file_no;
}

int segfiles_alloc_paths(char* msg, C_SEGMENT_FILES* s, int count) {
  for (int i = 0; i < count && i < s->capacity; i++)
    if (ensure_path_buffer(s, i) < 0) return sy_msg(msg, "insufficient working memory (C4641).");
  return 0;
}

// An unreadable or overlong path is ignored without a report. The file count is not raised, so
// segfiles_acquire still refuses a number at or beyond it.
void segfiles_set_path(C_SEGMENT_FILES* s, int file_no, const char* path) {
  if (file_no < 0 || file_no >= s->capacity || access(path, R_OK) != 0) return;
  if ((int)strlen(path) > s->path_length || ensure_path_buffer(s, file_no) < 0) return;
  snprintf(s->paths[file_no], (size_t)s->path_length + 1, "%s", path);
  s->sizes[file_no] = file_size_of(path);
}

int64_t segfiles_free_space_mb(const C_SEGMENT_FILES* s) {
  return bop_device_free_space_mb(s->devices, s->device_count);
}
