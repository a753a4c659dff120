// Volume transactions over the undo and redo log sets.
#include "src-ts/ts-vtx.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-vtx-adopt.h"
#include "src-ts/ts-vtx-fresh.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-bytes.h"
#include "sys/sy-file-seam.h"
#include "sys/sy-msg.h"
#include "sys/sy-mutex-guard.h"

namespace {
// Replaces the session's text by an outer one after logging the inner.
int replace_msg(char* msg, const char* outer) {
  if (msg[0]) log_error_text("%s", msg);
  return sy_msg(msg, "%s", outer);
}

int before_write_hook(void* ctx, int session, int, int page_id) {
  C_VOLUME_TX* tx = (C_VOLUME_TX*)ctx;
  if (page_id == 0 && tx->logging) tx->header_page_written.store(1, std::memory_order_relaxed);
  return voltx_save_undo(tx, session, page_id);
}

int before_file_write_hook(void* ctx, int session, const int32_t*, int) {
  return voltx_force_undo((C_VOLUME_TX*)ctx, session);
}

int writes_logged_hook(void* ctx) { return ((C_VOLUME_TX*)ctx)->logging; }

int writes_need_force_hook(void* ctx) {
  C_VOLUME_TX* tx = (C_VOLUME_TX*)ctx;
  return tx->logging && logset_unforced(&tx->undo);
}

int last_extents(C_DISK* d) {
  int n = disk_segment_count(d);
  return n > 0 ? disk_segment_extents(d, n - 1) : 0;
}

// The offset of the forced count in a version 2 header.
const int kForcedAt = 32;

int set_version(const C_LOG_FILE_SET* set) { return set->record_size == VTX_RECORD_SIZE ? 1 : 2; }

// Reads and writes the set's files in the version's layout from now on.
void use_version(C_LOG_FILE_SET* set, int version) {
  if (version == 1)
    logset_use_geometry(set, VTX_HEADER_SIZE, VTX_RECORD_SIZE, -1);
  else
    logset_use_written_geometry(set);
}

const char* log_name(const C_LOG_FILE_SET* set) { return set->files.ext[0] == 'p' && set->files.ext[1] == 'u' ? "undo" : "redo"; }

// File 0's header in whichever version it is; the set reads its files in
// that version from then on. A header of neither version fails, naming
// the file: nothing may be decided from it.
int read_header(char* msg, C_LOG_FILE_SET* set, T_LOG_FILE_HEADER* h) {
  uint8_t b[VTX_HEADER_MAX];
  int got = logset_read_head(msg, set, b, (int)sizeof b);
  if (got < 0) return -1;
  if (vtx_read_header_bytes(b, got, h) < 0) {
    char path[PATH_MAX] = "";
    logset_file_path(set, 0, path, sizeof path);
    sy_msg(msg, "%s log '%s' has a damaged header.", log_name(set), path);
    log_error_text("%s", msg);
    return -1;
  }
  if (set_version(set) != h->version) use_version(set, h->version);
  return 0;
}

// Writes file 0's header in its version (0: the written one), with the set
// turned to that version's layout.
int write_header(char* msg, C_LOG_FILE_SET* set, const T_LOG_FILE_HEADER* h) {
  int version = h->version == 1 ? 1 : 2;
  if (set_version(set) != version) use_version(set, version);
  uint8_t b[VTX_HEADER_MAX];
  vtx_encode_header(b, h);
  return logset_write_header(msg, set, b);
}

int32_t next_page(void*, int32_t p) { return disk_next_page_id(p); }

// The touched set under the writer lock: write-backs of other threads may
// add to it at any time.
bool touched_has(C_VOLUME_TX* tx, int32_t page_id) {
  SyMutexGuard g(&tx->writer_lock);
  return logbuf_contains(&tx->ages.touched, page_id) != 0;
}
uint32_t touched_count(C_VOLUME_TX* tx) {
  SyMutexGuard g(&tx->writer_lock);
  return logbuf_count(&tx->ages.touched);
}

// Calls fn for every valid record of a log set whose file-0 header is h
// (read by read_header, so that the set reads h's version): files in order,
// each up to the first record whose stamp differs from h's begin stamp.
// Returns the number of records visited or -1. In version 2 a record that
// carries the stamp but fails its check, or fewer records than the header
// says were forced, fail before fn sees a record of the file at fault, with
// the log file and the record's offset in the text; nothing counts as the
// end of the log but the first record not stamped (which is how a record
// not yet forced, or torn by a crash past the last force, reads).
template <class Fn>
int for_each_record(char* msg, C_LOG_FILE_SET* set, const T_LOG_FILE_HEADER& h, Fn fn) {
  const int version = set_version(set);
  const int hs = set->header_size, rs = set->record_size;
  const T_TIME_STAMP ref = h.begin;
  std::vector<uint8_t> rec(rs);
  int visited = 0;
  auto damaged = [&](const char* path, int64_t k, const char* what) {
    sy_msg(msg, "%s log record %lld at offset %lld of '%s' %s.", log_name(set), (long long)k,
           (long long)(hs + k * rs), path, what);
    log_error_text("%s", msg);
    return -1;
  };
  int n = 0;
  for (;; n++) {
    char path[PATH_MAX];
    if (logset_file_path(set, n, path, sizeof path) != 0) break;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return sy_msg(msg, "cannot open file '%s'.", path);
    off_t size = lseek(fd, 0, SEEK_END);
    int64_t whole = size >= hs ? (size - hs) / rs : 0;
    if (size < hs || (size - hs) % rs != 0) {
      write_log_line_tagged(LOG_WARNING, "log file %d (%s) size error (%d,%d).\n", n, path, (int)size,
                            (int)(hs + whole * rs));
    }
    int64_t k = 0;
    for (; k < whole; k++) {
      if (pread(fd, rec.data(), rs, hs + k * rs) != rs) {
        close(fd);
        return sy_msg(msg, "cannot read log file '%s'.", path);
      }
      if (!vtx_stamp_equal(vtx_record_stamp(rec.data(), version), ref)) break;
      if (!vtx_record_checks(rec.data(), version)) {
        close(fd);
        return damaged(path, k, "is damaged");
      }
      if (fn(vtx_record_page(rec.data()), rec.data()) < 0) {
        close(fd);
        return -1;
      }
      visited++;
    }
    close(fd);
    // A file that ends before its last forced record lost it: the records
    // of a log fill each file before the next one begins.
    int64_t forced_here = (int64_t)h.forced - (int64_t)n * set->records_per_file;
    if (version == 2 && k < forced_here && k < set->records_per_file)
      return damaged(path, k, k == whole ? "is missing (the log is cut short)" : "is not the transaction's");
  }
  if (version == 2 && (int64_t)n * set->records_per_file < h.forced) {
    char name[DFILES_NAME_SIZE];
    dfiles_name(&set->files, n, name);
    return sy_msg(msg, "%s log file '%s' is missing: %d records were forced.", log_name(set), name, h.forced);
  }
  return visited;
}

// Writes the images of a log back to the disk, each page once (its first,
// oldest image), then forces the segment files.
int apply_log(C_VOLUME_TX* tx, int session, C_LOG_FILE_SET* set, const T_LOG_FILE_HEADER* h) {
  char* msg = session_message_buffer(session);
  C_BUFFER_CACHE* cache = wsp_bcache();
  std::unordered_set<int32_t> done;
  int segments = disk_segment_count(tx->disk);
  int n = for_each_record(msg, set, *h, [&](int32_t pid, const uint8_t* image) {
    if (pid < 0 || disk_segment_of(pid) >= segments) {
      write_log_line_tagged(LOG_WARNING, "log record of page %d outside the volume skipped.\n", pid);
      return 0;
    }
    if (!done.insert(pid).second) return 0;
    if (disk_write_page_if_inside(tx->disk, session, pid, image) < 0) return -1;
    bcache_evict_page(cache, msg, tx->volume_id, pid);
    return 0;
  });
  if (n < 0) return -1;
  if (disk_flush_files(tx->disk, session) < 0) return -1;
  return (int)done.size();
}
}  // namespace

