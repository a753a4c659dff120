/*
 * Moves file contents in pieces of at most SY_FILE_PIECE bytes under a rate throttle, for copies,
 * whole-file loads and range reads. The copy is built on sy_read_file and sy_write_file, which
 * move a whole piece or fail. Load and range read loop over read_piece instead, because to them an
 * empty read means the end of the file, not a slow writer to wait for. Each call keeps its own
 * throttle and reports every moved piece to it.
 */
#include "sys/sy-file.h"
#include "sys/sy-msg.h"
#include "sys/sy-sock-throttle.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One read of up to n bytes, repeated on interruption; the read's result.
ssize_t read_piece(int fd, char* into, size_t n) {
  for (;;) {
    ssize_t got = read(fd, into, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Saves errno before anything else can change it, so call it straight after the failing read and
// before closing the descriptor.
int read_failed(char* msg, const char* path) {
  int error = errno;
  char short_name[SY_SHORT_NAME_SIZE];
  sy_shorten_name(short_name, sizeof short_name, path);
  return sy_msg(msg, "cannot read file '%s' (%d).", short_name, error);
}

}  // namespace

int sy_copy_file_head(char* msg, const char* source, int64_t n, const char* target, int bit_rate) {
  C_RATE_THROTTLE throttle;
  sy_throttle_init(&throttle, bit_rate, SY_THROTTLE_CHECK_BYTES);
  int in = -1, out = -1;
  if (sy_open_file(msg, source, O_RDONLY, &in) < 0) return -1;
  // O_TRUNC is left out on purpose: the target may be the source under another name, and only the
  // check below can tell.
  if (sy_open_file(msg, target, O_WRONLY | O_CREAT, &out) < 0) {
    sy_close_file(in);
    return -1;
  }
  // Taken once, before copying: with n = 0 this size is the amount copied, so bytes appended to
  // the source later are left out.
  int64_t size = sy_file_size_fd(in);
  int result = 0;
  struct stat in_stat, out_stat;
  // Device and inode together identify a file, so a hard or symbolic link to the source is caught
  // too, which comparing the paths would miss.
  if (fstat(in, &in_stat) == 0 && fstat(out, &out_stat) == 0 && in_stat.st_dev == out_stat.st_dev &&
      in_stat.st_ino == out_stat.st_ino) {
    // Cutting the target below would destroy the source.
    char short_name[SY_SHORT_NAME_SIZE];
    sy_shorten_name(short_name, sizeof short_name, source);
    result = sy_msg(msg, "cannot copy file '%s' onto itself.", short_name);
  } else if (ftruncate(out, 0) != 0) {
    // A longer old target must not keep its tail behind the copy.
    char short_name[SY_SHORT_NAME_SIZE];
    sy_shorten_name(short_name, sizeof short_name, target);
    result = sy_msg(msg, "cannot truncate file '%s' (%d).", short_name, errno);
  } else if (size < n) {
    char short_name[SY_SHORT_NAME_SIZE];
    sy_shorten_name(short_name, sizeof short_name, source);
    result = sy_msg(msg, "file '%s' too small to copy %lld byte.", short_name, (long long)n);
  } else {
    // With n = 0 and a source of 10000 bytes the loop moves pieces of 4096, 4096 and 1808 bytes.
    int64_t total = n == 0 ? size : n;
    char piece[SY_FILE_PIECE];
    for (int64_t done = 0; done < total && result == 0;) {
      int64_t part = total - done < SY_FILE_PIECE ? total - done : SY_FILE_PIECE;
      // If the source shrinks during the copy, sy_read_file runs into its limit of empty reads and
      // fails, so a short copy is not reported as done.
      result = sy_read_file(msg, in, piece, part);
      if (result == 0) result = sy_write_file(msg, out, piece, part);
      if (result == 0) {
        sy_throttle_account(&throttle, part);
        done += part;
      }
    }
  }
  sy_close_file(in);
  // Some file systems report a delayed write error only at close, so its result counts; an earlier
  // failure keeps its own message.
  if (close(out) != 0 && result == 0) {
    char short_name[SY_SHORT_NAME_SIZE];
    sy_shorten_name(short_name, sizeof short_name, target);
    result = sy_msg(msg, "cannot close file '%s' (%d).", short_name, errno);
  }
  return result;
}

int sy_copy_file(char* msg, const char* source, const char* target, int bit_rate) {
  return sy_copy_file_head(msg, source, 0, target, bit_rate);
}

// *length stays 0 unless the whole file was loaded, even if part of it already lies in buffer.
int sy_load_file(char* msg, const char* path, void* buffer, int64_t capacity, int64_t* length, int bit_rate) {
  *length = 0;
  C_RATE_THROTTLE throttle;
  sy_throttle_init(&throttle, bit_rate, SY_THROTTLE_CHECK_BYTES);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return sy_msg(msg, "cannot open file '%s'.", path);
  char* bytes = static_cast<char*>(buffer);
  int64_t total = 0;
  for (;;) {
    // The file may have grown since the caller sized the buffer: never read
    // past its capacity, but look one byte beyond to tell that it was cut.
    int64_t room = capacity - total;
    char probe;
    ssize_t got = room > 0 ? read_piece(fd, bytes + total, room < SY_FILE_PIECE ? (size_t)room : SY_FILE_PIECE)
                           : read_piece(fd, &probe, 1);
    if (got < 0) {
      int result = read_failed(msg, path);
      close(fd);
      return result;
    }
    if (got == 0) break;
    // With a capacity of 100, a file of 100 bytes fills the buffer and the probe then reads 0,
    // which ends the loop; a file of 101 bytes yields one probe byte and ends here.
    if (room <= 0) {
      close(fd);
      char short_name[SY_SHORT_NAME_SIZE];
      sy_shorten_name(short_name, sizeof short_name, path);
      return sy_msg(msg, "file '%s' is larger than %lld byte.", short_name, (long long)capacity);
    }
    total += got;
    sy_throttle_account(&throttle, got);
  }
  close(fd);
  *length = total;
  return 0;
}

int sy_read_file_range_fd(char* msg, int fd, int64_t offset, int64_t n, const char* path, char* buffer,
                          int bit_rate) {
  C_RATE_THROTTLE throttle;
  sy_throttle_init(&throttle, bit_rate, SY_THROTTLE_CHECK_BYTES);
  char short_name[SY_SHORT_NAME_SIZE];
  sy_shorten_name(short_name, sizeof short_name, path);
  // Makes buffer a valid empty string even when the seek fails.
  buffer[0] = '\0';
  if (offset < 0 || lseek(fd, (off_t)offset, SEEK_SET) < 0)
    return sy_msg(msg, "lseek error (offset=%lld) for file '%s'.", (long long)offset, short_name);
  int64_t done = 0;
  while (done < n) {
    int64_t want = n - done < SY_FILE_PIECE ? n - done : SY_FILE_PIECE;
    ssize_t got = read_piece(fd, buffer + done, (size_t)want);
    if (got < 0) {
      buffer[done] = '\0';
      return read_failed(msg, path);
    }
    if (got == 0) break;
    done += got;
    sy_throttle_account(&throttle, got);
  }
  buffer[done] = '\0';
  // Seeking past the end succeeds, so a bad range shows only here: offset 90 and n = 20 in a file
  // of 100 bytes give done = 10, a NUL at buffer[10] and this message.
  if (done < n)
    return sy_msg(msg, "incorrect offset, length (%lld, %lld) for file '%s'.", (long long)offset, (long long)n,
                  short_name);
  return 0;
}

int sy_read_file_range(char* msg, const char* path, int64_t offset, int64_t n, char* buffer, int bit_rate) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return sy_msg(msg, "cannot open file '%s'.", path);
  int result = sy_read_file_range_fd(msg, fd, offset, n, path, buffer, bit_rate);
  close(fd);
  return result;
}
