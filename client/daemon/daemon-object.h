// The daemon object's insides, shared by the daemon's files: the thread
// heads MONITOR THREADS shows, the listeners with the connections they
// hold, the handlers and the queue of whole requests between them.
//
// Invariants:
// - a connection is in exactly one place at a time: a listener's held set
//   (being read, or kept open between requests), the request queue, or a
//   handler serving it; so its requests are served in order, one at a
//   time, and only the place that has it touches it;
// - the queue, the listeners' return lists and the stop state are guarded
//   by the daemon's lock; thread states and counters are relaxed atomics;
// - a listener's poll never waits past the nearest deadline of its
//   connections (or DAEMON_POLL_MAX_MS), and its eventfd wakes it for a
//   returned connection or the stop.
#ifndef CLIENT_DAEMON_DAEMON_OBJECT_H
#define CLIENT_DAEMON_DAEMON_OBJECT_H

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/daemon/daemon-frame.h"
#include "client/daemon/daemon.h"
#include "sys/sy-thread.h"

enum DaemonThreadState { DAEMON_NOT_STARTED = 0, DAEMON_STARTING = 1, DAEMON_IDLE = 2, DAEMON_BUSY = 3,
                         DAEMON_EXITED = 4 };

struct T_DAEMON_THREAD {
  std::atomic<int32_t> index{0};
  std::atomic<int32_t> process_id{0};
  std::atomic<int32_t> state{DAEMON_NOT_STARTED};
  T_DAEMON* daemon = nullptr;
  void* memory = nullptr;  // the working-memory block from the kernel's user heap
  int32_t memory_size = 0;
  std::atomic<int32_t> rounds{0};
  int slot = -1;  // in the thread table, once started
};

struct DaemonConnection {
  int fd = -1;
  int listener = 0;
  bool other_user = false;
  bool kept = false;      // a 3001 was served and no 3002 since
  int session = 0;        // the 3001's session handle
  int last_opcode = 0;
  std::vector<uint8_t> buffer;  // magic and packet as they arrive
  size_t got = 0;
  int32_t length = 0;     // the packet's length word once read
  int64_t started_ms = 0;  // first byte of the current request (0: none yet)
  int64_t quiet_since_ms = 0;  // accepted, or the last reply sent
  bool too_large = false;
  bool stopping = false;   // answered "daemon stopping."
};
using DaemonConnectionPtr = std::unique_ptr<DaemonConnection>;

struct DaemonListener {
  T_DAEMON_THREAD head;
  std::string host;
  int port = 0;
  int fd = -1;
  int wake_fd = -1;
  std::vector<DaemonConnectionPtr> held;
  std::deque<DaemonConnectionPtr> returned;  // under the daemon's lock
};

struct DaemonHandler {
  T_DAEMON_THREAD head;
  C_MBL pool = {};
  std::string reply;
};

struct T_DAEMON {
  T_DAEMON_THREAD reclaimer;
  T_DAEMON_THREAD scheduler;
  std::vector<std::unique_ptr<DaemonHandler>> handlers;
  std::vector<std::unique_ptr<DaemonListener>> listeners;

  std::vector<std::pair<std::string, int>> listener_override;
  int handler_override = 0;
  int fail_thread_at = 0;

  C_THREAD_TABLE* threads = nullptr;
  bool threads_ready = false;
  bool kernel_started = false;
  bool accept_others = false;
  bool standalone = false;
  char log_device[1024] = "";

  std::mutex lock;
  std::condition_variable work;     // a whole request queued, or the stop
  std::condition_variable stopped;  // a STOP served, or a stop asked for
  std::deque<DaemonConnectionPtr> queue;
  std::atomic<int> held_total{0};
  std::atomic<int64_t> buffered_bytes{0};  // read buffers of every connection
  std::atomic<bool> stop{false};        // threads leave
  std::atomic<bool> refusing{false};    // requests answered "daemon stopping."
  bool stop_served = false;             // a STOP ended its connection (under lock)
  bool stop_requested = false;
  int stop_fd = -1;  // eventfd for daemon_wait_stop
};

// The daemon of this process, or null; cleared first by daemon_destroy.
T_DAEMON* daemon_current(void);
// Sets it; daemon_publish (daemon-monitor.h) is the one caller.
void daemon_set_current(T_DAEMON* d);

// Thread bodies and the connection loop (daemon-server.cpp).
void daemon_listener_loop(T_DAEMON* d, DaemonListener* l);
void daemon_handler_loop(T_DAEMON* d, DaemonHandler* h);
// The scheduler and reclaimer bodies (daemon-scheduler.cpp, daemon-reclaimer.cpp).
void daemon_scheduler_loop(T_DAEMON* d);
void daemon_reclaimer_loop(T_DAEMON* d);
// Trace line through the kernel's log, timed.
void daemon_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Wakes every listener's poll.
void daemon_wake_listeners(T_DAEMON* d);

#endif