int voltx_init(char* msg, C_VOLUME_TX* tx, int volume_id, C_DISK* disk, const char* const* log_devices,
               int log_device_count, int max_segments, int reuse_undo_files) {
  memset(&tx->logging, 0, offsetof(C_VOLUME_TX, writer_lock));
  tx->volume_id = volume_id;
  tx->disk = disk;
  tx->reuse_undo_files = reuse_undo_files;
  tx->last_page_id = -1;
  pthread_mutex_init(&tx->writer_lock, nullptr);
  {
    int wait_s = conf_live(ts_conf()->volume_wait_time);
    vlock_init(&tx->vlock, wait_s > 2147 ? -1 : wait_s * 1000000);
  }
  tx->running.store(0, std::memory_order_relaxed);
  tx->header_page_written.store(0, std::memory_order_relaxed);
  sy_spin_lock_init(&tx->running_lock);
  if (logset_init(msg, &tx->undo, log_devices, log_device_count, "puf", VTX2_HEADER_SIZE, VTX2_RECORD_SIZE) < 0)
    goto fail0;
  logset_count_forced(&tx->undo, kForcedAt);
  // An undo record counts by its stamp; one whose stamp reached the disk
  // before the rest of it would have recovery write a partly stale image
  // over a page that was never changed (see ts-logset.h).
  if (logset_seal_records(msg, &tx->undo, 8) < 0) goto fail1;
  if (logset_init(msg, &tx->redo, log_devices, log_device_count, "prf", VTX2_HEADER_SIZE, VTX2_RECORD_SIZE) < 0)
    goto fail1;
  logset_count_forced(&tx->redo, kForcedAt);
  if (agefiles_init(msg, &tx->ages, volume_id, log_devices, log_device_count, max_segments) < 0) goto fail2;
  {
    // A volume without logs yet gets clean ones, so that its state reads 1.
    char path[PATH_MAX];
    if (logset_file_path(&tx->undo, 0, path, sizeof path) != 0 && logset_reset_log(msg, &tx->undo, 1) < 0) goto fail3;
    if (logset_file_path(&tx->redo, 0, path, sizeof path) != 0 && logset_reset_log(msg, &tx->redo, 1) < 0) goto fail3;
  }
  disk->before_write_ctx = tx;
  disk->before_write = before_write_hook;
  disk->before_file_write = before_file_write_hook;
  disk->writes_logged = writes_logged_hook;
  disk->writes_need_force = writes_need_force_hook;
  disk->logged_work = voltx_logged_work;
  return 0;
fail3:
  agefiles_finalize(&tx->ages);
fail2:
  logset_finalize(&tx->redo);
fail1:
  logset_finalize(&tx->undo);
fail0:
  vlock_destroy(&tx->vlock);
  sy_spin_lock_destroy(&tx->running_lock);
  pthread_mutex_destroy(&tx->writer_lock);
  return -1;
}

