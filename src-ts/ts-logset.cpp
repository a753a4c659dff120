// Log file sets over the device-file sets.
#include "src-ts/ts-logset.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "src-ts/ts-log.h"
#include "src-ts/ts-vtx-log.h"
#include "sys/sy-file-seam.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"
#include "sys/sy-mutex-guard.h"

namespace {
const char* short_name(char* buf, const char* path) { return sy_shorten_name(buf, SY_SHORT_NAME_SIZE, path); }

// The caller's msg gets a broader text of its own, so the detail from the lower call survives only
// here. Passing it through "%s" keeps a percent sign in a path from being read as a format.
void log_inner(const char* msg) {
  if (msg && msg[0]) log_error_text("%s", msg);
}

int no_space(char* msg, C_LOG_FILE_SET* set) {
  sy_msg(msg, "not enough free space left on device.");
  write_log_line_tagged(LOG_ERROR, "%s\n", msg);
  dfiles_report(&set->files);
  return -1;
}

int missing_file(char* msg, C_LOG_FILE_SET* set, int n) {
  char name[DFILES_NAME_SIZE];
  dfiles_name(&set->files, n, name);
  sy_msg(msg, "log file '%s' not exists.", name);
  write_log_line_tagged(LOG_ERROR, "%s\n", msg);
  dfiles_report(&set->files);
  return -1;
}

// Returns 0 only once all n bytes are out. A short write is carried on: with n 100 and 60 bytes
// moved, the next round asks for 40 bytes at offset + 60.
int write_at(char* msg, int fd, const char* path, int64_t offset, const void* data, int n, const char* tag) {
  char s[SY_SHORT_NAME_SIZE];
  const char* bytes = static_cast<const char*>(data);
  int done = 0;
  while (done < n) {
    ssize_t put = sy_seam_pwrite(fd, bytes + done, (size_t)(n - done), offset + done);
    if (put < 0 && errno == EINTR) continue;
    // A write that moves nothing would be repeated for ever.
    if (put <= 0) {
      // A write returning 0 sets no errno, so ENOSPC is logged in its place rather than a stale
      // value.
      log_error_text("failed to write %d byte (%d,%d,%d,%d) (C3723).", n, (int)put, done, fd,
                     put == 0 ? ENOSPC : errno);
      return sy_msg(msg, "cannot write %d bytes to log file '%s' (%d) (%s).", n, short_name(s, path), fd, tag);
    }
    done += (int)put;
  }
  return 0;
}

// Unlike write_at this makes one attempt, and a short read is a failure: a file that ends before
// offset + n gives an error, not a partial result.
int read_at(char* msg, int fd, const char* path, int64_t offset, void* data, int n, const char* tag) {
  char s[SY_SHORT_NAME_SIZE];
  // The seek only tests that the offset can be reached; pread takes its own offset and ignores the
  // file position.
  if (lseek(fd, offset, SEEK_SET) != offset) {
    log_error_text("%s", sy_last_error_text());
    return sy_msg(msg, "cannot seek %ld at log file '%s' (%d) (%s).", (long)offset, short_name(s, path), fd, tag);
  }
  ssize_t got = pread(fd, data, n, offset);
  if (got != n) return sy_msg(msg, "cannot read %d bytes from log file '%s' (%d) (%s).", n, short_name(s, path), fd, tag);
  return 0;
}

// The caller holds the set's lock. A file n that exists already counts as success and keeps its
// contents, so callers may ask for it without looking first.
int create_file_locked(char* msg, C_LOG_FILE_SET* set, int n) {
  if (dfiles_find_no(&set->files, n)) return 0;
  const char* path = dfiles_choose(&set->files, 1024, n);
  if (!path) {
    if (errno != 0 && sy_last_error_text()[0]) log_error_text("%s", sy_last_error_text());
    return no_space(msg, set);
  }
  char copy[PATH_MAX];
  snprintf(copy, sizeof copy, "%s", path);
  int fd = -1;
  char inner[SY_MSG_SIZE] = "";
  char s[SY_SHORT_NAME_SIZE];
  if (sy_open_file(inner, copy, O_RDWR | O_CREAT, &fd) < 0) {
    log_inner(inner);
    return sy_msg(msg, "cannot create log file '%s'.", short_name(s, copy));
  }
  // Zeros fill the header's room, so that the file reaches the place where its records begin. The
  // header size must not exceed VTX_PAGE_SIZE, the length of this array.
  char zeros[VTX_PAGE_SIZE] = {0};
  int rc = write_at(msg, fd, copy, 0, zeros, set->header_size, "C5240");
  sy_close_file(fd);
  if (rc < 0) return rc;
  // Records forced into this file later count for recovery only if the
  // file is still there after a power cut.
  if (sy_seam_sync_folder_of(copy) != 0) {
    log_error_text("%s", sy_last_error_text());
    return sy_msg(msg, "cannot create log file '%s'.", short_name(s, copy));
  }
  return 0;
}

// Writes the number of records forced into file 0's header (lock held);
// the next force of file 0 makes it durable. 0 or -1.
int write_forced_count_locked(C_LOG_FILE_SET* set) {
  // A negative count_at means that this format keeps no count; a negative file_no means that no
  // file has been appended to yet.
  if (set->count_at < 0 || set->file_no < 0) return 0;
  // Counts across files: with 1000 records per file, file_no 2 and 5 records in it, the count is
  // 2005.
  uint32_t n = (uint32_t)((int64_t)set->file_no * set->records_per_file + set->records_in_file);
  uint8_t b[8];
  // The count goes out low byte first, followed by its complement, so that a half-written value
  // does not match itself: 5 becomes 05 00 00 00 FA FF FF FF.
  for (int i = 0; i < 4; i++) {
    b[i] = (uint8_t)(n >> (8 * i));
    b[4 + i] = (uint8_t)(~n >> (8 * i));
  }
  if (set->file_no == 0) return sy_seam_pwrite(set->fd, b, sizeof b, set->count_at) == (ssize_t)sizeof b ? 0 : -1;
  const char* found = dfiles_find_no(&set->files, 0);
  if (!found) return -1;
  int fd = open(found, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = sy_seam_pwrite(fd, b, sizeof b, set->count_at) == (ssize_t)sizeof b ? 0 : -1;
  close(fd);
  return rc;
}

// Forces the records of the current file and then, when one went out with
// its seal inverted, writes that seal true and forces it, then the forced
// count (lock held). 0, -1 when a force failed, -2 when the seal or the
// count could not be written; on failure the records stay unforced (and
// the inverted seal inverted) for a retry.
int force_records_locked(C_LOG_FILE_SET* set) {
  if (set->fd < 0 || !set->dirty) return 0;
  // Counts attempts, so a failed force is included.
  set->syncs++;
  if (sy_seam_fdatasync(set->fd) != 0) return -1;
  // One inode: the records' sync carries file 0's header with them.
  if (set->file_no == 0) set->header_pending = 0;
  if (set->sealing >= 0) {
    // The seal is the last seal_size bytes of its record. With a header of 512, records of 100, a
    // seal of 4 and sealing 2, it lies at 512 + 300 - 4 = 808. Writing it true before the first
    // force returned could leave a valid seal in front of records that never reached the disk.
    int64_t at = (int64_t)set->header_size + (int64_t)(set->sealing + 1) * set->record_size - set->seal_size;
    if (sy_seam_pwrite(set->fd, set->seal, (size_t)set->seal_size, at) != set->seal_size) return -2;
    set->syncs++;
    if (sy_seam_fdatasync(set->fd) != 0) return -1;
    set->sealing = -1;
  }
  if (write_forced_count_locked(set) < 0) return -2;
  // Cleared last, so that a failure at any step above makes the next call go through the force
  // again.
  set->dirty = 0;
  return 0;
}

// The caller holds the lock, or is the last user. file_no and records_in_file stay as they are:
// logset_append derives the next file from file_no, and those who start over set both themselves.
void close_current(C_LOG_FILE_SET* set) {
  if (set->fd >= 0) {
    // Records must not be lost by moving to the next file. Should the force
    // fail, a record sealed inverted stays so, and nothing from it on is read.
    force_records_locked(set);
    close(set->fd);
  }
  set->fd = -1;
  set->dirty = 0;
  set->sealing = -1;
}

// Forces file 0 through a descriptor of its own (lock held).
int force_file0_locked(char* msg, C_LOG_FILE_SET* set) {
  const char* found = dfiles_find_no(&set->files, 0);
  if (!found) return missing_file(msg, set, 0);
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s", found);
  char inner[SY_MSG_SIZE] = "";
  int fd = -1;
  if (sy_open_file(inner, path, O_RDWR, &fd) < 0) {
    log_inner(inner);
    char s[SY_SHORT_NAME_SIZE];
    return sy_msg(msg, "cannot open log file '%s' (C5233).", short_name(s, path));
  }
  // A sync covers the inode, so it also carries a header written earlier through a descriptor that
  // has since been closed.
  int rc = sy_seam_fdatasync(fd);
  close(fd);
  set->syncs++;
  if (rc != 0) {
    log_error_text("%s", sy_last_error_text());
    return sy_msg(msg, "cannot sync log file %d.", 0);
  }
  set->header_pending = 0;
  return 0;
}
}  // namespace

int logset_init(char* msg, C_LOG_FILE_SET* set, const char* const* dirs, int count, const char* ext,
                int header_size, int record_size) {
  memset(set, 0, sizeof *set);
  set->fd = -1;
  set->file_no = -1;
  set->header_size = header_size;
  set->record_size = record_size;
  // Only whole records count; a remainder at the end of the file stays unused. With a limit of
  // 10000, a header of 1000 and records of 400, that is 22 records and 200 bytes left over.
  set->records_per_file = (LOGSET_FILE_LIMIT - header_size) / record_size;
  // A set without an open file looks full, so the first append takes the path to the next file,
  // and file_no -1 + 1 makes that file 0.
  set->records_in_file = set->records_per_file;
  set->sealing = -1;
  // The written sizes and count place remember the set's own format while logset_use_geometry has
  // another one in force.
  set->written_header_size = header_size;
  set->written_record_size = record_size;
  set->count_at = -1;
  set->written_count_at = -1;
  pthread_mutex_init(&set->lock, nullptr);
  if (dfiles_init(msg, &set->files, dirs, count, ext) < 0) {
    // After a failure the mutex is gone, so the set must be neither used nor finalized.
    pthread_mutex_destroy(&set->lock);
    return -1;
  }
  return 0;
}

// Takes no lock, since it destroys it: no other thread may still be using the set. Unforced
// records are forced on the way.
void logset_finalize(C_LOG_FILE_SET* set) {
  close_current(set);
  free(set->scratch);
  set->scratch = nullptr;
  dfiles_finalize(&set->files);
  pthread_mutex_destroy(&set->lock);
}

int logset_create_file(char* msg, C_LOG_FILE_SET* set, int n) {
  SyMutexGuard g(&set->lock);
  return create_file_locked(msg, set, n);
}

// The place of the record comes from file_no and records_in_file alone; record_no only appears in
// the error text. The record must hold record_size bytes, and it is durable only after a later
// force.
int logset_append(char* msg, C_LOG_FILE_SET* set, int record_no, const void* record) {
  SyMutexGuard g(&set->lock);
  char s[SY_SHORT_NAME_SIZE];
  char path[PATH_MAX];
  if (set->records_in_file >= set->records_per_file) {
    // The old file is forced before the next one gets a record, so that forced records never
    // follow an unforced file unnoticed by the dirty flag, which covers the current file only.
    close_current(set);
    int n = set->file_no + 1;
    if (create_file_locked(msg, set, n) < 0) return -1;
    const char* found = dfiles_find_no(&set->files, n);
    if (!found) return missing_file(msg, set, n);
    snprintf(path, sizeof path, "%s", found);
    char inner[SY_MSG_SIZE] = "";
    int fd = -1;
    if (sy_open_file(inner, path, O_RDWR, &fd) < 0) {
      log_inner(inner);
      return sy_msg(msg, "cannot open log file '%s' (C5239).", short_name(s, path));
    }
    // A later file may be left from an earlier log, so its header is zeroed again. File 0 carries
    // the real log header, which must stay.
    if (n > 0) {
      char zeros[VTX_PAGE_SIZE] = {0};
      if (write_at(msg, fd, path, 0, zeros, set->header_size, "C5240") < 0) {
        close(fd);
        return -1;
      }
    } else if (lseek(fd, set->header_size, SEEK_SET) != set->header_size) {
      close(fd);
      return sy_msg(msg, "seek error at log file '%s'.", short_name(s, path));
    }
    // Set only when every step has succeeded. After a failure above, file_no is unchanged and the
    // set still looks full, so the next append tries the same file again.
    set->fd = fd;
    set->file_no = n;
    set->records_in_file = 0;
  }
  int64_t offset = (int64_t)set->header_size + (int64_t)set->records_in_file * set->record_size;
  // The scratch buffer holds written_record_size + 64 bytes; a longer record must be refused
  // before it is copied there.
  if (set->seal_size > 0 && set->sealing < 0 && set->record_size > set->written_record_size + 64)
    return sy_msg(msg, "log record of %d bytes too long for log file %d.", set->record_size, set->file_no);
  if (set->seal_size > 0 && set->sealing < 0) {
    // The first record since the last force: its seal goes out inverted
    // until the force has the records on stable storage.
    memcpy(set->scratch, record, (size_t)set->record_size);
    // The true seal is kept in set->seal for the force, while the copy carries its complement: 12
    // 34 goes out as ED CB. The caller's record is not changed.
    uint8_t* seal = set->scratch + set->record_size - set->seal_size;
    memcpy(set->seal, seal, (size_t)set->seal_size);
    for (int i = 0; i < set->seal_size; i++) seal[i] = (uint8_t)~seal[i];
    record = set->scratch;
  }
  ssize_t put = sy_seam_pwrite(set->fd, record, set->record_size, offset);
  // After a short or failed write the position does not advance, so the next append writes over
  // the same place.
  if (put != set->record_size) {
    if (put < 0) log_error_text("%s", sy_last_error_text());
    const char* p = dfiles_find_no(&set->files, set->file_no);
    return sy_msg(msg, "cannot write log record %d to log file '%s'", record_no, short_name(s, p ? p : "?"));
  }
  // Noted only after the write succeeded. When records 5, 6 and 7 go out between two forces, only
  // 5 is inverted, and sealing stays 5 until the force.
  if (record == set->scratch) set->sealing = set->records_in_file;
  set->records_in_file++;
  set->dirty = 1;
  return 0;
}

int logset_sync(char* msg, C_LOG_FILE_SET* set) {
  SyMutexGuard g(&set->lock);
  int r = force_records_locked(set);
  if (r < 0) {
    log_error_text("%s", sy_last_error_text());
    if (r == -2) return sy_msg(msg, "cannot write log record %d to log file %d.", set->sealing, set->file_no);
    return sy_msg(msg, "cannot sync log file %d.", set->file_no);
  }
  // Still pending when no records of file 0 were forced just now, either because nothing was dirty
  // or because the current file is a later one.
  if (set->header_pending) return force_file0_locked(msg, set);
  return 0;
}

namespace {
void use_geometry_locked(C_LOG_FILE_SET* set, int header_size, int record_size, int count_at) {
  if (set->header_size == header_size && set->record_size == record_size && set->count_at == count_at) return;
  // Must come before the sizes change: the force inside works out the seal's offset and the forced
  // count from the old geometry.
  close_current(set);
  set->header_size = header_size;
  set->record_size = record_size;
  set->records_per_file = (LOGSET_FILE_LIMIT - header_size) / record_size;
  // The position is lost with the old sizes, so the next append starts at the first record of file
  // 0.
  set->file_no = -1;
  set->records_in_file = set->records_per_file;
  set->count_at = count_at;
}
}  // namespace

void logset_use_geometry(C_LOG_FILE_SET* set, int header_size, int record_size, int count_at) {
  SyMutexGuard g(&set->lock);
  use_geometry_locked(set, header_size, record_size, count_at);
}

void logset_count_forced(C_LOG_FILE_SET* set, int count_at) {
  SyMutexGuard g(&set->lock);
  set->written_count_at = count_at;
  // While another format is in use its header may have no room at that place, so the count only
  // takes effect on the return to the written one.
  if (set->header_size == set->written_header_size && set->record_size == set->written_record_size)
    set->count_at = count_at;
}

void logset_use_written_geometry(C_LOG_FILE_SET* set) {
  SyMutexGuard g(&set->lock);
  use_geometry_locked(set, set->written_header_size, set->written_record_size, set->written_count_at);
}

int logset_unforced(C_LOG_FILE_SET* set) {
  SyMutexGuard g(&set->lock);
  return (set->fd >= 0 && set->dirty) || set->header_pending ? 1 : 0;
}

// Until this succeeds seal_size is 0 and logset_append writes records as given. The size is set
// last, so no append finds sealing on without its scratch buffer, which logset_finalize frees.
int logset_seal_records(char* msg, C_LOG_FILE_SET* set, int seal_size) {
  SyMutexGuard g(&set->lock);
  if (seal_size < 1 || seal_size > (int)sizeof set->seal || seal_size > set->record_size)
    return sy_msg(msg, "invalid seal size %d.", seal_size);
  // Room for the records of every format read: none is longer than the
  // written one by more than a few bytes.
  if (!set->scratch) set->scratch = (uint8_t*)malloc((size_t)set->written_record_size + 64);
  if (!set->scratch) return sy_msg(msg, "insufficient working memory.");
  set->seal_size = seal_size;
  return 0;
}

// write: 0 read, 1 write and force, 2 write and leave the force to the next
// logset_sync, -n read the first n bytes or as many as the file has.
static int header_io(char* msg, C_LOG_FILE_SET* set, void* header, int write) {
  // Works on file 0 through a descriptor of its own, so the one used for appending is left alone.
  SyMutexGuard g(&set->lock);
  const char* found = dfiles_find_no(&set->files, 0);
  if (!found) return missing_file(msg, set, 0);
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s", found);
  char inner[SY_MSG_SIZE] = "";
  char s[SY_SHORT_NAME_SIZE];
  int fd = -1;
  const bool writes = write > 0;
  if (sy_open_file(inner, path, writes ? O_RDWR : O_RDONLY, &fd) < 0) {
    log_inner(inner);
    return sy_msg(msg, "cannot open log file '%s' (%s).", short_name(s, path), writes ? "C5233" : "C5234");
  }
  int rc;
  if (writes) {
    rc = write_at(msg, fd, path, 0, header, set->header_size, "C5230");
    if (rc == 0 && write == 2) {
      // The header is written but not forced; logset_sync clears this, through the records' sync
      // when file 0 is the current file, else by force_file0_locked.
      set->header_pending = 1;
    } else if (rc == 0) {
      set->syncs++;
      if (sy_seam_fdatasync(fd) != 0) {
        log_error_text("%s", sy_last_error_text());
        rc = sy_msg(msg, "cannot write %d bytes to log file '%s' (%d) (%s).", set->header_size, short_name(s, path),
                    fd, "C5230");
      } else {
        set->header_pending = 0;
      }
    }
  } else if (write == 0) {
    rc = read_at(msg, fd, path, 0, header, set->header_size, "C5234");
  } else {
    // A head of up to -write bytes, however long the file is.
    ssize_t got = pread(fd, header, (size_t)-write, 0);
    // Returns the number of bytes read, which may be less than asked for, and 0 for an empty file.
    rc = got >= 0 ? (int)got
                  : sy_msg(msg, "cannot read %d bytes from log file '%s' (%d) (%s).", -write, short_name(s, path), fd,
                           "C5234");
  }
  close(fd);
  return rc;
}

int logset_read_head(char* msg, C_LOG_FILE_SET* set, void* buf, int max) {
  // The size travels as a negative mode: max 512 becomes -512. A max of 0 or less would pick
  // another mode, so it reads nothing and returns 0.
  return max > 0 ? header_io(msg, set, buf, -max) : 0;
}

int logset_write_header(char* msg, C_LOG_FILE_SET* set, const void* header) {
  // The cast is harmless because the write modes only read from the buffer.
  return header_io(msg, set, const_cast<void*>(header), 1);
}

int logset_write_header_deferred(char* msg, C_LOG_FILE_SET* set, const void* header) {
  return header_io(msg, set, const_cast<void*>(header), 2);
}

int logset_read_header(char* msg, C_LOG_FILE_SET* set, void* header) { return header_io(msg, set, header, 0); }

// The files stay on disk; only the position goes back, so new records overwrite the old ones from
// the first record of file 0.
void logset_reset(C_LOG_FILE_SET* set) {
  SyMutexGuard g(&set->lock);
  close_current(set);
  set->file_no = -1;
  set->records_in_file = set->records_per_file;
}

// Empties the log on disk: file 0 keeps its header alone, and the later files are removed up to
// the first number that has none.
void logset_cut(C_LOG_FILE_SET* set) {
  SyMutexGuard g(&set->lock);
  close_current(set);
  set->file_no = -1;
  set->records_in_file = set->records_per_file;
  const char* p = dfiles_find_no(&set->files, 0);
  if (p && truncate(p, set->header_size) != 0) {
    // A failed cut only leaves stale records, which readers skip.
  }
  for (int n = 1; n <= 99999; n++) {
    p = dfiles_find_no(&set->files, n);
    if (!p) break;
    unlink(p);
  }
}

// With reuse the old files and records stay and only the header is replaced; the append position
// then moves only if the geometry changed.
int logset_reset_log(char* msg, C_LOG_FILE_SET* set, int reuse) {
  // A clean log is one of the written format, whatever the old one was.
  logset_use_written_geometry(set);
  if (!reuse) logset_cut(set);
  T_LOG_FILE_HEADER h;
  memset(&h, 0, sizeof h);
  h.begin = vtx_fresh_stamp();
  h.end = vtx_fresh_stamp();
  h.version = set->header_size == VTX_HEADER_SIZE ? 1 : 2;
  uint8_t bytes[VTX_HEADER_MAX];
  vtx_encode_header(bytes, &h);
  {
    // The lock is released at the end of this block because logset_write_header takes it again,
    // and a default mutex would block its own thread. File 0 must exist by then, as the header
    // write does not create it.
    SyMutexGuard g(&set->lock);
    if (create_file_locked(msg, set, 0) < 0) return -1;
  }
  return logset_write_header(msg, set, bytes);
}

// Copies the path out while the lock is held. A missing file gives 1 without a message, and a path
// longer than size is cut.
int logset_file_path(C_LOG_FILE_SET* set, int n, char* path, size_t size) {
  SyMutexGuard g(&set->lock);
  const char* p = dfiles_find_no(&set->files, n);
  if (!p) return 1;
  snprintf(path, size, "%s", p);
  return 0;
}
