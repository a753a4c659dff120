// The engine daemon: serves the engine of this process to other processes
// of the same user over the engine RPC protocol (client/rpc/rpc-wire.h),
// runs the configuration's scheduled statements and keeps the engine tidy.
//
// Lifecycle: daemon_initialize (configuration, listener checks, the
// kernel) -> daemon_start_services (listeners open, threads running) ->
// daemon_stop_services (no new requests, pending transactions waited for
// within a bound, threads joined, listeners closed) -> daemon_destroy (the
// kernel ended). daemon_stop_services and daemon_destroy run to the end
// and are harmless on a daemon that never started. The current daemon is
// an atomic pointer that daemon_destroy clears first, so that a monitor
// never reads a daemon being freed.
//
// Only tqv-engined (daemon_run_standalone) stops on a STOP request; a
// daemon inside the client library answers it and keeps serving.
#ifndef CLIENT_DAEMON_DAEMON_H
#define CLIENT_DAEMON_DAEMON_H

#include <stdint.h>

#include <string>
#include <vector>

struct T_DAEMON;

T_DAEMON* daemon_new(void);
void daemon_delete(T_DAEMON* d);

int daemon_initialize(T_DAEMON* d, char* err, const char* conf_path, int console_log_off);
// On failure nothing it started is left running or open.
int daemon_start_services(T_DAEMON* d, char* err);
void daemon_stop_services(T_DAEMON* d, char* err);
int daemon_destroy(T_DAEMON* d);

// The stand-alone daemon (tqv-engined): initialises with the console log
// off, registers this process as the kernel's owner, starts the services
// and arranges that a served STOP ends daemon_wait_stop. On failure the
// daemon is destroyed.
int daemon_run_standalone(T_DAEMON* d, char* err, const char* conf_path);
// Waits until a served STOP, daemon_request_stop, or a readable
// extra_fd (a signalfd; -1 for none). 1 for the STOP, 2 for the fd, 3 for
// a request.
int daemon_wait_stop(T_DAEMON* d, int extra_fd);
void daemon_request_stop(T_DAEMON* d);

// The first listener's address, as the daemon listens on it.
int daemon_first_port(const T_DAEMON* d);

// Test seam: the listeners a daemon opens instead of the configuration's
// one (the kernel's profile allows one LISTENER); set before
// daemon_initialize.
void daemon_set_listeners(T_DAEMON* d, const std::vector<std::pair<std::string, int>>& listeners);
// Test seam: the handler count instead of NO_OF_TRANSACTION_HANDLERS.
void daemon_set_handler_count(T_DAEMON* d, int count);
// Test seam: the thread start fails for the n-th thread (0: never).
void daemon_fail_thread_start(T_DAEMON* d, int n);
// What the daemon holds now: connections accepted and not yet closed, and
// the bytes of their read buffers. Any thread.
int daemon_held_connections(const T_DAEMON* d);
int64_t daemon_buffered_bytes(const T_DAEMON* d);

// The sleepers (scheduler, reclaimer): waits up to ms (below 0 or above
// DAEMON_SLEEP_MAX_MS taken as that) on the engine clock; 1 when the daemon
// is stopping. *elapsed gets the milliseconds that passed.
int daemon_sleep_ms(int ms, int* elapsed);
int daemon_sleep_sec(int seconds, int* elapsed);
// Wakes the sleepers (RECONFIGURE, the stop).
void daemon_wake_sleepers(void);

// The take-over's process check: whether pid is this program (set by
// tqv-engined; the library itself does not know the program).
typedef bool (*daemon_same_program_fn)(int pid);
void daemon_set_same_program_check(daemon_same_program_fn check);
// Sends STOP to the daemon on 127.0.0.1:port, then binds the port as soon
// as it is free and waits for the old daemon's connection from loopback, of
// this user carrying its 4-byte process id, least significant byte first,
// of a process the same-program check accepts. All within DAEMON_TAKE_OVER_WAIT_MS. 0 with *pid
// (0 when nothing answered the STOP and the port is free), or -1 with the
// reason: "daemon busy." when the port stays taken or no such connection
// came, the receive failure when the old daemon's id was cut short.
int daemon_take_over_port(char* err, int port, int* pid);
// The old daemon's side, after its listeners closed: connects to port and
// sends its process id (a few tries; nothing listening is no failure).
void daemon_notify_successor(int port);

#endif
