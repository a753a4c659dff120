// Creating a volume's disk through the registry, and replacing a volume's
// segment and page-age files by a new set.
//
// Names in the volume devices during a replacement:
//   ts%05d.vdf    the current segment files (the new ones once moved in)
//   ts%05d.___    the old segment files, set aside until both renaming
//                 phases have succeeded
//   ts%05d.<ext>  the new segment files before they are moved in
// The age files follow the same steps in the log devices (".__p" set aside,
// src-ts/ts-pvm.h). Until the old files are removed every one of them still
// exists under its set-aside name, so a failure puts them all back.
#include <stdlib.h>
#include <string.h>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-bop.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-lock.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-volmgr-int.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

// A segment extension names the new set only: three letters, digits or
// '_', and neither the current nor the set-aside extension. Anything else
// could reach outside the device directories or rename a file onto itself.
bool valid_segment_extension(const char* ext) {
  if (!ext || strlen(ext) != 3) return false;
  for (const char* p = ext; *p; p++)
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_')) return false;
  return strcmp(ext, "vdf") != 0 && strcmp(ext, "___") != 0;
}

// 1 when a table handle has a table of the volume open.
bool table_open_in(const C_VOLUME* v) {
  C_TABLE_HANDLE* t = hnd_table_handles();
  int n = hnd_table_handle_count();
  for (int i = 0; t && i < n; i++)
    if (t[i].table && t[i].table->volume_id == v->id) return true;
  return false;
}

// A size the volume could never reach is refused before anything is made:
// its segments hold at most DISK_SEGMENT_MAX_BYTES each, and its devices
// must have the room.
int check_size(char* msg, C_VOLUME* v, int size_mb) {
  if (size_mb <= 0) return 0;
  int64_t segment_mb = DISK_SEGMENT_MAX_BYTES / 1048576;
  int64_t most_mb = (int64_t)(v->disk.capacity - 1) * segment_mb;
  if (size_mb > most_mb)
    return sy_msg(msg, "volume size %d MB too large: %d segments hold at most %lld MB.", size_mb,
                  v->disk.capacity - 1, (long long)most_mb);
  int free_mb = bop_device_free_space_mb(v->conf.volume_devices, v->conf.volume_device_count);
  if (size_mb > free_mb)
    return sy_msg(msg, "volume size %d MB too large: %d MB free on the volume devices.", size_mb, free_mb);
  return 0;
}

// A caller whose own thread holds the volume's lock would wait for itself
// in the write lock below, and with the registry lock held every other
// session's attach and open would wait with it: refused at once.
int refuse_own_transaction(char* msg, C_VOLUME* v) {
  if (!vlock_held_by_caller(&v->tx.vlock)) return 0;
  return sy_msg(msg, "transaction open on volume '%s' in the calling thread.", v->name);
}

// Formats the volume under its write lock, then builds its state anew from
// the configuration file. The registry lock is held by the caller.
int create_locked(char* msg, C_VOLUME* v, int size_mb) {
  if (table_open_in(v)) return sy_msg(msg, "volume busy.");
  if (!v->open) return -13;
  if (refuse_own_transaction(msg, v) < 0) return -1;
  if (check_size(msg, v, size_mb) < 0) return -1;
  const char* conf = v->conf_path ? v->conf_path : "";
  char* path = strdup(conf);
  if (!path) return sy_msg(msg, "cannot allocate memory %d (C4805).", (int)strlen(conf) + 1);
  char name[VOLMGR_NAME_SIZE];
  snprintf(name, sizeof name, "%s", v->name);
  int r;
  {
    VolmgrTempSession s(msg);
    if (s.handle < 0) {
      free(path);
      return -1;
    }
    int32_t ticket = 0;
    if (vlock_acquire(&v->tx.vlock, msg, 1, 0, &ticket) < 0) {
      free(path);
      return -1;
    }
    r = vol_create(v, s.handle, size_mb);
    vlock_release(&v->tx.vlock, ticket);
    if (r == 0) r = volmgr_close_volume(msg, v);
    if (r == 0) r = volmgr_open_volume(msg, v, v->id, name, path);
    if (r == 0) r = bcache_sync_volume(&wsp_current()->bcache, s.handle, v->id);
    if (r == 0) bcache_invalidate(&wsp_current()->bcache, v->id);
  }
  free(path);
  return r < 0 ? r : 0;
}

}  // namespace