void voltx_finalize(C_VOLUME_TX* tx) {
  if (tx->disk && tx->disk->before_write_ctx == tx) {
    tx->disk->before_write = nullptr;
    tx->disk->before_file_write = nullptr;
    tx->disk->writes_logged = nullptr;
    tx->disk->writes_need_force = nullptr;
    tx->disk->logged_work = nullptr;
    tx->disk->before_write_ctx = nullptr;
  }
  agefiles_finalize(&tx->ages);
  logset_finalize(&tx->redo);
  logset_finalize(&tx->undo);
  vtxfresh_free(tx);
  vlock_destroy(&tx->vlock);
  sy_spin_lock_destroy(&tx->running_lock);
  pthread_mutex_destroy(&tx->writer_lock);
}

int voltx_state(C_VOLUME_TX* tx, char* msg, int* state) {
  T_LOG_FILE_HEADER u, r;
  if (read_header(msg, &tx->undo, &u) < 0) return -1;
  if (u.status == 0 && vtx_stamp_equal(u.begin, u.end)) {
    *state = VTX_STATE_UNFINISHED;
    return 0;
  }
  if (read_header(msg, &tx->redo, &r) < 0) return -1;
  *state = (u.status == 1 && r.status == 1 && vtx_stamp_equal(u.begin, r.begin)) ? VTX_STATE_UNDONE
                                                                                  : VTX_STATE_CONSISTENT;
  return 0;
}

