// The indexing socket server: TCP on 127.0.0.1, one request per connection
// (or many on a connection opened with the keep-open code), served by the
// handlers of hs-handlers.h.
//
// Threads: one I/O thread and at most HS_MAX_WORKERS workers. The I/O
// thread accepts, checks that the peer's socket belongs to this user
// (others are closed without an answer), and reads every pending request
// without blocking, all connections in one poll; only a whole request goes
// to a worker, so idle or slow clients hold no thread. At most
// HS_MAX_PENDING connections are held; past that the oldest one not being
// served is closed. A request has one HS_REQUEST_SECONDS deadline from its
// first awaited byte to its last; its 17 bytes of pass phrase and code are
// checked before any body memory is taken, and the body grows only as its
// bytes arrive. One read takes up to 4 KB past the request it reads (the
// requests written behind it, which the connection holds until they are
// read), except a body's long rest, read straight into its place; a
// request that came whole is served without a look at the socket. A kept
// connection idle for HS_KEEP_IDLE_SECONDS gets "BYE"
// and is closed. After a reply on a kept connection its worker reads on
// for HS_LINGER_MS; a connection that pauses goes back to the I/O thread.
// Replies are sent without Nagle's delay (TCP_NODELAY). While the whole of
// the next request already waits, a reply is held for it, so the replies
// of requests written together leave in one send after the last of them,
// with no wait for acknowledgements; at most HS_HELD_REPLY_BYTES are held
// (past that they go at once), and any other send on the connection takes
// them first. A request's log entries reach the log before any byte of its
// reply leaves: a run's in one write before its send, those of a request
// that changes anything (all but the reads) before the next is served.
// A failed accept backs off 100 ms to 1 s. A shortage (descriptors,
// memory, buffers) passes; any other failure HS_ACCEPT_FAILURES_MAX times
// in a row means the listening socket is broken: accepting ends with
// "\tError: cannot accept (continuous failure)", the connections held are
// still served, and the socket stays bound until the stop. Handles unused
// for 30 minutes are destroyed.
//
// Stop wakes the I/O thread through an eventfd and joins it, closes every
// held connection, shuts down the sockets of requests being served, waits
// HS_STOP_WAIT_SECONDS for the workers, and then, logging how many still
// serve (a script run among them), waits for those as well before it joins
// them and destroys the handles left: after DM_KillDaemon returns no
// request runs and none of them touches what the engine closes next.
// All times are on the project clock (sys/sy-clock.h).
#ifndef INDEXER_HS_SERVER_H
#define INDEXER_HS_SERVER_H

#include <stdint.h>

#define HS_MAX_WORKERS 32
#define HS_MAX_PENDING 256
#define HS_REQUEST_SECONDS 40
#define HS_KEEP_IDLE_SECONDS 30
#define HS_STOP_WAIT_SECONDS 6
#define HS_ACCEPT_FAILURES_MAX 5
#define HS_LISTEN_BACKLOG 1024
// How long (real ms) a worker waits on a kept connection for the next
// request before handing it back; a results page sends its calls back to
// back, and the hand-over costs more than the wait.
#define HS_LINGER_MS 2
// The most reply bytes a kept connection's run holds for the send after
// its last request: a page's replies are a few KB, and a long request in a
// run must not hold earlier replies past this.
#define HS_HELD_REPLY_BYTES 65536

// 0 when the server listens on 127.0.0.1:port (0: any free port, see
// hsServerPort); 1 with a text in err (HS_ERROR_SIZE bytes) and nothing
// left open. Reads the pass phrase and the script switch from the settings.
int DM_StartDaemon(char* err, int port);
// Always 0; see above.
int DM_KillDaemon();

struct HsServerStats {
  int port;
  int workers;   // worker threads alive
  int pending;   // connections held by the I/O thread
  int serving;   // requests in workers
  int64_t bufferedBytes;
  int64_t accepted;
  int64_t refusedPeers;
  int64_t acceptFailures;
  int64_t idleClosed;  // kept connections closed past the idle limit
};
HsServerStats hsServerStats();

#endif
