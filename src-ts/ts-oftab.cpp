// The open-file table: descriptors in least-recently-used order.
#include "src-ts/ts-oftab.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "src-ts/ts-bop.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp-log.h"
#include "sys/sy-clock.h"
#include "sys/sy-file-seam.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

void list_unlink(C_OPEN_FILE_TABLE* t, int i) {
  T_OPEN_FILE* e = &t->entries[i];
  if (e->prev >= 0) t->entries[e->prev].next = e->next; else t->head = e->next;
  if (e->next >= 0) t->entries[e->next].prev = e->prev; else t->tail = e->prev;
  e->prev = e->next = -1;
}
void list_push_head(C_OPEN_FILE_TABLE* t, int i) {
  T_OPEN_FILE* e = &t->entries[i];
  e->prev = -1;
  e->next = t->head;
  if (t->head >= 0) t->entries[t->head].prev = i;
  t->head = i;
  if (t->tail < 0) t->tail = i;
}
void move_to_head(C_OPEN_FILE_TABLE* t, int i) {
  if (t->head == i) return;
  list_unlink(t, i);
  list_push_head(t, i);
}

const char* base_name(const char* path) { return sy_path_base_name(path); }

}  // namespace

// The kernel configuration's read-only mode.
int oftab_read_only(void) { return conf_read_only_mode(); }
void oftab_set_read_only(int on) { conf_set_read_only_mode(on); }

int oftab_init(char* msg, C_OPEN_FILE_TABLE* t, int count) {
  wsp_spin_init(&t->lock);
  t->count = 0;
  t->entries = nullptr;
  t->head = t->tail = -1;
  struct rlimit rl;
  if (count < 1 || getrlimit(RLIMIT_NOFILE, &rl) != 0 ||
      (rl.rlim_max != RLIM_INFINITY && (rlim_t)count + 128 > rl.rlim_max))
    return sy_msg(msg, "'max_no_of_open_files' too large.");
  if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < (rlim_t)count + 128) {
    rl.rlim_cur = (rlim_t)count + 128;
    if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return sy_msg(msg, "'max_no_of_open_files' too large.");
  }
  t->entries = new (std::nothrow) T_OPEN_FILE[count];
  if (!t->entries) return sy_msg(msg, "insufficient working memory (C4640).");
  t->count = count;
  for (int i = 0; i < count; i++) {
    T_OPEN_FILE* e = &t->entries[i];
    e->fd = -1;
    oftab_map_init(&e->map);
    e->position = -1;
    e->owner = nullptr;
    e->prev = e->next = -1;
    list_push_head(t, i);
  }
  return 0;
}

int oftab_finalize(C_OPEN_FILE_TABLE* t) {
  if (t->entries) {
    oftab_close_all(t);
    delete[] t->entries;
  }
  t->entries = nullptr;
  t->count = 0;
  t->head = t->tail = -1;
  return 0;
}

int oftab_take_slot(C_OPEN_FILE_TABLE* t) {
  for (;;) {
    wsp_spin_lock(&t->lock);
    int i = t->tail;
    if (t->entries[i].lock.try_lock()) {
      move_to_head(t, i);
      wsp_spin_unlock(&t->lock);
      return i;
    }
    // Only the tail is considered: its user finishes soon, and another
    // choice would break the use order the eviction rule relies on.
    wsp_spin_unlock(&t->lock);
    sy_sleep_ms(1);
  }
}

// Closes whatever file the entry (locked by the caller) still holds and
// disowns it, so that its former owner reopens by path.
static void drop_old_file(C_OPEN_FILE_TABLE* t, int i) {
  T_OPEN_FILE* e = &t->entries[i];
  wsp_spin_lock(&t->lock);
  e->owner = nullptr;
  wsp_spin_unlock(&t->lock);
  oftab_map_drop(&e->map);
  if (e->fd >= 0) close(e->fd);
  e->fd = -1;
  e->position = -1;
}

