/*
 * Turns a session, volume or table handle into its session number and holds that session's mutex
 * for the lifetime of the guard object.
 */
#include "client/daemon/daemon-session-lock.h"

#include <memory>

#include "client/local/vrxc-hm.h"
#include "sys/sy-msg.h"

namespace {

std::once_flag made;
std::unique_ptr<std::mutex[]> locks;

// Returns 0 for a handle the manager does not find, which the constructor takes as nothing to
// lock.
int session_of(DaemonHandleKind kind, int handle) {
  char scratch[SY_MSG_SIZE];
  T_VRXC_HANDLE_MANAGER* m = vrxc_handle_manager();
  switch (kind) {
    case DAEMON_SESSION_HANDLE:
      return vrxc_hm_peek_session(m, scratch, handle) != nullptr ? handle : 0;
    case DAEMON_VOLUME_HANDLE: {
      T_VRXC_VOLUME_ENTRY* v = vrxc_hm_peek_volume(m, scratch, handle);
      return v != nullptr ? v->session.load() : 0;
    }
    case DAEMON_TABLE_HANDLE: {
      T_VRXC_TABLE_ENTRY* t = vrxc_hm_peek_table(m, scratch, handle);
      return t != nullptr ? t->session.load() : 0;
    }
  }
  return 0;
}

}  // namespace

DaemonSessionLock::DaemonSessionLock(DaemonHandleKind kind, int handle) {
  int session = session_of(kind, handle);
  if (session == 0) return;
  std::call_once(made, [] { locks.reset(new std::mutex[VRXC_HM_MAX_SLOTS]); });
  // The mask gives an index within the array only while VRXC_HM_MAX_SLOTS is a power of two.
  held_ = &locks[static_cast<unsigned>(session) & (VRXC_HM_MAX_SLOTS - 1)];
  held_->lock();
}

DaemonSessionLock::~DaemonSessionLock() {
  if (held_ != nullptr) held_->unlock();
}
