#include "sys/sy-clock.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Empty reads that an exact read sleeps over before it calls the data
// stalled; with 100 ms each a writer gets about 2 seconds.
constexpr int kMaxEmptyReads = 20;
constexpr int kEmptyReadSleepMs = 100;

// Creating attempts before giving up when another process keeps creating
// and removing the same name in between.
constexpr int kCreateTries = 8;

// Creates a missing file with the exact mode, without touching the process
// umask (which other threads rely on while they create files): create
// exclusively, so that we know the file is ours, then set the mode.
int open_or_create(const char* path, int flags) {
  for (int attempt = 0; attempt < kCreateTries; ++attempt) {
    if ((flags & O_EXCL) == 0) {
      int fd = open(path, flags & ~O_CREAT);
      if (fd >= 0 || errno != ENOENT) return fd;
    }
    int fd = open(path, flags | O_EXCL, SY_FILE_CREATE_MODE);
    if (fd >= 0) {
      if (fchmod(fd, SY_FILE_CREATE_MODE) != 0) {
        int error = errno;
        close(fd);
        unlink(path);
        errno = error;
        return -1;
      }
      return fd;
    }
    if (errno != EEXIST || (flags & O_EXCL) != 0) return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

int sy_open_file(char* msg, const char* path, int flags, int* fd) {
  *fd = -1;
  // A program started later never inherits the file.
  flags |= O_CLOEXEC;
  int opened = (flags & O_CREAT) != 0 ? open_or_create(path, flags) : open(path, flags);
  if (opened < 0) {
    int error = errno;
    char short_name[SY_SHORT_NAME_SIZE];
    sy_shorten_name(short_name, sizeof short_name, path);
    if (flags & O_CREAT) return sy_msg(msg, "cannot create file '%s' (%d).", short_name, error);
    return sy_msg(msg, "cannot open file '%s' (%d).", short_name, error);
  }
  *fd = opened;
  return 0;
}

void sy_close_file(int fd) {
  if (fd != -1) close(fd);
}

int sy_seek_file(char* msg, int fd, int64_t offset) {
  if (lseek(fd, (off_t)offset, SEEK_SET) < 0) return sy_msg(msg, "seek(%lld) error at file %d.", (long long)offset, fd);
  return 0;
}

int sy_read_file(char* msg, int fd, void* buffer, int64_t n) {
  char* bytes = static_cast<char*>(buffer);
  int64_t done = 0;
  int empty_reads = 0;
  while (done < n) {
    ssize_t got = read(fd, bytes + done, (size_t)(n - done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return sy_msg(msg, "failed to read %lld byte (%lld,%lld,%d,%d) (C3728).", (long long)n, (long long)got,
                    (long long)done, fd, errno);
    }
    if (got == 0) {
      if (++empty_reads > kMaxEmptyReads)
        return sy_msg(msg, "reading data stalled (%lld,%lld,%d,%d).", (long long)n, (long long)done, fd, errno);
      sy_sleep_ms(kEmptyReadSleepMs);
      continue;
    }
    done += got;
  }
  return 0;
}

int sy_write_file(char* msg, int fd, const void* buffer, int64_t n) {
  const char* bytes = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < n) {
    ssize_t put = write(fd, bytes + done, (size_t)(n - done));
    if (put < 0 && errno == EINTR) continue;
    // A write that moves nothing would be repeated for ever.
    if (put <= 0) {
      int error = put == 0 ? ENOSPC : errno;
      return sy_msg(msg, "failed to write %lld byte (%lld,%lld,%d,%d) (C3723).", (long long)n, (long long)put,
                    (long long)done, fd, error);
    }
    done += put;
  }
  return 0;
}
