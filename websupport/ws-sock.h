// Blocking TCP operations of the web fetch and the local web server, the
// C_Mutex lock and the start and join of worker threads.
//
// Every wait is a readiness wait (poll) before each connect or read, and
// during a send only while the socket would block, in whole seconds (0 or less: no limit) or, in one place, 50 ms, and never
// past the thread's deadline (WsDeadlineScope); waits are measured on the
// project clock (sys/sy-clock.h), so tests compress them.
// Nothing here writes messages: failures are numbers. Numbers are Windows
// Sockets numbers (mapped from errno, websupport/ws-sockerr.h), 10060 for a
// wait that ran out and 11001 for a missing host in the plain forms, and the
// web fetch's own 615 (a wait ran out), 616 (a read reported an operation in
// progress) and 619 (a header block or a line passed WS_LINE_MAX bytes) in
// the forms the HTTP client uses. No operation closes the caller's socket.
//
// Received data is a new malloc block with a NUL after it, owned by the
// caller; its length comes back through an output where there is one.
// Sends never raise SIGPIPE: a peer that went away is a failed send.
//
// Host names are looked up through one resolver seam (WsSetResolver), so
// tests map names to the loopback addresses they listen on.
#ifndef WEBSUPPORT_WS_SOCK_H
#define WEBSUPPORT_WS_SOCK_H

#include <stddef.h>

#include "websupport/sd-msg.h"
#include "websupport/sd-mutex.h"

// The web fetch's failure numbers for waits and limits (see ws-http.h).
#define WS_WAIT_RAN_OUT 615
#define WS_IN_PROGRESS 616
#define WS_TOO_LONG 619

// The longest header block or line the receive forms take.
#define WS_LINE_MAX 65536

// The longest a connect may wait, in seconds.
#define WS_CONNECT_WAIT 20

// Room for a dotted IPv4 text with its NUL.
#define WS_ADDRESS_SIZE 16

// Connects to a dotted IPv4 address (no name lookup), waiting at most
// WS_CONNECT_WAIT seconds. An empty or absent address fails with 11001.
// Failure: -1, the number in *error and its text (GetSocketErrorText) in
// error_text (WS_ERRBUF_SIZE bytes, may be null); the new socket is
// closed.
int ConnectTcp(const char* address, int port, int unused, char* error_text, int* error);

// Sends all count bytes: what the socket takes at once goes without a
// wait, and the rest waits for room, at most wait seconds in all; an
// interrupted wait or send is retried up to 5 times. A wait that runs out
// with bytes unsent, or a failure: -1 with the number.
int SendAll(int socket, const void* bytes, int count, int wait, int* error);
int SendText(int socket, const char* text, int wait, int* error);

// Reads one byte at a time until the data ends with the terminator (kept)
// or the peer closes; a wait that runs out gives none with 10060, a read
// error none with its number, more than WS_LINE_MAX bytes none with 619.
char* RecvUntil(int socket, const char* terminator, int wait, int* error, int* length);

// Reads a response header block one byte at a time, so that the body
// starts at the first byte after it. The first line feed (from the second
// byte on) decides the end mark: "\r\n\r\n" when a carriage return precedes
// it (line_end "\r\n"), else "\n\n" (line_end "\n", room for 3). Stops at
// the end mark or when the peer closes. A wait that runs out: none with
// 615; a read error: none with its number; more than WS_LINE_MAX bytes:
// none with 619.
char* RecvHeaderBlock(int socket, int wait, char* line_end, int* error, int* length);

// The leading hexadecimal number of the next "\r\n" line, or -1 (with the
// number of RecvUntil; 619 also for a number above WS_CHUNK_MAX).
int RecvChunkSize(int socket, int wait, int* error);

// The largest chunk size taken.
#define WS_CHUNK_MAX (64 * 1024 * 1024)

// A chunked body: chunks until the size 0 (whose closing two bytes are read)
// or, with a maximum above 0, until more than the maximum has arrived. A
// first size that cannot be read gives none; a later one ends the body with
// what arrived. 616 for an operation in progress inside a chunk, 615 when
// the two bytes after a chunk do not come in time.
char* RecvChunked(int socket, int wait, int* length, int* error, int maximum);

