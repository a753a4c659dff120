// The daemon's services for the statements (see vrx-daemon.h): the thread
// heads of this process's daemon, and the wake-up after RECONFIGURE.
#include "client/statements/exec/vrx-daemon.h"

#include "client/daemon/daemon-monitor.h"
#include "client/daemon/daemon.h"

void daemon_wake_scheduler() { daemon_wake_sleepers(); }

bool daemon_thread_heads(std::vector<VrxDaemonThreadHead>* heads) { return daemon_copy_thread_heads(heads); }