int voltx_is_consistent(C_VOLUME_TX* tx, char* msg, int* flag) {
  int state;
  if (voltx_state(tx, msg, &state) < 0) return -1;
  *flag = state != VTX_STATE_UNFINISHED;
  return 0;
}

int voltx_start_logging(C_VOLUME_TX* tx, int session, int last_page_id, int batch) {
  char* msg = session_message_buffer(session);
  int state;
  if (voltx_state(tx, msg, &state) < 0) return -1;
  if (state == VTX_STATE_UNFINISHED) return sy_msg(msg, "cannot make a change to an inconsistent volume.");
  T_LOG_FILE_HEADER old;
  if (read_header(msg, &tx->undo, &old) < 0) return -1;
  T_TIME_STAMP stamp = vtx_fresh_stamp();
  while (vtx_stamp_equal(stamp, old.begin)) stamp = vtx_fresh_stamp();
  int32_t age;
  if (vol_get_age(tx->disk, session, &age) < 0) return -1;
  {
    SyMutexGuard g(&tx->writer_lock);
    tx->stamp = stamp;
    tx->segments_at_begin = disk_segment_count(tx->disk);
    tx->extents_at_begin = last_extents(tx->disk);
    tx->batch = batch;
    logbuf_clear(&tx->ages.touched);
    vtxfresh_clear(tx);
    tx->age_at_begin = age;
    tx->begun = 1;
    tx->last_page_id = last_page_id;
    tx->undo_count = 0;
    tx->redo_count = 0;
    tx->header_page_written.store(0, std::memory_order_relaxed);
  }
  T_LOG_FILE_HEADER h = {0, stamp, stamp, tx->segments_at_begin, tx->extents_at_begin, 0, 0};
  logset_reset(&tx->undo);
  // Whatever version the old logs were in, this transaction's are written
  // in the current one.
  logset_use_written_geometry(&tx->undo);
  logset_use_written_geometry(&tx->redo);
  // Neither header is forced here. The undo header is forced before the
  // first page image of the transaction reaches a segment file (with the
  // first before-images) or by the end stamp; until then a crash finds the
  // volume as it was. The redo header only matters once an undo has set the
  // undo status to 1, and that undo forces the redo header it writes.
  uint8_t b[VTX_HEADER_MAX];
  vtx_encode_header(b, &h);
  if (logset_write_header_deferred(msg, &tx->undo, b) < 0) return -1;
  if (logset_write_header_deferred(msg, &tx->redo, b) < 0) return -1;
  // Only now is the transaction on disk; a failed begin leaves the volume
  // not logging, so no page write is taken for part of a transaction.
  tx->logging = 1;
  return 0;
}

int voltx_save_undo(C_VOLUME_TX* tx, int session, int page_id) {
  if (!tx->logging || page_id == -1 || page_id > tx->last_page_id) return 0;
  char* msg = session_message_buffer(session);
  SyMutexGuard g(&tx->writer_lock);
  if (logbuf_contains(&tx->ages.touched, page_id)) return 0;
  // Touched all the same, so that it is aged at commit and not asked again.
  if (vtxfresh_free_at_begin(tx, session, page_id) && logbuf_add(msg, &tx->ages.touched, page_id) == 0) return 0;
  uint8_t image[VTX_PAGE_SIZE];
  int s = disk_segment_of(page_id), p = disk_page_of(page_id);
  char line[SY_MSG_SIZE];
  if (disk_read_page(tx->disk, session, page_id, image) < 0) {
    snprintf(line, sizeof line, "cannot read page %d for undo.", page_id);
    replace_msg(msg, line);
  } else {
    vtxfresh_note_before_image(tx, page_id, image);
    uint8_t rec[VTX2_RECORD_SIZE];
    vtx_encode_record_as(rec, set_version(&tx->undo), image, page_id, tx->stamp);
    // Appended now, before the image can even be queued, so that a killed
    // process leaves the record behind; forced by voltx_force_undo before
    // the image reaches the segment file, so that a lost power supply does.
    if (logset_append(msg, &tx->undo, tx->undo_count, rec) < 0) {
      snprintf(line, sizeof line, "cannot write undo record %d for page %d.", tx->undo_count, page_id);
      replace_msg(msg, line);
    } else if (logbuf_add(msg, &tx->ages.touched, page_id) < 0) {
      // Not remembering the page would let a second write log the
      // transaction's own image as the before-image: refuse the write.
    } else {
      tx->undo_count++;
      return 0;
    }
  }
  snprintf(line, sizeof line, "cannot save undo info for page %d (%d,%d).", page_id, s, p);
  return replace_msg(msg, line);
}