// Reads until the peer closes or, with a maximum above 0, more than the
// maximum has arrived; 20479 bytes a read. A wait that runs out: none with
// 615; a read error: none with its number.
char* RecvToMax(int socket, int wait, int* length, int* error, int maximum);

// Exactly n bytes, or what arrived before the reading stopped (the caller
// compares *length with n): a wait that ran out (615) or a read error stops
// it; so do more than 30 empty reads in a row, and, with a maximum above 0,
// more than the maximum.
char* RecvExactly(int socket, int n, int wait, int* length, int* error, int maximum);
char* RecvLength(int socket, int n, int wait, int* length, int* error);

// Reads until the line pauses: the first read waits first_wait seconds (no
// limit when 0 or less), every later one 50 ms; 20479 bytes a read. Nothing
// in the first wait: none with 10060; a read error before any data: none
// with its number; after data either ends the reading with what came.
char* RecvAll(int socket, int first_wait, int* length, int* error);

// A total deadline on the calling thread's waits: while a scope lives,
// every wait here (connect, send, each read) ends by the deadline, seconds
// after the scope was made on the project clock, as a wait that ran out. A
// scope made inside another keeps the earlier deadline; seconds of 0 or
// less set none.
class WsDeadlineScope {
 public:
  explicit WsDeadlineScope(int seconds);
  ~WsDeadlineScope();
  WsDeadlineScope(const WsDeadlineScope&) = delete;
  WsDeadlineScope& operator=(const WsDeadlineScope&) = delete;

 private:
  long long previous_;
};

// The peer's or the local end's dotted address (WS_ADDRESS_SIZE) and port
// (host order); -1 with a line on stderr.
int GetPeerAddress(int socket, char* address, int* port);
int GetLocalAddress(int socket, char* address, int* port);
// The peer's dotted address cut to size bytes.
int PeerAddressText(int socket, char* buffer, int size);

// Looks a name up through the resolver: a new dotted text of its first IPv4
// address, or none.
char* HostAddressText(const char* name);

// The resolver: answers 0 with the first IPv4 address of name as dotted
// text in out (WS_ADDRESS_SIZE), or -1. Null restores the system's.
typedef int (*WsResolver)(const char* name, char* out);
void WsSetResolver(WsResolver resolver);

// "%d.%d.%d.%d" of four bytes when family is AF_INET and the text fits.
char* FormatIPv4(int family, const unsigned char bytes[4], char* buffer, int size);

// 1 when the text is a dotted IPv4 address other than 0.0.0.0 and
// 255.255.255.255.
int IsIPv4Address(const char* text);

// The machine's host name; 0.
int LocalHostName(char* buffer, int size);

// Nothing to start on this system; 0.
int InitWinsock(void);

// Lower-cases ASCII letters and leaves every two-byte Korean character (a
// byte with the high bit and the byte after it) untouched.
void LowerAsciiText(char* bytes, int count);

// A worker thread: made by CreateWorkerThread, released by
// WaitWorkerThread, which every started thread must be given.
struct WorkerThread;
typedef unsigned int (*WorkerFunction)(void* argument);

// "CreateWorkerThread: cannot create a thread" and -1; 0.
int CreateWorkerThread(char* errbuf, WorkerThread** handle, WorkerFunction function, void* argument);
// Waits without limit and releases the handle; the function's result, or
// "WaitWorkerThread: cannot wait a thread" and -1.
int WaitWorkerThread(char* errbuf, WorkerThread* handle);

// A lock made of a semaphore of count 1 (sd_mutex): create once, lock
// without limit (not re-entrant), unlock from any thread.
class C_Mutex {
 public:
  C_Mutex();
  virtual ~C_Mutex();
  C_Mutex(const C_Mutex&) = delete;
  C_Mutex& operator=(const C_Mutex&) = delete;
  // "C_Mutex : cannot create a mutex object" and -1; 0 (also when created).
  int create(char* errbuf);
  void close();
  void lock();
  void unlock();

 private:
  sd_mutex mutex_;
};

#endif
