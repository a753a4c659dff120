/*
 * Opens, reads, writes and truncates files and makes temporary ones through direct system calls,
 * with each failure put as one line into the caller's msg. Opening for writing, writing,
 * truncating and creating a temporary file are refused in read-only mode before the file is
 * touched. A descriptor handed out belongs to the caller, who passes it to the read and write
 * loops and closes it. The only state kept here is the counter behind temporary names, guarded by
 * a spin lock.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src-ts/ts-bop.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-log.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "sys/sy-file.h"
#include "sys/sy-sync.h"

namespace {

constexpr int kMaxEmptyReads = 50;

bool asks_for_writing(int flags) {
  // The access mode is a field, not a set of flags: O_RDONLY is 0, so it has to be masked out and
  // compared.
  int mode = flags & O_ACCMODE;
  return mode == O_WRONLY || mode == O_RDWR;
}

const char* temp_dir() {
  // Loaded once, so that the test and the result use the same pointer even when another thread
  // stores a new one in between.
  const char* t = __atomic_load_n(&ts_conf()->temp, __ATOMIC_RELAXED);
  return (t && t[0]) ? t : ".";
}

T_SPIN_LOCK g_temp_lock = 0;
int g_temp_counter = 0;

}  // namespace

int bop_open_file(char* msg, const char* path, int flags, int* fd) {
  if (asks_for_writing(flags) && conf_read_only_mode()) return sy_msg(msg, "access denied (read-only mode).");
  // No program the kernel starts may inherit its files (the undo and redo
  // logs are open for writing).
  flags |= O_CLOEXEC;
  int f;
  bool created = false;
  if ((flags & O_CREAT) && !(flags & O_EXCL)) {
    // Learn whether this call makes the file, so that only a new file gets
    // its mode set; the process's umask is shared by every thread and is
    // left alone.
    f = open(path, flags | O_EXCL, 0660);
    // EEXIST means the file was there before. It is reopened without O_CREAT, so a file that
    // vanishes in between gives an error instead of being made here unnoticed.
    if (f >= 0)
      created = true;
    else if (errno == EEXIST)
      f = open(path, flags & ~O_CREAT);
  } else {
    f = open(path, flags, 0660);
    created = f >= 0 && (flags & O_CREAT);
  }
  if (f < 0) {
    // Kept first, because the logging below may change errno.
    int err = errno;
    log_error_text("%s", sy_last_error_text());
    char shown[64];
    sy_shorten_name(shown, sizeof shown, path);
    if (flags & O_CREAT) return sy_msg(msg, "cannot create file '%s' (%d).", shown, err);
    return sy_msg(msg, "cannot open file '%s' (%d).", shown, err);
  }
  // The umask has already cut the mode given to open: with 022, 0660 became 0640, and this
  // restores the group's write bit.
  if (created) fchmod(f, 0660);
  *fd = f;
  return 0;
}

int bop_read_exact(char* msg, int fd, void* buffer, int size) {
  int got = 0;
  int empty = 0;
  while (got < size) {
    // A read may bring less than asked: with size 100 and 60 bytes got, the next round asks for 40
    // at offset 60.
    ssize_t r = read(fd, (char*)buffer + got, (size_t)(size - got));
    if (r < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      write_file_log_line_tagged(LOG_ERROR, "%s\n", sy_last_error_text());
      // The position reported lies after the bytes already got; a pipe cannot seek and shows -1.
      long pos = (long)lseek(fd, 0, SEEK_CUR);
      return sy_msg(msg, "failed to read %d bytes at %ld (%d,%d,%d,%d) (C3722).", size, pos, (int)r, got, fd, err);
    }
    if (r == 0) {
      // At the end of a regular file no wait brings more bytes; only an empty
      // read elsewhere (a pipe, a file system that lags) is waited over.
      int64_t at = 0, length = 0;
      if (sy_fd_at_end(fd, &at, &length))
        return sy_msg(msg, "end of file at %lld (%d of %d bytes read, file of %lld bytes, %d).", (long long)at, got,
                      size, (long long)length, fd);
      // The count covers the whole call and is not reset when bytes arrive, so the waits add up to
      // about half a second.
      if (++empty > kMaxEmptyReads)
        return sy_msg(msg, "reading data stalled (%d,%d,%d,%s).", size, got, fd, sy_last_error_text());
      sy_sleep_ms(10);
      continue;
    }
    got += (int)r;
  }
  return 0;
}

int bop_write_all(char* msg, int fd, const void* buffer, int size) {
  if (conf_read_only_mode()) return sy_msg(msg, "access denied (read-only mode).");
  int done = 0;
  while (done < size) {
    ssize_t w = write(fd, (const char*)buffer + done, (size_t)(size - done));
    if (w < 0) {
      // A signal came before any byte was written, so the same range is tried again.
      if (errno == EINTR) continue;
      int err = errno;
      log_error_text("%s", sy_last_error_text());
      long pos = (long)lseek(fd, 0, SEEK_CUR);
      return sy_msg(msg, "failed to write %d bytes at %ld (%d,%d,%d,%d) (C3723).", size, pos, (int)w, done, fd, err);
    }
    done += (int)w;
  }
  return 0;
}

int bop_truncate_file(char* msg, const char* path, int64_t size) {
  if (conf_read_only_mode()) return sy_msg(msg, "access denied (read-only mode).");
  char shown[64];
  sy_shorten_name(shown, sizeof shown, path);
  int f = open(path, O_WRONLY | O_CLOEXEC);
  if (f < 0) return sy_msg(msg, "cannot truncate file '%s'.", shown);
  int rc = 0;
  // The text is made before close, which could replace the errno of ftruncate. A size beyond the
  // present end extends the file with zero bytes.
  if (ftruncate(f, (off_t)size) != 0) rc = sy_msg(msg, "cannot truncate file '%s' (%s).", shown, sy_last_error_text());
  close(f);
  return rc;
}

void bop_temp_file_path(char* path, size_t size) {
  // Step and copy happen under one lock, so two threads cannot take the same number from one step.
  sy_spin_lock_lock(&g_temp_lock);
  if (++g_temp_counter > 99999) g_temp_counter = 0;
  int n = g_temp_counter;
  sy_spin_lock_unlock(&g_temp_lock);
  snprintf(path, size, "%s/vrx%05d.tmp", temp_dir(), n);
}

int bop_create_temp_file(char* msg, char* path, size_t size, int* fd) {
  if (conf_read_only_mode()) return sy_msg(msg, "access denied (read-only mode).");
  int n = snprintf(path, size, "%s/vrxXXXXXX", temp_dir());
  // A cut path would lose the X's that mkostemp needs; n leaves out the final NUL, so n == size is
  // already too long.
  if (n < 0 || (size_t)n >= size) return sy_msg(msg, "temporary folder name too long.");
  // The X's are replaced in path itself, which is how the caller learns the name it must later
  // unlink.
  int f = mkostemp(path, O_CLOEXEC);
  if (f < 0) {
    char shown[64];
    sy_shorten_name(shown, sizeof shown, path);
    return sy_msg(msg, "cannot create file '%s' (%d).", shown, errno);
  }
  *fd = f;
  return 0;
}

void ts_sys_get_temp_file_path(char* path) {
  // The caller's buffer must hold at least SY_MSG_SIZE bytes, since no size is passed in.
  if (path) bop_temp_file_path(path, SY_MSG_SIZE);
}