int voltx_force_undo(C_VOLUME_TX* tx, int session) {
  // Takes no writer lock: this runs under the disk's queue lock, which
  // voltx_save_undo takes (reading a page) while it holds the writer lock.
  char* msg = session_message_buffer(session);
  if (logset_sync(msg, &tx->undo) < 0) {
    replace_msg(msg, "cannot force the undo log before a page write.");
    return -1;
  }
  return 0;
}

int voltx_mark_page(C_VOLUME_TX* tx, int session, int page_id) {
  SyMutexGuard g(&tx->writer_lock);
  char* msg = session_message_buffer(session);
  if (logbuf_add(msg, &tx->ages.touched, page_id) < 0) {
    write_log_line_tagged(LOG_WARNING, "Warning: %s\n", msg);
    msg[0] = 0;
  }
  return 0;
}

namespace {
std::atomic<VOLTX_BEFORE_END> g_before_end{nullptr};
std::atomic<VOLTX_AT_ROLLBACK> g_at_rollback{nullptr};
}  // namespace

void voltx_set_hooks(VOLTX_BEFORE_END before_end, VOLTX_AT_ROLLBACK at_rollback) {
  g_before_end.store(before_end);
  g_at_rollback.store(at_rollback);
}

namespace {

// The headers to adopt, by transaction; a replica's put sets one at a time
// per volume, so a few slots serve.
struct Adopted {
  const C_VOLUME_TX* tx;
  const uint8_t* image;
};
Adopted g_adopted[16];
std::mutex g_adopted_lock;
std::atomic<int> g_adopted_count{0};

// The given header image in place of the age advance; *age its age.
int adopt_header(C_VOLUME_TX* tx, const uint8_t* image, int session, int32_t* age) {
  C_BUFFER* f;
  int r = bcache_fix_page(wsp_bcache(), session, &f, tx->volume_id, 0, 0, 1);
  if (r < 0) return r;
  memcpy(f->page, image, VTX_PAGE_SIZE);
  *age = (int32_t)sy_get_le32(f->page + VH_AGE);
  buf_set_dirty(f, 1);
  bcache_unfix_page(wsp_bcache(), session, f);
  return 0;
}

}  // namespace

int voltx_adopt_header(C_VOLUME_TX* tx, const uint8_t* image) {
  std::lock_guard<std::mutex> g(g_adopted_lock);
  Adopted* free_slot = nullptr;
  for (Adopted& a : g_adopted) {
    if (a.tx == tx) {
      a.image = image;
      if (image == nullptr) {
        a.tx = nullptr;
        g_adopted_count--;
      }
      return 0;
    }
    if (a.tx == nullptr && free_slot == nullptr) free_slot = &a;
  }
  if (image == nullptr) return 0;
  if (free_slot == nullptr) return -1;
  *free_slot = {tx, image};
  g_adopted_count++;
  return 0;
}

const uint8_t* voltx_adopted_header(const C_VOLUME_TX* tx) {
  // Every commit asks; only a replica's put has anything to answer.
  if (g_adopted_count.load(std::memory_order_acquire) == 0) return nullptr;
  std::lock_guard<std::mutex> g(g_adopted_lock);
  for (const Adopted& a : g_adopted)
    if (a.tx == tx) return a.image;
  return nullptr;
}

int voltx_end_logging(C_VOLUME_TX* tx, int session) { return voltx_end_logging_sharing(tx, session, nullptr, nullptr); }

