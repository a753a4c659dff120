// The daemon's thread heads as MONITOR THREADS shows them, copied under
// the lock daemon_destroy takes to clear the current daemon, so that no
// copy reads a daemon being freed.
#ifndef CLIENT_DAEMON_DAEMON_MONITOR_H
#define CLIENT_DAEMON_DAEMON_MONITOR_H

#include <vector>

#include "client/statements/exec/vrx-daemon.h"

// false when this process runs no daemon; else the heads in the order
// reclaimer, scheduler, listeners, handlers.
bool daemon_copy_thread_heads(std::vector<VrxDaemonThreadHead>* heads);

struct T_DAEMON;
// Makes d current (or clears it when d is null) under that lock.
void daemon_publish(T_DAEMON* d);

#endif
