// The text-filter daemon pool: up to eight filter daemons (the program
// "vrx045.mod" of the data location), one per instance index, each spoken
// to over a socket of its own, one request and one reply at a time.
//
// The daemon of index i listens on the sequenced-packet socket
// "<runtime>/vrxtfd<i>.sock" of this user's private runtime folder. A
// request is one message: the caller's buffer past its first 4 bytes (the
// text filter puts three zero-ended texts there: the format name, the
// document path and the file the daemon writes the text into). The reply is
// one message of which the first 128 bytes are kept; the kernel needs only
// that it arrives. The quit word "VRX_TFD_QUIT" with its zero ends a
// daemon's service of that connection.
//
// An index stays taken from connect to reply, so each daemon serves one
// request at a time and at most min(NO_OF_PARALLEL_TASK, 8) run at once. A
// failed write or read quits that index's daemon (the quit word, then the
// process is waited for and, after 3 s, killed); the next request on the
// index starts a new one. A daemon whose socket does not appear within the
// start's wait is killed and reaped at once, and a slot ends its earlier
// daemon before it starts another, so no daemon outlives its slot. Only
// processes this pool started are waited for or killed. A peer that is not this user's own process is refused.
#ifndef SRC_TS_TS_TFD_H
#define SRC_TS_TS_TFD_H

#include <sys/types.h>

#include "src-ts/ts-probe-slot.h"

#define TFD_MAX_DAEMONS 8
#define TFD_REPLY_SIZE 128
#define TFD_PROGRAM "vrx045.mod"
#define TFD_QUIT_WORD "VRX_TFD_QUIT"

struct C_TFD_POOL {
  C_SLOT_POOL pool;
  int count;                       // NO_OF_PARALLEL_TASK as given
  int pipes[TFD_MAX_DAEMONS];      // -1 while closed
  pid_t pids[TFD_MAX_DAEMONS];     // 0 when this pool started none
  const char* data_location;       // borrowed from the configuration
};

// No daemon is started here.
int tfd_pool_init(char* msg, C_TFD_POOL* p, int count, const char* data_location);
// Closes the sockets; daemons outlive the pool.
int tfd_pool_destroy(char* msg, C_TFD_POOL* p);
// The service hooks of start-up and stop: nothing to do.
int tfd_service_start(char* msg);
int tfd_service_stop(char* msg);

// Connects to the daemon socket of an index, trying every 20 ms while it
// does not exist yet, up to budget_ms. 0 with the socket, or -1.
int tfd_open_pipe(char* msg, int index, int budget_ms, int* fd);
// Makes sure the index has a connected daemon, starting one when none
// answers: 0, or -1 with no daemon of the index left running.
int tfd_connect_slot(char* msg, C_TFD_POOL* p, int index);
void tfd_quit_slot(C_TFD_POOL* p, int index);
// Sends buffer[4 .. length) as one request and reads the reply into the
// start of buffer (which holds at least 128 bytes): 0 or -1.
int tfd_request(char* msg, C_TFD_POOL* p, char* buffer, int length);

// The socket path of an index: 0 or -1.
int tfd_socket_path(char* msg, int index, char* out, size_t size);

#endif