int voltx_end_logging_sharing(C_VOLUME_TX* tx, int session, void (*share)(void*), void* ctx) {
  SyForceCause cause(SY_FORCE_COMMIT);
  char* msg = session_message_buffer(session);
  VOLTX_BEFORE_END before_end = g_before_end.load();
  if (tx->logging && before_end != nullptr && before_end(tx->volume_id, session) < 0) return -1;
  // From here on the transaction's pages are final: what follows writes
  // them back, advances the volume's age, forces and stamps the end.
  if (share != nullptr) share(ctx);
  C_BUFFER_CACHE* cache = wsp_bcache();
  // The age advance below changes the volume header page; with its
  // before-image saved now, the write-back of the transaction's pages
  // forces it together with theirs and the header page costs no sync of
  // its own.
  int presaved = 0;
  if (tx->logging && tx->last_page_id >= 0 && !touched_has(tx, 0)) {
    if (voltx_save_undo(tx, session, 0) < 0) return -1;
    presaved = touched_has(tx, 0);
  }
  if (bcache_sync_volume(cache, session, tx->volume_id) < 0) return -1;
  int c = tx->last_page_id;
  if (tx->batch && disk_last_used_page(tx->disk, session, &c) < 0) return -1;
  // Pages past the volume's end at begin take no before-image and so never
  // enter the touched set: the range below ages them, or an incremental
  // copy would never send the extents a transaction grew.
  if (!tx->batch && tx->last_page_id >= 0 && disk_last_page_id(tx->disk) > c) c = disk_last_page_id(tx->disk);
  int32_t age = 0;
  // The saved header page counts as changed only when the transaction
  // itself wrote it.
  bool changed = touched_count(tx) > (uint32_t)presaved ||
                 (presaved && tx->header_page_written.load(std::memory_order_relaxed)) || tx->last_page_id < c;
  int committed = tx->undo_count - (presaved && !changed ? 1 : 0);
  if (changed) {
    const uint8_t* header = voltx_adopted_header(tx);
    int r = header ? adopt_header(tx, header, session, &age) : disk_advance_age(tx->disk, session, 1, &age);
    if (r < 0) return -1;
    if (bcache_sync_volume(cache, session, tx->volume_id) < 0) return -1;
  }
  // Every page of the transaction must be on stable storage before the end
  // stamp says the transaction is complete.
  if (disk_flush_files(tx->disk, session) < 0) return -1;
  int segments = disk_segment_count(tx->disk);
  if (agefiles_ensure_maps(msg, &tx->ages, segments) < 0) return -1;
  if (changed) {
    int r = 0;
    if (!logbuf_is_empty(&tx->ages.touched)) r = agefiles_age_touched_pages(msg, &tx->ages, age, segments);
    if (r == 0 && tx->last_page_id < c)
      r = agefiles_age_page_range(msg, &tx->ages, tx->last_page_id, c, age, segments, next_page, nullptr);
    if (r < 0) {
      write_log_line_tagged(LOG_WARNING, "Warning: page aging error (%s).\n", msg);
      msg[0] = 0;
    }
  }
  logset_reset(&tx->undo);
  T_LOG_FILE_HEADER h;
  if (read_header(msg, &tx->undo, &h) < 0) return -1;
  h.end = vtx_fresh_stamp();
  if (write_header(msg, &tx->undo, &h) < 0) return -1;
  int begin_last = tx->last_page_id;
  tx->last_page_id = disk_last_page_id(tx->disk);
  if (!tx->reuse_undo_files) logset_cut(&tx->undo);
  if (!changed && vol_get_age(tx->disk, session, &age) < 0) age = 0;
  write_log_line_tagged(LOG_INFO, "%s TR%d ended [disk=(%d,%d) page=(%d.%d,%d.%d) age=%d committed=(%d,%.2fMB)].\n",
                        tx->disk->name, tx->age_at_begin, segments, last_extents(tx->disk),
                        disk_segment_of(begin_last), disk_page_of(begin_last), disk_segment_of(c), disk_page_of(c),
                        age, committed, committed * 4096.0 / 1048576.0);
  tx->logging = 0;
  return 0;
}

