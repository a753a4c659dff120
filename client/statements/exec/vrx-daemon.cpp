// The daemon's services without a daemon (see vrx-daemon.h).
#include "client/statements/exec/vrx-daemon.h"

void daemon_wake_scheduler() {}

bool daemon_thread_heads(std::vector<VrxDaemonThreadHead>* heads) {
  heads->clear();
  return false;
}