void volmgr_refresh_disk(C_DISK* d, int session) {
  int n = disk_segment_count(d);
  for (int s = 0; s < n; s++) disk_refresh_segment(d, session, s);
  d->current_segment = 1;
  d->no_room_segment = d->no_room_file = -1;
}

int volmgr_create_volume(char* msg, C_VOLUME_MANAGER* m, const char* name, int size_mb) {
  VolmgrGuard g(&m->lock);
  C_VOLUME* v = volmgr_lookup(msg, m, name);
  if (!v) return -1;
  return create_locked(msg, v, size_mb);
}

int ReplaceDiskFiles(char* msg, C_VOLUME* v, const char* segment_ext, int segment_count, const char* age_ext,
                     int age_count) {
  if (!v->open) return -13;
  if (!valid_segment_extension(segment_ext))
    return sy_msg(msg, "invalid file extension '%s'.", segment_ext ? segment_ext : "");
  C_AGE_FILES* ages = &v->tx.ages;
  VolmgrTempSession s(msg);
  if (s.handle < 0) return -1;
  agefiles_probe(ages, "ReplaceDiskFiles-B1");
  // Pages changed since the last write-back go to the old files first: a
  // reversal puts those files back, and must not lose the changes.
  if (bcache_sync_volume(&wsp_current()->bcache, s.handle, v->id) < 0) return -1;
  bcache_invalidate(&wsp_current()->bcache, v->id);
  int disk_progress = 0, age_progress = 0;
  agefiles_probe(ages, "ReplaceDiskFiles-B2");
  int r = disk_swap_in_files(&v->disk, msg, segment_ext, segment_count, &disk_progress);
  if (r >= 0) {
    agefiles_probe(ages, "ReplaceDiskFiles-B3");
    r = ReplaceAgeFiles(msg, ages, age_ext, age_count, &age_progress);
  }
  if (r >= 0) {
    agefiles_probe(ages, "ReplaceDiskFiles-B4");
    disk_drop_set_aside(&v->disk, disk_progress);
    agefiles_probe(ages, "ReplaceDiskFiles-B5");
    agefiles_replace_commit(ages, age_progress);
    volmgr_refresh_disk(&v->disk, s.handle);
    agefiles_probe(ages, "ReplaceDiskFiles-B6");
    return 0;
  }
  agefiles_probe(ages, "ReplaceDiskFiles-B7");
  disk_restore_set_aside(&v->disk, segment_ext, disk_progress);
  agefiles_probe(ages, "ReplaceDiskFiles-B8");
  agefiles_replace_undo(ages, age_ext, age_progress);
  // The reversal's own reads must not overwrite the failure's text.
  char inner[SY_MSG_SIZE];
  session_set_message_buffer(s.handle, inner);
  volmgr_refresh_disk(&v->disk, s.handle);
  session_set_message_buffer(s.handle, msg);
  agefiles_probe(ages, "ReplaceDiskFiles-B9");
  return -1;
}

int volmgr_replace_disk_files(char* msg, C_VOLUME_MANAGER* m, const char* name, const char* segment_ext,
                              int segment_count, const char* age_ext, int age_count) {
  VolmgrGuard g(&m->lock);
  C_VOLUME* v = volmgr_lookup(msg, m, name);
  if (!v) return -1;
  if (!v->open) return -13;
  if (refuse_own_transaction(msg, v) < 0) return -1;
  if (!disk_is_created(&v->disk) && create_locked(msg, v, 0) < 0) return -1;
  int32_t ticket = 0;
  if (vlock_acquire(&v->tx.vlock, msg, 1, 0, &ticket) < 0) return -1;
  int r = ReplaceDiskFiles(msg, v, segment_ext, segment_count, age_ext, age_count);
  vlock_release(&v->tx.vlock, ticket);
  if (r < 0) return r;
  volmgr_mark_reopen(v);
  return 0;
}