int voltx_undo(C_VOLUME_TX* tx, int session, int* count) {
  char* msg = session_message_buffer(session);
  if (count) *count = 0;
  tx->last_page_id = disk_last_page_id(tx->disk);
  int state;
  if (voltx_state(tx, msg, &state) < 0) return -1;
  if (state != VTX_STATE_UNFINISHED) return 1;
  C_BUFFER_CACHE* cache = wsp_bcache();
  bcache_invalidate(cache, tx->volume_id);
  logset_reset(&tx->undo);
  T_LOG_FILE_HEADER h;
  // A damaged header stops the undo with its own text: no part of the log
  // can be trusted, and the volume stays unfinished.
  if (read_header(msg, &tx->undo, &h) < 0) return -1;
  // Every record is checked before any is applied, so that a damaged log
  // changes nothing and says where it is damaged.
  if (for_each_record(msg, &tx->undo, h, [](int32_t, const uint8_t*) { return 0; }) < 0) return -1;
  if (tx->begun) {
    T_LOG_FILE_HEADER r;
    if (read_header(msg, &tx->redo, &r) < 0) return replace_msg(msg, "failed to undo.");
    if (!(r.status == 1)) {
      logset_reset(&tx->redo);
      logset_use_written_geometry(&tx->redo);
      std::vector<uint8_t> now(VTX_PAGE_SIZE), rec(VTX2_RECORD_SIZE);
      const int version = set_version(&tx->redo);
      int k = 0;
      int n = for_each_record(msg, &tx->undo, h, [&](int32_t pid, const uint8_t*) {
        if (disk_read_page(tx->disk, session, pid, now.data()) < 0) return -1;
        vtx_encode_record_as(rec.data(), version, now.data(), pid, h.begin);
        return logset_append(msg, &tx->redo, k++, rec.data());
      });
      if (n < 0 || logset_sync(msg, &tx->redo) < 0) return replace_msg(msg, "failed to undo.");
      T_LOG_FILE_HEADER rh = {1, h.begin, h.begin, disk_segment_count(tx->disk), last_extents(tx->disk), version, n};
      if (write_header(msg, &tx->redo, &rh) < 0) return replace_msg(msg, "failed to undo.");
      tx->redo_count = n;
    }
  }
  int restored = apply_log(tx, session, &tx->undo, &h);
  if (restored < 0) {
    replace_msg(msg, "failed to rollback.");
    return replace_msg(msg, "failed to undo.");
  }
  int segments = disk_segment_count(tx->disk), extents = last_extents(tx->disk);
  // Space the transaction added is given back, so that the volume is the
  // size it was at begin: new segments and extents hold nothing any
  // committed state knows of, and their allocation bits were restored above.
  // That space must be free on stable storage before the log says undone:
  // a clean log is never read again, and an extent count lost in a power
  // cut would leave those extents free in the chain but never handed out.
  if (h.segment_count >= 1 && segments >= h.segment_count &&
      (segments != h.segment_count || extents != h.extent_count) &&
      (disk_reset_grown_segments(tx->disk, session, h.segment_count, h.extent_count) < 0 ||
       disk_flush_files(tx->disk, session) < 0))
    return replace_msg(msg, "failed to undo.");
  h.status = 1;
  if (write_header(msg, &tx->undo, &h) < 0) return replace_msg(msg, "failed to undo.");
  tx->last_page_id = disk_last_page_id(tx->disk);
  tx->logging = 0;
  logbuf_clear(&tx->ages.touched);
  write_log_line_tagged(LOG_INFO, "%s TR%d rollbacked [disk=(%d,%d) restored=(%d,%.2fMB)].\n", tx->disk->name,
                        tx->age_at_begin, segments, extents, restored, restored * 4096.0 / 1048576.0);
  if (count) *count = restored;
  return 0;
}

int voltx_redo(C_VOLUME_TX* tx, int session) {
  char* msg = session_message_buffer(session);
  int state;
  if (voltx_state(tx, msg, &state) < 0) return -1;
  if (state != VTX_STATE_UNDONE) return 1;
  bcache_invalidate(wsp_bcache(), tx->volume_id);
  T_LOG_FILE_HEADER r, u;
  if (read_header(msg, &tx->redo, &r) < 0) return -1;
  if (for_each_record(msg, &tx->redo, r, [](int32_t, const uint8_t*) { return 0; }) < 0) return -1;
  if (apply_log(tx, session, &tx->redo, &r) < 0) return -1;
  if (read_header(msg, &tx->undo, &u) < 0) return -1;
  u.status = 0;
  if (write_header(msg, &tx->undo, &u) < 0) return -1;
  tx->last_page_id = disk_last_page_id(tx->disk);
  return 0;
}

