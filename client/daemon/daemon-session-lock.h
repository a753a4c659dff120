// One kernel call at a time per session: the kernel forbids two threads in
// one session at once, and a table handle's query list is the session's.
// Two connections of the daemon that use handles of one session (a client
// may pass its handles to another connection) take that session's mutex
// around each operation.
//
// Invariants: one mutex per session slot of the handle manager, made once
// for the process; a thread holds at most one of them, so two can never
// wait on each other; a handle that is not live locks nothing (its
// operation fails on it).
#ifndef CLIENT_DAEMON_DAEMON_SESSION_LOCK_H
#define CLIENT_DAEMON_DAEMON_SESSION_LOCK_H

#include <mutex>

enum DaemonHandleKind { DAEMON_SESSION_HANDLE, DAEMON_VOLUME_HANDLE, DAEMON_TABLE_HANDLE };

class DaemonSessionLock {
 public:
  DaemonSessionLock(DaemonHandleKind kind, int handle);
  ~DaemonSessionLock();
  DaemonSessionLock(const DaemonSessionLock&) = delete;
  DaemonSessionLock& operator=(const DaemonSessionLock&) = delete;

 private:
  std::mutex* held_ = nullptr;
};

#endif
