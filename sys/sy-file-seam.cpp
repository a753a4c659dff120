// The write and sync seam of the engine's stored files.
#include "sys/sy-file-seam.h"

const T_FILE_SEAM* g_sy_file_seam = nullptr;

void sy_seam_install(const T_FILE_SEAM* seam) { g_sy_file_seam = seam; }

ssize_t sy_seam_pwritev(int fd, const struct iovec* iov, int count, int64_t offset) {
  if (__builtin_expect(g_sy_file_seam != nullptr, 0)) {
    int64_t size = 0;
    for (int i = 0; i < count; i++) size += (int64_t)iov[i].iov_len;
    g_sy_file_seam->before_write(g_sy_file_seam->ctx, fd, offset, size);
  }
  return pwritev(fd, iov, count, (off_t)offset);
}
