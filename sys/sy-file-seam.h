// The write and sync seam of the engine's stored files.
//
// Every write of a segment file (the open-file table) and of a log file
// (undo and redo sets) goes through sy_seam_pwrite / sy_seam_pwritev, and
// every force of one through sy_seam_fdatasync; the folder of a file that
// was just made is forced through sy_seam_sync_folder_of, since forcing
// the file itself does not make its name durable. Without an observer they
// are the plain system calls behind one test of a pointer. A fault test
// installs an observer (see sy-lost-writes.h) that hears of each write
// before it reaches the file and of each force before it is asked for, so
// that it can later undo what the system would have lost in a power cut.
//
// Invariants: the observer is told before the data moves, so a process
// killed in between leaves a note of a write that may or may not have
// happened, never a write without a note; it is told of a force before the
// force, so a note of a force may stand for one that did not finish, which
// only ever keeps data (never drops data that was forced). Installing or
// removing an observer is not thread-safe: do it while no file is written.
#ifndef SYS_SY_FILE_SEAM_H
#define SYS_SY_FILE_SEAM_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

struct T_FILE_SEAM {
  // size bytes are about to be written at offset of fd.
  void (*before_write)(void* ctx, int fd, int64_t offset, int64_t size);
  // fd's data is about to be forced to stable storage.
  void (*before_sync)(void* ctx, int fd);
  void* ctx;
  // The folder at dir (a file's name in it) is about to be forced. May be
  // null: observers that keep no folder entries leave it out.
  void (*before_folder_sync)(void* ctx, const char* dir);
};

// The observer, or null (the default).
extern const T_FILE_SEAM* g_sy_file_seam;

// Installs the observer (null removes it).
void sy_seam_install(const T_FILE_SEAM* seam);

// Forces asked for since the process started (files and folders alike),
// counted whether or not they succeed: what a caller pays in waits on
// stable storage. A relaxed count, for figures and diagnosis.
//
// Each force is also counted by its cause: the work the calling thread
// had said it was doing (SyForceCause), a commit, the write-back of pages
// the buffer cache evicts, or anything else. The three always sum to the
// total, each read alone may lag it by a force in flight.
enum { SY_FORCE_OTHER = 0, SY_FORCE_COMMIT = 1, SY_FORCE_WRITEBACK = 2, SY_FORCE_CAUSES = 3 };
extern uint64_t g_sy_force_count;
extern uint64_t g_sy_forces_by_cause[SY_FORCE_CAUSES];
extern thread_local int g_sy_force_cause;
static inline void sy_seam_count_force(void) {
  __atomic_fetch_add(&g_sy_force_count, 1, __ATOMIC_RELAXED);
  __atomic_fetch_add(&g_sy_forces_by_cause[g_sy_force_cause], 1, __ATOMIC_RELAXED);
}
static inline uint64_t sy_seam_force_count(void) { return __atomic_load_n(&g_sy_force_count, __ATOMIC_RELAXED); }
static inline uint64_t sy_seam_forces_by(int cause) {
  return __atomic_load_n(&g_sy_forces_by_cause[cause], __ATOMIC_RELAXED);
}

// The calling thread's cause of forces while it lives; the cause before it
// comes back at its end, so that work inside other work counts as its own.
class SyForceCause {
 public:
  explicit SyForceCause(int cause) : saved_(g_sy_force_cause) { g_sy_force_cause = cause; }
  ~SyForceCause() { g_sy_force_cause = saved_; }
  SyForceCause(const SyForceCause&) = delete;
  SyForceCause& operator=(const SyForceCause&) = delete;

 private:
  int saved_;
};

// pwrite(2), pwritev(2) and fdatasync(2), with the observer told first.
static inline ssize_t sy_seam_pwrite(int fd, const void* buf, size_t n, int64_t offset) {
  if (__builtin_expect(g_sy_file_seam != nullptr, 0)) g_sy_file_seam->before_write(g_sy_file_seam->ctx, fd, offset, (int64_t)n);
  return pwrite(fd, buf, n, (off_t)offset);
}
ssize_t sy_seam_pwritev(int fd, const struct iovec* iov, int count, int64_t offset);
static inline int sy_seam_fdatasync(int fd) {
  sy_seam_count_force();
  if (__builtin_expect(g_sy_file_seam != nullptr, 0)) g_sy_file_seam->before_sync(g_sy_file_seam->ctx, fd);
  return fdatasync(fd);
}


// Forces the folder that holds the file at path, so that a file made there
// keeps its name after a power cut. 0, or -1 with errno set; a file system
// that cannot force a folder (EINVAL) counts as done, as there is nothing
// more to ask of it.
int sy_seam_sync_folder_of(const char* path);

#endif
