// The volume registry, attach with claim and recovery.
#include "src-ts/ts-volmgr.h"

#include <atomic>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-disk-sum.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-volmgr-int.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

namespace {
// A setting outside 2 to 32768 gives 32768, so 0 or 1 yields the largest limit, not the smallest.
int max_segments() {
  int n = ts_conf()->max_no_of_segments;
  return n < 2 || n > 32768 ? 32768 : n;
}

// Undoes volmgr_open_volume in reverse from the stage it reached: 1 releases the configuration, 2
// the disk as well, 3 the transaction state too. The disk is withdrawn from the id table before it
// is closed.
void vol_close_parts(C_VOLUME* v, int parts) {
  if (parts >= 3) voltx_finalize(&v->tx);
  if (parts >= 2) {
    vol_set_disk(v->id, nullptr);
    disk_close(&v->disk);
  }
  if (parts >= 1) vconf_finalize(&v->conf);
}

}  // namespace

// Builds the parts in order: configuration, disk, transaction state. The open mark is set last,
// and a failure releases what was built, so volmgr_close_volume then has nothing to do; only
// conf_path remains, for vol_free. The old conf_path is freed before path is copied, so path must
// not be v->conf_path itself; create_locked passes a duplicate for that reason.
int volmgr_open_volume(char* msg, C_VOLUME* v, int id, const char* name, const char* path) {
  v->id = id;
  snprintf(v->name, sizeof v->name, "%s", name);
  v->open = 0;
  free(v->conf_path);
  v->conf_path = strdup(path);
  if (!v->conf_path) return sy_msg(msg, "cannot allocate memory %d (C2571).", (int)strlen(path) + 1);
  if (vconf_init(msg, &v->conf, path) < 0) return -1;
  if (disk_open(&v->disk, msg, name, id, v->conf.volume_devices, v->conf.volume_device_count, max_segments(),
                v->conf.zero_segment_kb) < 0) {
    vol_close_parts(v, 1);
    return -1;
  }
  if (disk_keep_page_sums(&v->disk, msg, v->conf.page_checksums) < 0) {
    vol_close_parts(v, 2);
    return -1;
  }
  vol_set_disk(id, &v->disk);
  if (voltx_init(msg, &v->tx, id, &v->disk, v->conf.log_devices, v->conf.log_device_count, max_segments(),
                 conf_live(ts_conf()->reuse_undo_files)) < 0) {
    vol_close_parts(v, 2);
    return -1;
  }
  v->open = 1;
  return 0;
}

// Changed pages are written back before anything is released, so a failure up to that point leaves
// the volume open and the close can be tried again. A volume already closed gives 0.
int volmgr_close_volume(char* msg, C_VOLUME* v) {
  if (!v->open) return 0;
  {
    // The temporary session ends with this block, before the disk it worked on is closed.
    VolmgrTempSession s(msg);
    if (s.handle < 0) return -1;
    if (bcache_sync_volume(&wsp_current()->bcache, s.handle, v->id) < 0) return -1;
    bcache_invalidate(&wsp_current()->bcache, v->id);
  }
  vol_close_parts(v, 3);
  free(v->conf_path);
  v->conf_path = nullptr;
  v->open = 0;
  return 0;
}

namespace {
// Takes the lock file for this process and keeps it locked.
int vol_claim(char* msg, C_VOLUME* v) {
  if (conf_read_only_mode()) return 0;
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s/ts00000.sid", v->conf.log_devices[0]);
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return sy_msg(msg, "cannot access file '%s' exclusively.", path);
  struct flock fl;
  // Open-file-description locks require l_pid to be 0, which this clearing provides.
  memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 4;
  if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    // errno is read first because pread and close may change it. The lock is advisory, so the
    // owner's id can still be read; with fewer than 4 bytes there, as when the owner has locked a
    // new file but not yet written to it, the general text is given.
    int busy = errno == EAGAIN || errno == EACCES;
    uint8_t b[4] = {0, 0, 0, 0};
    ssize_t got = pread(fd, b, 4, 0);
    close(fd);
    if (busy && got == 4) return sy_msg(msg, "volume '%s' being used by process %d.", v->name, (int)sy_get_le32(b));
    return sy_msg(msg, "cannot access file '%s' exclusively.", path);
  }
  uint8_t b[4];
  // Stored little-endian: process 4660 (0x1234) becomes the bytes 34 12 00 00, which sy_get_le32
  // above turns back.
  sy_put_le32(b, (uint32_t)getpid());
  if (pwrite(fd, b, 4, 0) != 4) {
    close(fd);
    return sy_msg(msg, "cannot write to file '%s'.", path);
  }
  v->sid_fd = fd;
  return 0;
}

