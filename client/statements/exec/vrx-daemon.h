// What the statement executors ask of the engine daemon of this process
// (client/daemon/daemon.h): nothing happens, or none is reported, when the
// process runs none.
#ifndef CLIENT_STATEMENTS_EXEC_VRX_DAEMON_H
#define CLIENT_STATEMENTS_EXEC_VRX_DAEMON_H

#include <stdint.h>

#include <string>
#include <vector>

// Makes the daemon's scheduler look at the schedule table at once (after a
// RECONFIGURE may have changed it).
void daemon_wake_scheduler();

// One of the daemon's thread heads, as MONITOR THREADS shows it.
enum VrxDaemonThreadKind {
  VRX_DAEMON_RECLAIMER = 0,
  VRX_DAEMON_SCHEDULER = 1,
  VRX_DAEMON_LISTENER = 2,
  VRX_DAEMON_HANDLER = 3,
  VRX_DAEMON_OTHER = 4,
};
struct VrxDaemonThreadHead {
  int kind;
  int32_t number;
  int32_t process_id;
  int32_t state;  // 0 not started, 1 starting, 2 idle, 3 busy, 4 exited
  uintptr_t block;  // the working-memory block
  int32_t block_size;
  int32_t work;  // requests, connections or loop passes
};
// false when this process has no daemon (no managing threads were
// created); else its heads in the order reclaimer, scheduler, listeners,
// transaction handlers.
bool daemon_thread_heads(std::vector<VrxDaemonThreadHead>* heads);

// Where the daemon of this process listens first (the address the gateway
// programs store records through) and how many of its transaction handlers
// are idle now; false when this process has no daemon.
bool daemon_gateway_address(std::string* host, int* port, int* idle_handlers);

#endif
