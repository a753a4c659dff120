// The engine daemon's limits and waits, in one place: the tests shorten
// the waits through the configuration or the engine clock
// (sys/sy-clock.h), on which every wait here is measured.
#ifndef CLIENT_DAEMON_DAEMON_LIMITS_H
#define CLIENT_DAEMON_DAEMON_LIMITS_H

#include <stdint.h>

// Connections held by the listeners, waiting or between requests; past
// it the oldest silent one is closed.
constexpr int RPC_PENDING_MAX = 256;
// Defaults of the configuration's RPC_REQUEST_TIME_OUT (a request whole
// within it of its first byte, a stalled send) and RPC_IDLE_TIME_OUT (a
// kept connection's silence between requests), in seconds.
constexpr int RPC_REQUEST_TIME_OUT_DEFAULT = 10;
constexpr int RPC_IDLE_TIME_OUT_DEFAULT = 255;
// The stop's longest wait for pending transactions, in seconds (a
// TERM_WAIT_TIME above it or unset counts as it; the user unit's
// TimeoutStopSec lies above it), and its poll.
constexpr int DAEMON_STOP_WAIT_S = 60;
constexpr int DAEMON_STOP_POLL_MS = 2000;
constexpr int DAEMON_LISTEN_BACKLOG = 1024;
constexpr int DAEMON_MAX_HANDLERS = 16;
constexpr int DAEMON_DEFAULT_HANDLERS = 4;
// A connection's read buffer is given back when a request made it grow
// past this.
constexpr int32_t DAEMON_BUFFER_KEEP = 1024 * 1024;
// Accept failures of a resource kind back off from the first to the last.
constexpr int DAEMON_ACCEPT_BACKOFF_FIRST_MS = 100;
constexpr int DAEMON_ACCEPT_BACKOFF_LAST_MS = 1000;
// The largest wait of a listener's poll, so that it sees deadlines pass.
constexpr int DAEMON_POLL_MAX_MS = 1000;
// Stacks of the daemon's threads (at least this, for the sanitizers), and
// the working-memory blocks MONITOR THREADS shows.
constexpr int64_t DAEMON_THREAD_STACK = 1024 * 1024;
constexpr int DAEMON_LISTENER_MEMORY = 131072;
constexpr int DAEMON_WORKER_MEMORY = 2097152;
// The take-over: the old daemon's connection and its 4 bytes within this.
constexpr int DAEMON_TAKE_OVER_WAIT_MS = 10000;
// Of that, the most the STOP to the old daemon may take.
constexpr int DAEMON_TAKE_OVER_STOP_MS = 3000;
// The sleepers' longest wait, in milliseconds.
constexpr int DAEMON_SLEEP_MAX_MS = 600000;
// Trace lines show names cut to this.
constexpr int DAEMON_TRACE_NAME_MAX = 64;

#endif
