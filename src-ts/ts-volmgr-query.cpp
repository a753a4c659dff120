// The registry's lookups by name, the owner process of the lock files and
// the hot pages of a volume.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-volinfo.h"
#include "src-ts/ts-volmgr-int.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

// A volume that is not created is a normal answer here, flag 0 with result 0; volmgr_volume_exists
// treats the same case as an error with a text. flag is written only on success.
int volmgr_volume_created(char* msg, C_VOLUME_MANAGER* m, const char* name, int* flag) {
  C_VOLUME* v = volmgr_lookup(msg, m, name);
  if (!v) return -1;
  if (!v->open) return -13;
  *flag = disk_is_created(&v->disk) ? 1 : 0;
  return 0;
}

int volmgr_volume_exists(char* msg, C_VOLUME_MANAGER* m, const char* name) {
  C_VOLUME* v = volmgr_lookup(msg, m, name);
  if (!v) return -1;
  if (!v->open) return -13;
  if (!disk_is_created(&v->disk)) return sy_msg(msg, "volume '%s' not created.", name);
  return 0;
}

namespace {
enum DeviceKind { kVolumeDevices, kLogDevices, kTempDevices };

// Hands out the configuration's own array, not a copy, so the caller must not free it and must not
// use it after the volume's configuration is closed. On failure out and count stay unwritten.
int devices(char* msg, C_VOLUME_MANAGER* m, const char* name, DeviceKind kind, char*** out, int* count) {
  C_VOLUME* v = volmgr_lookup(msg, m, name);
  if (!v) return -1;
  if (!v->open) return -13;
  const C_VOLUME_CONF* c = &v->conf;
  switch (kind) {
    case kVolumeDevices:
      *out = c->volume_devices;
      *count = c->volume_device_count;
      break;
    case kLogDevices:
      *out = c->log_devices;
      *count = c->log_device_count;
      break;
    case kTempDevices:
      *out = c->temp_devices;
      *count = c->temp_device_count;
      break;
  }
  return 0;
}
}  // namespace

int volmgr_get_volume_devices(char* msg, C_VOLUME_MANAGER* m, const char* name, char*** out, int* count) {
  return devices(msg, m, name, kVolumeDevices, out, count);
}
int volmgr_get_log_devices(char* msg, C_VOLUME_MANAGER* m, const char* name, char*** out, int* count) {
  return devices(msg, m, name, kLogDevices, out, count);
}
int volmgr_get_temp_devices(char* msg, C_VOLUME_MANAGER* m, const char* name, char*** out, int* count) {
  return devices(msg, m, name, kTempDevices, out, count);
}

int volmgr_segment_count(char* msg, C_VOLUME_MANAGER* m, const char* name, int* count) {
  C_VOLUME* v = volmgr_lookup(msg, m, name);
  if (!v) return -1;
  if (!v->open) return -13;
  *count = disk_segment_count(&v->disk);
  return 0;
}

// There is no open test, because the id comes from the registry entry and not from the disk; an
// attached but closed volume still answers.
int volmgr_volume_id(char* msg, C_VOLUME_MANAGER* m, const char* name, int* id) {
  C_VOLUME* v = volmgr_lookup(msg, m, name);
  if (!v) return -1;
  *id = v->id;
  return 0;
}

// Runs under the registry lock so that the list stays put during the walk. It stops at the first
// failed write, and volumes earlier in the list then already carry the new pid.
int volmgr_set_owner_process(char* msg, C_VOLUME_MANAGER* m, int pid) {
  VolmgrGuard g(&m->lock);
  for (int i = 0; i < m->count; i++) {
    C_VOLUME* v = m->volumes[i];
    // The attach's claim keeps the lock file open and locked; writing
    // through that descriptor keeps the claim (a new descriptor would be
    // refused by our own lock).
    if (v->sid_fd < 0) continue;
    uint8_t b[4];
    // The pid is stored as four little-endian bytes: 4660 (0x1234) becomes 34 12 00 00.
    sy_put_le32(b, (uint32_t)pid);
    // Writing at offset 0 replaces the previous pid on each call, whatever the descriptor's file
    // position. A short write counts as a failure too.
    if (pwrite(v->sid_fd, b, 4, 0) != 4) {
      char path[PATH_MAX];
      snprintf(path, sizeof path, "%s/ts00000.sid", v->conf.log_devices[0]);
      return sy_msg(msg, "cannot write to file '%s'.", path);
    }
  }
  return 0;
}

// Failure texts go to the session's message buffer, while volmgr_attach_hot_buffer takes msg
// directly and therefore calls the cache itself.
int vol_attach_hot_buffer(C_VOLUME* v, int session, int32_t* page_ids, const void** sources, int32_t* offsets,
                          int count) {
  if (!v->open) return -13;
  return bcache_attach_hot_pages(&wsp_current()->bcache, session_message_buffer(session), v->id, page_ids, sources,
                                 offsets, count);
}

// The cache finds the pages by volume id alone, so no open disk is required.
void vol_detach_hot_buffer(C_VOLUME* v) { bcache_detach_hot_pages(&wsp_current()->bcache, v->id); }

int volmgr_attach_hot_buffer(char* msg, C_VOLUME_MANAGER* m, const char* name, int32_t* page_ids,
                             const void** sources, int32_t* offsets, int count) {
  C_VOLUME* v = volmgr_lookup(msg, m, name);
  if (!v) return -1;
  if (!v->open) return -13;
  return bcache_attach_hot_pages(&wsp_current()->bcache, msg, v->id, page_ids, sources, offsets, count);
}

// Leaves out the open test that attaching makes, so hot pages can still be detached from a volume
// that is closed.
int volmgr_detach_hot_buffer(char* msg, C_VOLUME_MANAGER* m, const char* name) {
  C_VOLUME* v = volmgr_lookup(msg, m, name);
  if (!v) return -1;
  vol_detach_hot_buffer(v);
  return 0;
}

// Supplies what vol_monitor lacks when called by name: the volume and a session. When it fails
// before reaching vol_monitor, none of the outputs has been written, not even the defaults.
int volmgr_monitor_volume(char* msg, C_VOLUME_MANAGER* m, const char* name, char* state, char* version,
                          char* created, char* updated, uint32_t* magic, uint32_t* age, int* page_size,
                          int* max_segment_bytes, double* r1, double* r2, int* last_page_id, int* last_segment,
                          int* last_page, int* segment_count, double* file_bytes, double* free_bytes, int* flag,
                          int* spare, int* free_extents, int* free_pages) {
  C_VOLUME* v = volmgr_lookup(msg, m, name);
  if (!v) return -1;
  if (!v->open) return -13;
  // Created only after the open test, so a closed volume costs no session. Its texts go to msg,
  // and its destructor frees it once vol_monitor has returned.
  VolmgrTempSession s(msg);
  // The reason is already in msg, put there by the failed session creation.
  if (s.handle < 0) return -1;
  return vol_monitor(v, s.handle, state, version, created, updated, magic, age, page_size, max_segment_bytes, r1,
                     r2, last_page_id, last_segment, last_page, segment_count, file_bytes, free_bytes, flag, spare,
                     free_extents, free_pages);
}
