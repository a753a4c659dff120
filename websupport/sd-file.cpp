/*
 * Wraps POSIX file calls so that most failures leave a text in the caller's error buffer. Whole
 * reads and writes loop over partial transfers and interrupted calls until the count is met or the
 * transfer fails. The positioned calls seek first and then transfer, so they move the descriptor's
 * offset, and threads sharing a descriptor must take turns.
 */
#include "websupport/sd-file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "websupport/sd-msg.h"

// Existing content is lost; sd_open_file keeps it. O_CLOEXEC keeps the descriptor out of programs
// started with exec, and the umask may narrow 0644.
int sd_create_file(char* errbuf, int* fd, const char* path) {
  *fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (*fd < 0) return sd_msg(errbuf, "cannot create a file '%s'", path);
  return 0;
}

// Without O_CREAT a missing file is a failure, which the logger takes as its cue to create one.
int sd_open_file(char* errbuf, int* fd, const char* path) {
  *fd = open(path, O_RDWR | O_CLOEXEC);
  if (*fd < 0) return sd_msg(errbuf, "cannot open a file '%s' (C1684)", path);
  return 0;
}

// Accepts the negative descriptor a failed open leaves behind, so cleanup needs no test of its
// own.
int sd_close_file(char*, int fd) {
  if (fd > 0) close(fd);
  return 0;
}

int sd_remove_file(char*, const char* path) { return unlink(path); }

int sd_seek(char* errbuf, int fd, long long offset) {
  // lseek returns the new position, so success means getting back the very offset asked for. An
  // offset beyond the end of the file is not an error.
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset)) {
    return sd_msg(errbuf, "cannot seek a file %d to offset %lld", fd, offset);
  }
  return 0;
}

int sd_seek_start(char* errbuf, int fd) {
  if (lseek(fd, 0, SEEK_SET) != 0) return sd_msg(errbuf, "cannot seek a file %d to first", fd);
  return 0;
}

int sd_seek_end(char* errbuf, int fd) {
  // The end position is not known beforehand, so only a negative result counts as a failure.
  if (lseek(fd, 0, SEEK_END) < 0) return sd_msg(errbuf, "cannot seek a file %d to last", fd);
  return 0;
}

namespace {

// Reads until n bytes or the end; the count, -1 on an error.
int read_full(int fd, void* buffer, int n) {
  int done = 0;
  while (done < n) {
    ssize_t r = read(fd, static_cast<char*>(buffer) + done, static_cast<size_t>(n - done));
    // A signal arrived before any byte was read; nothing is lost by trying again.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += static_cast<int>(r);
  }
  return done;
}

}  // namespace

int sd_read_file(char* errbuf, int fd, void* buffer, int n) {
  // Both -1 and a short count differ from n, so a file that ends early fails as well; the bytes
  // read until then are already in buffer.
  if (read_full(fd, buffer, n) != n) return sd_msg(errbuf, "cannot read %d bytes from file %d", n, fd);
  return 0;
}

int sd_write_file(char* errbuf, int fd, const void* bytes, int n) {
  int done = 0;
  while (done < n) {
    ssize_t w = write(fd, static_cast<const char*>(bytes) + done, static_cast<size_t>(n - done));
    if (w < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, or a write without progress would loop forever. Bytes written
    // by earlier rounds stay in the file.
    if (w <= 0) return sd_msg(errbuf, "cannot write %d bytes to file %d", n, fd);
    done += static_cast<int>(w);
  }
  return 0;
}

int sd_read_at(char* errbuf, int fd, long long offset, void* buffer, int n) {
  if (sd_seek(errbuf, fd, offset) != 0) return -1;
  if (read_full(fd, buffer, n) != n) {
    return sd_msg(errbuf, "cannot read %d bytes from file %d at %lld (C4781)", n, fd, offset);
  }
  return 0;
}

int sd_write_at(char* errbuf, int fd, long long offset, const void* bytes, int n) {
  if (sd_seek(errbuf, fd, offset) != 0) return -1;
  return sd_write_file(errbuf, fd, bytes, n);
}

// Makes one successful read at most, so fewer than n bytes is normal and 0 means the end of the
// file.
int sd_read_some(char* errbuf, int fd, void* buffer, int n) {
  ssize_t r;
  while ((r = read(fd, buffer, static_cast<size_t>(n))) < 0 && errno == EINTR) {
  }
  if (r < 0) return sd_msg(errbuf, "cannot read %d bytes from file %d (C0024)", n, fd);
  return static_cast<int>(r);
}

int sd_file_size(char* errbuf, long long* size, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return sd_msg(errbuf, "cannot stat a file %d (C0025)", fd);
  *size = st.st_size;
  return 0;
}

int sd_path_size(char* errbuf, long long* size, const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return sd_msg(errbuf, "cannot stat a file '%s' (C0026)", path);
  *size = st.st_size;
  return 0;
}

int sd_access(char* errbuf, const char* path, int mode) {
  int r = access(path, mode);
  if (r != 0) sd_msg(errbuf, "cannot access '%s' in mode %d (C0127)", path, mode);
  return r;
}

// Tells only that the descriptor can be queried; the kind of file is not looked at.
int sd_check_file(char* errbuf, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return sd_msg(errbuf, "cannot stat a file %d (C0128)", fd);
  return 0;
}

// stat follows symbolic links, so a link to a directory answers 1. A failure is nonzero as well,
// so callers must compare with 1 instead of testing for truth.
int sd_is_directory(char* errbuf, const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return sd_msg(errbuf, "cannot stat a file '%s' (C1029)", path);
  return S_ISDIR(st.st_mode) ? 1 : 0;
}

int sd_is_regular_file(char* errbuf, const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return sd_msg(errbuf, "cannot stat a file '%s' (C1030)", path);
  return S_ISREG(st.st_mode) ? 1 : 0;
}

// A failure leaves no text, only mkdir's result and errno. The parent must exist, and 0700 admits
// the owner alone.
int sd_make_directory(char* errbuf, const char* path) {
  if (errbuf != nullptr) errbuf[0] = '\0';
  return mkdir(path, 0700);
}

// Not recursive: subdirectories are skipped, and rmdir then fails because the directory is not
// empty. By that time the plain files are gone.
int sd_remove_directory(char* errbuf, const char* path) {
  // The files are removed by their full names, so the process's working
  // directory (shared by all its threads) is never changed.
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) {
    sd_msg(errbuf, "cannot get current working directory (C16831)");
    return -1;
  }
  DIR* dir = opendir(path);
  if (dir == nullptr) {
    sd_msg(errbuf, "cannot change current working directory to '%s' (C16832)", path);
    return -1;
  }
  int r = 0;
  for (struct dirent* e; (e = readdir(dir)) != nullptr;) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    std::string name = std::string(path) + "/" + e->d_name;
    struct stat st;
    // lstat does not follow links, so a link to a directory is unlinked like a file and its target
    // stays untouched.
    if (lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;  // only files
    // One failure does not stop the loop; the remaining files are still removed, but rmdir is then
    // not tried.
    if (unlink(name.c_str()) != 0) r = -1;
  }
  closedir(dir);
  if (r != 0) {
    sd_msg(errbuf, "cannot remove files in '%s' (C16833)", path);
    return r;
  }
  r = rmdir(path);
  if (r != 0) sd_msg(errbuf, "cannot remove directory '%s' (C16835)", path);
  return r;
}