int voltx_reset_logs(C_VOLUME_TX* tx, int session) {
  char* msg = session_message_buffer(session);
  if (logset_reset_log(msg, &tx->undo, tx->reuse_undo_files) < 0) return -1;
  return logset_reset_log(msg, &tx->redo, tx->reuse_undo_files);
}

int voltx_rollback(C_VOLUME_TX* tx, int session, int* count) {
  char* msg = session_message_buffer(session);
  *count = 0;
  VOLTX_AT_ROLLBACK at_rollback = g_at_rollback.load();
  if (at_rollback != nullptr) at_rollback(tx->volume_id);
  int ok;
  if (voltx_is_consistent(tx, msg, &ok) < 0) return -1;
  if (ok) {
    tx->logging = 0;
    return 0;
  }
  int r = voltx_undo(tx, session, count);
  if (r < 0) return r;
  return voltx_reset_logs(tx, session);
}

int voltx_rebuild_ages(C_VOLUME_TX* tx, int session) {
  char* msg = session_message_buffer(session);
  int n = disk_segment_count(tx->disk);
  std::vector<int32_t> last(n > 0 ? n : 1);
  for (int i = 0; i < n; i++) {
    int p;
    if (disk_last_used_in_segment(tx->disk, session, i, &p) < 0) return -1;
    last[i] = p;
  }
  return agefiles_rebuild(msg, &tx->ages, last.data(), n);
}

int voltx_format_log_file(C_VOLUME_TX* tx, char* msg, int which, int n, char* out, int size) {
  C_LOG_FILE_SET* set = which == 0 ? &tx->undo : &tx->redo;
  char path[PATH_MAX];
  if (logset_file_path(set, n, path, sizeof path) != 0)
    return sy_msg(msg, "%s file %d not exists.", which == 0 ? "undo" : "redo", n);
  // The log's version is its file-0 header's; a header of neither version
  // is listed as the bytes stand, in the first version's layout.
  uint8_t head[VTX_HEADER_MAX] = {0};
  char inner[SY_MSG_SIZE] = "";
  int got = logset_read_head(inner, set, head, (int)sizeof head);
  T_LOG_FILE_HEADER h0;
  if (got < 0 || vtx_read_header_bytes(head, got, &h0) < 0) vtx_decode_header(head, &h0);
  const int hs = vtx_header_size(h0.version), rs = vtx_record_size(h0.version);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return sy_msg(msg, "cannot open file '%s'.", path);
  std::string text;
  char line[PATH_MAX + 256], a[24], b[24];
  uint8_t hb[VTX_HEADER_MAX] = {0};
  T_LOG_FILE_HEADER h;
  if (pread(fd, hb, (size_t)hs, 0) != (ssize_t)hs) memset(hb, 0, sizeof hb);
  if (n != 0 || vtx_read_header_bytes(hb, hs, &h) < 0) vtx_decode_header(hb, &h);
  snprintf(line, sizeof line, "Log File = [%s]\nPrev Seg Count = %d\nPrev Ext Count = %d\n[%s - %s]\n", path,
           h.segment_count, h.extent_count, ts_stamp_format(&h.begin, a), ts_stamp_format(&h.end, b));
  text += line;
  off_t end = lseek(fd, 0, SEEK_END);
  int64_t whole = end > hs ? (end - hs) / rs : 0;
  std::vector<uint8_t> rec((size_t)rs);
  for (int64_t k = 0; k < whole; k++) {
    if (pread(fd, rec.data(), (size_t)rs, hs + k * rs) != (ssize_t)rs) break;
    int32_t pid = vtx_record_page(rec.data());
    T_TIME_STAMP st = vtx_record_stamp(rec.data(), h0.version);
    snprintf(line, sizeof line, "[%d,%05d] %06d %s %d.\n", disk_segment_of(pid), disk_page_of(pid), pid,
             ts_stamp_format(&st, a), (int)k);
    text += line;
  }
  close(fd);
  if (out && size > 0) snprintf(out, (size_t)size, "%s", text.c_str());
  return (int)text.size();
}