// Also called for volumes that never claimed, through read-only mode or an attach that failed
// early; their sid_fd is -1.
void vol_unclaim(C_VOLUME* v) {
  if (v->sid_fd >= 0) close(v->sid_fd);
  v->sid_fd = -1;
}

int vol_recover(char* msg, C_VOLUME* v, int* pages) {
  *pages = 0;
  VolmgrTempSession s(msg);
  if (s.handle < 0) return -1;
  int consistent = 1;
  // Asked before the rollback, which changes the logs the answer comes from. A check that fails
  // counts as not consistent, and the rollback runs in either case.
  if (voltx_is_consistent(&v->tx, msg, &consistent) < 0) consistent = 0;
  int r = voltx_rollback(&v->tx, s.handle, pages);
  if (r == 0 && !consistent) r = disk_forget_free_page_sums(&v->disk, s.handle);
  return r;
}

// A volume found whole after its recovery has the checksums a kill made it
// forget computed again from its pages; one that is not whole keeps them
// forgotten (and marked), so that no damage is taken for its contents.
void vol_settle_sums(C_VOLUME* v) {
  if (v->disk.damage[0] || v->recovery_failed || !disk_is_created(&v->disk)) return;
  char msg[SY_MSG_SIZE] = "";
  int consistent = 0;
  if (voltx_is_consistent(&v->tx, msg, &consistent) < 0 || !consistent) return;
  VolmgrTempSession s(msg);
  // A failure is only logged; the attach goes on.
  if (s.handle < 0 || disk_settle_page_sums(&v->disk, s.handle) < 0)
    write_log_line_tagged(LOG_ERROR, "volume %s: page checksums not settled (%s).\n", v->name, msg);
}

// Frees the entry and its path only. The parts and the lock file must have been released before,
// by volmgr_close_volume and vol_unclaim.
void vol_free(C_VOLUME* v) {
  free(v->conf_path);
  delete v;
}
}  // namespace

namespace {
std::atomic<C_VOLUME_MANAGER*> g_current{nullptr};
}  // namespace

C_VOLUME_MANAGER* volmgr_current(void) {
  C_VOLUME_MANAGER* w = wsp_volumes();
  return w ? w : g_current.load(std::memory_order_acquire);
}

// Overwrites whatever m holds, so it must not be called on a registry still in use.
int volmgr_init(char* msg, C_VOLUME_MANAGER* m, const char* const* names, const char* const* paths, int count,
                int capacity) {
  memset(m, 0, sizeof *m);
  pthread_mutex_init(&m->lock, nullptr);
  wsp_spin_init(&m->names_lock);
  if (capacity > WSP_MAX_VOLUMES) capacity = WSP_MAX_VOLUMES;
  // One slot is asked for even when the capacity is 0 or less, since calloc of nothing may return
  // null and pass for a failure. m->capacity keeps the value given, so attaches are then refused.
  m->volumes = (C_VOLUME**)calloc(capacity > 0 ? capacity : 1, sizeof(C_VOLUME*));
  if (!m->volumes) {
    pthread_mutex_destroy(&m->lock);
    return sy_msg(msg, "insufficient working memory (C4803).");
  }
  m->capacity = capacity;
  // Stored once the array and capacity are set, so a reader that loads the pointer with acquire
  // finds a usable, empty registry.
  g_current.store(m, std::memory_order_release);
  for (int i = 0; i < count; i++) {
    if (volmgr_attach_volume(msg, m, names[i], paths[i]) < 0) {
      // A buffer of its own, so that msg keeps the attach's reason.
      char inner[SY_MSG_SIZE];
      volmgr_finalize(inner, m);
      return -1;
    }
  }
  return 0;
}

// Works from the last slot down and lowers the count with each volume, so a stop midway leaves the
// remaining slots valid. The registry lock is not taken and is destroyed at the end: no other
// thread may be using the registry.
int volmgr_finalize(char* msg, C_VOLUME_MANAGER* m) {
  for (int i = m->count - 1; i >= 0; i--) {
    C_VOLUME* v = m->volumes[i];
    if (!v) continue;
    if (volmgr_close_volume(msg, v) < 0) return -1;
    // The slot is emptied before the entry is freed, so no later lookup can return it.
    wsp_spin_lock(&m->names_lock);
    m->volumes[i] = nullptr;
    m->count = i;
    wsp_spin_unlock(&m->names_lock);
    vol_unclaim(v);
    vol_free(v);
  }
  // Clears g_current only if it still names this registry; one built later stays. The exchange
  // writes what it found into its first argument, hence the copy.
  C_VOLUME_MANAGER* self = m;
  g_current.compare_exchange_strong(self, nullptr);
  free(m->volumes);
  m->volumes = nullptr;
  m->count = 0;
  pthread_mutex_destroy(&m->lock);
  return 0;
}

