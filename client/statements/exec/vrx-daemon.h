// What the statement executors ask of the engine daemon. No daemon runs in
// this version, so each call does nothing; the daemon, when it comes,
// answers them.
#ifndef CLIENT_STATEMENTS_EXEC_VRX_DAEMON_H
#define CLIENT_STATEMENTS_EXEC_VRX_DAEMON_H

// Makes the daemon's scheduler look at the schedule table at once (after a
// RECONFIGURE may have changed it).
void daemon_wake_scheduler();

#endif
