// Internal to the volume registry's files: the registry lock, a temporary
// kernel session and the open and close of one volume.
#ifndef SRC_TS_TS_VOLMGR_INT_H
#define SRC_TS_TS_VOLMGR_INT_H

#include <pthread.h>

#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"
#include "sys/sy-mutex-guard.h"

// Holds the registry lock for a scope.
using VolmgrGuard = SyMutexGuard;

// A kernel session of its own whose texts go to msg; handle -1 (text in
// msg) when none could be had. Freed on every path.
struct VolmgrTempSession {
  int handle = -1;
  explicit VolmgrTempSession(char* msg) {
    if (new_session_handle(msg, &handle) < 0) handle = -1;
    else session_set_message_buffer(handle, msg);
  }
  ~VolmgrTempSession() {
    if (handle >= 0) {
      char m[SY_MSG_SIZE];
      session_set_message_buffer(handle, nullptr);
      hnd_free_session(m, handle);
    }
  }
  VolmgrTempSession(const VolmgrTempSession&) = delete;
  VolmgrTempSession& operator=(const VolmgrTempSession&) = delete;
};

// Reads the configuration, opens the disk and the transaction state; a
// failure undoes what was set up. The current name becomes name.
int volmgr_open_volume(char* msg, C_VOLUME* v, int id, const char* name, const char* path);
// Writes the volume's dirty pages, drops them from the cache and closes the
// transaction state, disk and configuration. A failed write leaves the
// volume open. Nothing to do for a closed volume.
int volmgr_close_volume(char* msg, C_VOLUME* v);

// The attached volume of that current name, null with "volume '%s' not
// exists.".
C_VOLUME* volmgr_lookup(char* msg, C_VOLUME_MANAGER* m, const char* name);

// The disk's view of its segment files after they changed under it: their
// sizes, which are full, and where allocation starts looking.
void volmgr_refresh_disk(C_DISK* d, int session);

// Sets the reopen mark of every volume handle bound to the volume id and
// of every table handle open on such a handle, logging the counts.
void volmgr_mark_reopen(C_VOLUME* v);

#endif
