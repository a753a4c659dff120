// The write and sync seam of the engine's stored files.
#include "sys/sy-file-seam.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>

const T_FILE_SEAM* g_sy_file_seam = nullptr;
uint64_t g_sy_force_count = 0;
uint64_t g_sy_forces_by_cause[SY_FORCE_CAUSES] = {0, 0, 0};
// One value per thread, so a SyForceCause in one thread does not relabel the forces of another.
thread_local int g_sy_force_cause = SY_FORCE_OTHER;

void sy_seam_install(const T_FILE_SEAM* seam) { g_sy_file_seam = seam; }

ssize_t sy_seam_pwritev(int fd, const struct iovec* iov, int count, int64_t offset) {
  if (__builtin_expect(g_sy_file_seam != nullptr, 0)) {
    // The observer hears of the whole vector as one write, so the piece lengths are summed;
    // without an observer this cost is not paid.
    int64_t size = 0;
    for (int i = 0; i < count; i++) size += (int64_t)iov[i].iov_len;
    g_sy_file_seam->before_write(g_sy_file_seam->ctx, fd, offset, size);
  }
  return pwritev(fd, iov, count, (off_t)offset);
}

int sy_seam_sync_folder_of(const char* path) {
  char dir[PATH_MAX];
  const char* slash = strrchr(path, '/');
  size_t n = slash ? (size_t)(slash - path) : 0;
  // Equality is refused too, because dir must also hold the closing NUL.
  if (n >= sizeof dir) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // "log.1" gives ".", "/log.1" gives "/" and "/data/log.1" gives "/data".
  if (!slash) {
    dir[0] = '.';
    n = 1;
  } else if (n == 0) {
    dir[0] = '/';
    n = 1;
  } else {
    memcpy(dir, path, n);
  }
  dir[n] = 0;
  if (__builtin_expect(g_sy_file_seam != nullptr, 0) && g_sy_file_seam->before_folder_sync)
    g_sy_file_seam->before_folder_sync(g_sy_file_seam->ctx, dir);
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  sy_seam_count_force();
  int r = fsync(fd);
  // Saved before close, which may overwrite it; the EINVAL test and the caller both need the value
  // from fsync.
  int err = errno;
  close(fd);
  if (r != 0 && err == EINVAL) r = 0;
  errno = err;
  return r == 0 ? 0 : -1;
}
