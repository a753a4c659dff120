// File input and output helpers of the engine files.
//
// Thin, failure-reporting wrappers over the descriptor file calls, used for
// segment, log and configuration files, plus file sizes and times, free disk
// space and the shortening of names inside messages. Reads and writes are
// exact: an operation moves all requested bytes or fails with a message.
// Bulk transfers (copy, load, range read) run under a rate throttle checked
// every SY_THROTTLE_CHECK_BYTES, so that volume copies can be slowed down; a
// bit rate of 0 means no throttle. Descriptors are plain file descriptors, -1
// none; open flags are the O_* flags of open(2). Every descriptor that an
// operation opens is closed before it returns.
#ifndef SYS_SY_FILE_H
#define SYS_SY_FILE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// The buffer size that file names inside messages are shortened to.
#define SY_SHORT_NAME_SIZE 64

// The mode of files that sy_open_file creates, whatever the process umask.
#define SY_FILE_CREATE_MODE 0660

// The piece size of copies, loads and range reads.
#define SY_FILE_PIECE 4096

// Opens path with the O_* flags into *fd. With O_CREAT a file that did not
// exist is created with mode SY_FILE_CREATE_MODE (an existing file keeps its
// mode). "cannot create file '%s' (%d)." (O_CREAT) or "cannot open file '%s'
// (%d)." with the shortened path and errno, -1.
int sy_open_file(char* msg, const char* path, int flags, int* fd);

// Closes fd unless it is -1.
void sy_close_file(int fd);

// Moves fd to an absolute offset. "seek(%d) error at file %d.", -1.
int sy_seek_file(char* msg, int fd, int64_t offset);

// Reads exactly n bytes. A read that fails gives "failed to read %d byte
// (%d,%d,%d,%d) (C3728)." (n, the read's result, bytes so far, fd, errno).
// A read that finds nothing sleeps 100 ms and tries again; the 21st such
// empty read of the call gives "reading data stalled (%d,%d,%d,%d)." (n,
// bytes so far, fd, errno). So a file that another process is still
// writing is waited for about 2 seconds. -1 on failure.
int sy_read_file(char* msg, int fd, void* buffer, int64_t n);

// Writes exactly n bytes. "failed to write %d byte (%d,%d,%d,%d) (C3723)."
// (n, the write's result, bytes so far, fd, errno), -1.
int sy_write_file(char* msg, int fd, const void* buffer, int64_t n);

// Copies the first n bytes of source (all of it when n is 0) into target,
// which is created when missing and cut to the copied length. "file '%s' too
// small to copy %d byte." when source is shorter than n, or the message of
// the failing open, read or write; -1.
int sy_copy_file_head(char* msg, const char* source, int64_t n, const char* target, int bit_rate);

// sy_copy_file_head of the whole file.
int sy_copy_file(char* msg, const char* source, const char* target, int bit_rate);

// Reads the whole file into buffer (capacity bytes) and sets *length.
// "cannot open file '%s'.", "cannot read file '%s' (%d).", or "file '%s' is
// larger than %d byte." when it does not fit (nothing beyond capacity is
// written); -1.
int sy_load_file(char* msg, const char* path, void* buffer, int64_t capacity, int64_t* length, int bit_rate);

// Reads n bytes from offset of an open file into buffer (n + 1 bytes) and
// ends them with a NUL; path is for messages. "lseek error (offset=%d) for
// file '%s'.", "cannot read file '%s' (%d).", or "incorrect offset, length
// (%d, %d) for file '%s'." when the file ends first (the bytes got and a NUL
// are left in buffer); -1.
int sy_read_file_range_fd(char* msg, int fd, int64_t offset, int64_t n, const char* path, char* buffer, int bit_rate);

// sy_read_file_range_fd on path opened read-only ("cannot open file '%s'.").
int sy_read_file_range(char* msg, const char* path, int64_t offset, int64_t n, char* buffer, int bit_rate);

// Sizes in bytes; 0 when they cannot be asked.
int64_t sy_stream_size(FILE* stream);
int64_t sy_file_size_fd(int fd);
int64_t sy_file_size(const char* path);

// 1 when fd is a regular file whose current position is at or past its end
// (its position and size in *position and *size): an empty read there is the
// end of the file, which waiting cannot change. 0 for anything else, such as
// a pipe whose writer has not written yet.
int sy_fd_at_end(int fd, int64_t* position, int64_t* size);

// The size of path in *size. "cannot access file '%s'." (shortened), -1.
int sy_file_size_checked(char* msg, const char* path, int64_t* size);

// Size and local time of the last change of path (year in full, month 1-12,
// day 1-31). "cannot access file '%s'." (shortened), -1.
int sy_file_size_time(char* msg, const char* path, int64_t* size, int* year, int* month, int* day, int* hour,
                      int* minute, int* second);

// Total and caller-usable space of the file system that holds directory, in
// whole MiB; *unit is always 1048576. 0, or -1 when it cannot be asked (no
// message).
int sy_disk_space_mb(const char* directory, int64_t* total_mb, int64_t* free_mb, int64_t* unit);

// 1 when the caller-usable space of directory's file system, in KiB, is more
// than twice the byte count in KiB; else 0, also when it cannot be asked.
int sy_disk_has_room(const char* directory, int64_t bytes);

// Always 1: callers only ask before they load modules and helpers that set-up
// placed.
int sy_file_is_executable(const char* path);

// The part behind the last '/', the whole path when it has none; points into
// path.
const char* sy_path_base_name(const char* path);

// Appends '/' unless path already ends with one; 0, or -1 when the buffer of
// size bytes has no room (path unchanged).
int sy_path_add_separator(char* path, size_t size);

// 1 when text ends with suffix (a suffix longer than the text never
// matches), else 0.
int sy_name_ends_with(const char* text, const char* suffix);

// Writes into buffer (n bytes) a copy of name that fits: whole when it is
// shorter than n characters, else its head and tail around "..." ("abc...xyz",
// 30 + 3 + 30 characters for n = 64). n = 0 leaves buffer untouched.
// Returns buffer.
char* sy_shorten_name(char* buffer, size_t n, const char* name);

// Joins count names with "." into buffer (n bytes), each shortened to the
// room left. Returns buffer.
char* sy_join_names(char* buffer, size_t n, const char* const* names, int count);

// Prints a command name's parts to standard output: "shname\t= '%s'\n",
// "\tdrv\t= %c\n" (always '/', the one root), "\tpath\t= %s\n" (its folder,
// the current one for a relative name, ending in '/') and "\tcmd\t= %s\n".
void sy_print_path_parts(const char* command);

#endif
