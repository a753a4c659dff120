/*
 * Answers questions about files and file systems from their metadata, without reading contents.
 * The plain size calls turn a failure into 0, so their callers cannot tell an empty file from one
 * that cannot be asked. The calls that take msg share access_failed for their text and set their
 * outputs only on success.
 */
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int64_t kMiB = 1048576;

int access_failed(char* msg, const char* path) {
  char short_name[SY_SHORT_NAME_SIZE];
  sy_shorten_name(short_name, sizeof short_name, path);
  return sy_msg(msg, "cannot access file '%s'.", short_name);
}

}  // namespace

int64_t sy_stream_size(FILE* stream) {
  if (stream == nullptr) return 0;
  int fd = fileno(stream);
  if (fd < 0) return 0;
  // Bytes still buffered in the stream belong to the file too.
  fflush(stream);
  return sy_file_size_fd(fd);
}

int64_t sy_file_size_fd(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  return (int64_t)st.st_size;
}

int sy_fd_at_end(int fd, int64_t* position, int64_t* size) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  // Moving by 0 from the current position only reports it. *position and *size are set just when
  // the answer is 1.
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0 || at < st.st_size) return 0;
  *position = (int64_t)at;
  *size = (int64_t)st.st_size;
  return 1;
}

int64_t sy_file_size(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return 0;
  return (int64_t)st.st_size;
}

int sy_file_size_checked(char* msg, const char* path, int64_t* size) {
  struct stat st;
  if (stat(path, &st) != 0) return access_failed(msg, path);
  *size = (int64_t)st.st_size;
  return 0;
}

int sy_file_size_time(char* msg, const char* path, int64_t* size, int* year, int* month, int* day, int* hour,
                      int* minute, int* second) {
  struct stat st;
  struct tm local;
  // localtime_r fills a struct of this call, so concurrent callers do not overwrite each other's
  // result as they could with localtime.
  if (stat(path, &st) != 0 || localtime_r(&st.st_mtime, &local) == nullptr) return access_failed(msg, path);
  *size = (int64_t)st.st_size;
  *year = local.tm_year + 1900;
  *month = local.tm_mon + 1;
  *day = local.tm_mday;
  *hour = local.tm_hour;
  *minute = local.tm_min;
  *second = local.tm_sec;
  return 0;
}

// statvfs counts blocks in units of f_frsize, and f_bavail leaves out blocks reserved for
// privileged users. The division rounds down, so less than 1 MiB shows as 0.
int sy_disk_space_mb(const char* directory, int64_t* total_mb, int64_t* free_mb, int64_t* unit) {
  struct statvfs vfs;
  if (statvfs(directory, &vfs) != 0) return -1;
  *total_mb = (int64_t)((unsigned long long)vfs.f_blocks * vfs.f_frsize / kMiB);
  *free_mb = (int64_t)((unsigned long long)vfs.f_bavail * vfs.f_frsize / kMiB);
  *unit = kMiB;
  return 0;
}

int sy_disk_has_room(const char* directory, int64_t bytes) {
  struct statvfs vfs;
  if (statvfs(directory, &vfs) != 0) return 0;
  unsigned long long free_kib = (unsigned long long)vfs.f_bavail * vfs.f_frsize / 1024;
  // For 1000000 bytes this is 976 * 2 = 1952 KiB, so 1953 KiB must be free. Fewer than 1024 bytes
  // round to a need of 0, for which 1 KiB free is enough.
  unsigned long long need_kib = bytes > 0 ? (unsigned long long)(bytes / 1024) * 2 : 0;
  return free_kib > need_kib ? 1 : 0;
}

int sy_file_is_executable(const char*) { return 1; }