int volmgr_attach_volume(char* msg, C_VOLUME_MANAGER* m, const char* name, const char* conf_path) {
  if (strlen(name) >= VOLMGR_NAME_SIZE) return sy_msg(msg, "volume name too long (<= %d).", VOLMGR_NAME_SIZE - 1);
  if (!conf_path) conf_path = "";
  VolmgrGuard g(&m->lock);
  for (int i = 0; i < m->count; i++) {
    C_VOLUME* o = m->volumes[i];
    // Stricter than the lookups, which heed case: with "data" attached, "DATA" is refused.
    if (!strcasecmp(o->name, name)) return sy_msg(msg, "volume '%s' already exists.", name);
    // Paths are compared as text, and a null path has become "", so a second volume without a path
    // is refused too.
    if (o->conf_path && !strcmp(o->conf_path, conf_path))
      return sy_msg(msg, "volume '%s' and '%s' identical.", o->name, name);
  }
  if (m->count >= m->capacity) return sy_msg(msg, "too many volumes (%d).", m->count);
  C_VOLUME* v = new (std::nothrow) C_VOLUME();
  if (!v) return sy_msg(msg, "insufficient working memory (C4802).");
  // The rest of the entry starts as zeros, but 0 is a valid descriptor, and a failure before the
  // claim would close it.
  v->sid_fd = -1;
  // Attaches run one at a time under the registry lock, so this slot stays
  // the last one; lookups see the volume only once it is fully attached.
  int slot = m->count;
  // Fits every stage: closing an unopened volume does nothing, and inner keeps msg for the first
  // failure.
  auto fail = [&]() {
    char inner[SY_MSG_SIZE];
    volmgr_close_volume(inner, v);
    vol_unclaim(v);
    vol_free(v);
    return -1;
  };
  if (volmgr_open_volume(msg, v, slot, name, conf_path) < 0) return fail();
  snprintf(v->attach_name, sizeof v->attach_name, "%s", name);
  for (int i = 0; i < m->count; i++) {
    C_VOLUME* o = m->volumes[i];
    // A closed volume has released its configuration, so there is nothing to compare.
    if (!o->open) continue;
    // Comes before the claim, which on a shared first log device would collide with this process's
    // own lock and report this process as the user.
    if (vconf_devices_shared(&o->conf, &v->conf) < 0) {
      sy_msg(msg, "devices shared improperly by volume '%s' and '%s'.", o->name, name);
      return fail();
    }
  }
  // The claim comes before recovery: rolling back the transaction of a
  // process that still works on the volume would destroy its changes.
  if (vol_claim(msg, v) < 0) return fail();
  int pages = 0;
  if (v->disk.damage[0]) {
    // Recovery would write into files that are not whole; the volume stays
    // as it is, attached as not consistent, until its files are mended.
    write_log_line_tagged(LOG_ERROR, "volume %s not consistent: %s.\n", name, v->disk.damage);
  } else if (conf_live(ts_conf()->auto_volume_recovery) == 1 && disk_is_created(&v->disk)) {
    if (vol_recover(msg, v, &pages) < 0) {
      write_log_line_tagged(LOG_TRACE, "failed to recover volume %s (%s).\n", name, msg);
      v->recovery_failed = 1;
      // The attach still succeeds, so it must not leave the recovery's error text behind.
      msg[0] = 0;
      pages = 0;
    }
  }
  vol_settle_sums(v);
  wsp_spin_lock(&m->names_lock);
  m->volumes[slot] = v;
  m->count = slot + 1;
  wsp_spin_unlock(&m->names_lock);
  char tail[64] = "";
  // 1 gives " (1 page recovered)", 3 gives " (3 pages recovered)", 0 nothing. vtx_crash_check
  // searches the log for "recovered)." to count recoveries, so the wording must stay in step.
  if (pages > 0) snprintf(tail, sizeof tail, " (%d page%s recovered)", pages, pages > 1 ? "s" : "");
  write_log_line_tagged(LOG_TRACE, "volume %s (%d) attached%s.\n", name, slot, tail);
  return 0;
}