int oftab_open(char* msg, C_OPEN_FILE_TABLE* t, const char* path, int16_t* cell, int* out) {
  int ro = oftab_read_only();
  int fd = open(path, (ro ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) return sy_msg(msg, "cannot open file '%s' for reading%s.", base_name(path), ro ? "" : "/writing");
  int i = oftab_take_slot(t);
  drop_old_file(t, i);
  T_OPEN_FILE* e = &t->entries[i];
  e->fd = fd;
  oftab_map_attach(&e->map, fd);
  e->position = -1;
  wsp_spin_lock(&t->lock);
  e->owner = cell;
  wsp_spin_unlock(&t->lock);
  *out = i;
  return 0;
}

int oftab_create(char* msg, C_OPEN_FILE_TABLE* t, const char* path, int16_t* cell, int* out) {
  int i = oftab_take_slot(t);
  drop_old_file(t, i);
  T_OPEN_FILE* e = &t->entries[i];
  int fd;
  int r = bop_open_file(msg, path, O_CREAT | O_RDWR, &fd);
  if (r < 0) {
    e->lock.unlock();
    return r;
  }
  // The pages a commit forces into a new segment are only as durable as
  // the segment's name in its folder.
  if (sy_seam_sync_folder_of(path) != 0) {
    int err = errno;
    close(fd);
    e->lock.unlock();
    return sy_msg(msg, "cannot create file '%s' (%d).", base_name(path), err);
  }
  e->fd = fd;
  oftab_map_attach(&e->map, fd);
  e->position = -1;
  wsp_spin_lock(&t->lock);
  e->owner = cell;
  wsp_spin_unlock(&t->lock);
  e->lock.unlock();
  *out = i;
  return 0;
}

int oftab_reacquire(C_OPEN_FILE_TABLE* t, int entry, int16_t* cell) {
  if (entry < 0 || entry >= t->count) return -1;
  T_OPEN_FILE* e = &t->entries[entry];
  for (;;) {
    wsp_spin_lock(&t->lock);
    if (e->owner != cell) {
      wsp_spin_unlock(&t->lock);
      return -1;
    }
    if (e->lock.try_lock()) {
      move_to_head(t, entry);
      wsp_spin_unlock(&t->lock);
      return entry;
    }
    // Someone is taking the entry over or using it: wait for it outside the
    // table lock, then look again whether it is still ours.
    wsp_spin_unlock(&t->lock);
    e->lock.lock();
    e->lock.unlock();
  }
}

void oftab_forget(C_OPEN_FILE_TABLE* t, int entry, int16_t* cell) {
  if (entry < 0 || entry >= t->count) return;
  wsp_spin_lock(&t->lock);
  if (t->entries[entry].owner == cell) t->entries[entry].owner = nullptr;
  wsp_spin_unlock(&t->lock);
}

void oftab_release(C_OPEN_FILE_TABLE* t, int entry, int16_t* cell) {
  if (entry < 0 || entry >= t->count) return;
  wsp_spin_lock(&t->lock);
  bool mine = t->entries[entry].owner == cell;
  wsp_spin_unlock(&t->lock);
  // The holder of the entry lock is the only one who can change the owner
  // away from the cell (by closing), so the check above stays true.
  if (mine) t->entries[entry].lock.unlock();
}

void oftab_close_all(C_OPEN_FILE_TABLE* t) {
  for (int i = 0; i < t->count; i++) {
    T_OPEN_FILE* e = &t->entries[i];
    e->lock.lock();
    oftab_map_drop(&e->map);
    if (e->fd >= 0) close(e->fd);
    e->fd = -1;
    e->position = -1;
    wsp_spin_lock(&t->lock);
    e->owner = nullptr;
    wsp_spin_unlock(&t->lock);
    e->lock.unlock();
  }
}

int oftab_read(char* msg, C_OPEN_FILE_TABLE* t, int entry, int64_t pos, void* buf, int size) {
  T_OPEN_FILE* e = &t->entries[entry];
  if (pos < 0) {
    e->position = -1;
    return sy_msg(msg, "invalid file position %ld (volume corrupted or incompatible) (C3721).", (long)pos);
  }
  // A page inside the mapping costs no system call at all.
  if (oftab_map_read(&e->map, e->fd, pos, buf, size) == 1) {
    e->position = pos + size;
    return 0;
  }
  // One positioned read for a whole page, the common case: a random read
  // costs one system call, not a seek and a read. Anything less (an end of
  // file, an interruption, a failure) goes the careful way from there.
  int r = 0;
  ssize_t got = pread(e->fd, buf, (size_t)size, (off_t)pos);
  if (got != (ssize_t)size) {
    if (got < 0) got = 0;
    if (lseek(e->fd, (off_t)(pos + got), SEEK_SET) != (off_t)(pos + got)) {
      e->position = -1;
      return sy_msg(msg, "invalid file position %ld (volume corrupted or incompatible) (C3721).", (long)pos);
    }
    r = bop_read_exact(msg, e->fd, (char*)buf + got, size - (int)got);
  }
  if (r < 0) {
    pg_log_error_text(msg);
    sy_msg(msg, "cannot read %d bytes from kernel file %d (%d,%ld) (C3728).", size, entry, e->fd, (long)pos);
    e->position = -1;
    return r;
  }
  e->position = pos + size;
  return 0;
}

int oftab_read_scattered(C_OPEN_FILE_TABLE* t, int entry, int64_t pos, void* const* bufs, int count, int size) {
  enum { kMostBuffers = 64 };
  if (pos < 0 || count < 1 || count > kMostBuffers || size < 1) return -1;
  struct iovec parts[kMostBuffers];
  for (int i = 0; i < count; i++) parts[i] = {bufs[i], (size_t)size};
  const ssize_t got = preadv(t->entries[entry].fd, parts, count, (off_t)pos);
  return got == (ssize_t)count * size ? 0 : -1;
}

int oftab_write(char* msg, C_OPEN_FILE_TABLE* t, int entry, int64_t pos, const void* buf, int size) {
  if (oftab_read_only()) return sy_msg(msg, "access denied (read-only mode).");
  T_OPEN_FILE* e = &t->entries[entry];
  if (pos < 0) return sy_msg(msg, "invalid file position %ld (volume corrupted or incompatible) (C3724).", (long)pos);
  // Positioned writes through the file seam: the descriptor's offset, which
  // e->position follows for reads, stays where it was.
  int done = 0;
  while (done < size) {
    ssize_t w = sy_seam_pwrite(e->fd, (const char*)buf + done, (size_t)(size - done), pos + done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write that moves nothing would be repeated for ever.
      int err = w == 0 ? ENOSPC : errno;
      log_error_text("%s", sy_last_error_text());
      sy_msg(msg, "failed to write %d bytes at %ld (%d,%d,%d,%d) (C3723).", size, (long)(pos + done), (int)w, done,
             e->fd, err);
      pg_log_error_text(msg);
      return sy_msg(msg, "cannot write %d bytes to kernel file %d (%d,%ld) (C3727).", size, entry, e->fd, (long)pos);
    }
    done += (int)w;
  }
  return 0;
}

int oftab_flush(char* msg, C_OPEN_FILE_TABLE* t, int entry) {
  if (sy_seam_fdatasync(t->entries[entry].fd) != 0) return sy_msg(msg, "disk flush error.");
  return 0;
}

void oftab_start_writeback(C_OPEN_FILE_TABLE* t, int entry, int64_t pos, int64_t size) {
  sync_file_range(t->entries[entry].fd, (off_t)pos, (off_t)size, SYNC_FILE_RANGE_WRITE);
}