// On failure *index is left untouched.
int volmgr_find(char* msg, C_VOLUME_MANAGER* m, const char* name, int* index) {
  int found = -1;
  wsp_spin_lock(&m->names_lock);
  for (int i = 0; i < m->count && found < 0; i++)
    if (m->volumes[i] && !strcmp(m->volumes[i]->name, name)) found = i;
  wsp_spin_unlock(&m->names_lock);
  if (found < 0) return sy_msg(msg, "volume '%s' not exists.", name);
  *index = found;
  return 0;
}

C_VOLUME* volmgr_lookup(char* msg, C_VOLUME_MANAGER* m, const char* name) {
  int i = -1;
  if (volmgr_find(msg, m, name, &i) < 0) return nullptr;
  return volmgr_volume(m, i);
}

// The entry stays valid after the lock is released, until volmgr_finalize frees it. An index out
// of range gives null.
C_VOLUME* volmgr_volume(C_VOLUME_MANAGER* m, int index) {
  wsp_spin_lock(&m->names_lock);
  C_VOLUME* v = index >= 0 && index < m->count ? m->volumes[index] : nullptr;
  wsp_spin_unlock(&m->names_lock);
  return v;
}

int volmgr_id_of_entry(C_VOLUME_MANAGER* m, const C_VOLUME* v) {
  if (!m || !v) return -1;
  int id = -1;
  wsp_spin_lock(&m->names_lock);
  for (int i = 0; i < m->count && id < 0; i++)
    if (m->volumes[i] == v) id = i;
  wsp_spin_unlock(&m->names_lock);
  return id;
}

// A volume that is not open answers -13 without a text in msg.
int volmgr_volume_consistent(char* msg, C_VOLUME_MANAGER* m, const char* name, int* flag) {
  C_VOLUME* v = volmgr_lookup(msg, m, name);
  if (!v) return -1;
  if (!v->open) return -13;
  return vol_is_consistent(v, msg, flag);
}

namespace {
bool page_damage_seen(C_VOLUME* v) {
  const C_PAGE_SUMS* sums = disk_page_sums(&v->disk);
  return sums && dsum_damage_seen(sums);
}
}  // namespace

int vol_is_consistent(C_VOLUME* v, char* msg, int* flag) {
  if (voltx_is_consistent(&v->tx, msg, flag) < 0) return -1;
  // A recovery that failed after its undo leaves log headers that read as
  // consistent (the undo log reset, the redo log not): the mark decides.
  if (v->disk.damage[0] || v->recovery_failed || page_damage_seen(v)) *flag = 0;
  return 0;
}

// Of the three refusals only a failed recovery can be lifted here, once the logs read as
// consistent; the two kinds of damage are left as they are.
int vol_check_writable(C_VOLUME* v, char* msg) {
  if (v->disk.damage[0]) return sy_msg(msg, "volume '%s' not consistent (%s).", v->name, v->disk.damage);
  // A change over a page known damaged would spread what it read.
  if (page_damage_seen(v)) return sy_msg(msg, "volume '%s' not consistent (a damaged page was read).", v->name);
  if (!v->recovery_failed) return 0;
  int ok = 0;
  if (voltx_is_consistent(&v->tx, msg, &ok) < 0 || !ok)
    return sy_msg(msg, "volume '%s' not consistent (recovery failed).", v->name);
  v->recovery_failed = 0;
  return 0;
}

// Needs the volume's write lock, which create_locked takes. The steps stop at the first failure
// without undoing earlier ones. The transaction state keeps its own last page id, so it is set
// again from the newly made disk.
int vol_create(C_VOLUME* v, int session, int size_mb) {
  if (!v->open) return -13;
  if (disk_create(&v->disk, session, size_mb, v->conf.zero_segment_kb) < 0) return -1;
  if (voltx_reset_logs(&v->tx, session) < 0) return -1;
  if (voltx_rebuild_ages(&v->tx, session) < 0) return -1;
  v->tx.last_page_id = disk_last_page_id(&v->disk);
  return 0;
}

// The check precedes the start of logging, so a refused volume's log is not touched.
int vol_begin_write(C_VOLUME* v, int session) {
  if (!v->open) return -13;
  if (vol_check_writable(v, session_message_buffer(session)) < 0) return -1;
  return voltx_start_logging(&v->tx, session, disk_last_page_id(&v->disk), 0);
}

int vol_commit_write(C_VOLUME* v, int session) {
  if (!v->open) return -13;
  return voltx_end_logging(&v->tx, session);
}

int vol_rollback_write(C_VOLUME* v, int session, int* count) {
  if (!v->open) return -13;
  int r = voltx_rollback(&v->tx, session, count);
  // The latest rollback decides: success also clears a mark left by an earlier failure, and any
  // result other than 0 sets it.
  v->recovery_failed = r == 0 ? 0 : 1;
  return r;
}
