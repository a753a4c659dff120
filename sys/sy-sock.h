// TCP sockets of the engine files: start-up and settings, socket addresses,
// connecting with retries, listening with retries while the address is in
// use, accepting, exact sends and receives with polling time-outs, and bytes
// pushed back into a socket. The file transfer between two connected peers
// is in sys/sy-sock-file.h.
//
// Sockets are POSIX sockets waited on with poll(). Every wait and retry
// sleep is measured on the engine clock (sys/sy-clock.h), so tests compress
// them. A send never raises SIGPIPE: a peer that went away is a failed send.
//
// Results: the data operations (send, receive) answer 0 or -10 with a
// message and leave the connection to the caller, which closes it; the
// others answer 0 or -1 with a message and close whatever they created.
#ifndef SYS_SY_SOCK_H
#define SYS_SY_SOCK_H

#include <netinet/in.h>
#include <stdint.h>

#include "sys/sy-sync.h"

// The poll unit: the step of the default time-out and of the retry sleeps.
#define SY_SOCK_POLL_UNIT_US 100000

// At most this many bytes can be pushed back into a socket.
#define SY_SOCK_UNRECEIVE_MAX 8

// Room for a dotted IPv4 text with its NUL.
#define SY_SOCK_IPV4_TEXT_SIZE 16

// A socket address: a copy of the host text it was made from (owned by the
// record, freed by sy_sock_addr_free), the port, and the IPv4 address as the
// system takes it.
struct C_SOCK_ADDR {
  char* host;
  int32_t port;
  struct sockaddr_in addr;
};
static_assert(sizeof(struct sockaddr_in) == 16, "an IPv4 socket address is 16 bytes");

// A connected socket: its descriptor (-1 when none) and the bytes pushed
// back into it, which the next receive delivers first. Belongs to one
// thread at a time.
struct C_SOCKET {
  int fd;
  uint8_t pushed[SY_SOCK_UNRECEIVE_MAX];
  int32_t n_pushed;
};

// A listening socket: its descriptor (-1 when none) and a semaphore that
// exists while it listens. The library never waits on the semaphore; an
// owner that accepts on several threads serialises them with it.
struct C_SOCK_LISTENER {
  int fd;
  C_SEMAPHORE semaphore;
};

// Start-up and clean-up of the socket layer; nothing to do on this system,
// 0.
int sy_winsock_start(char* msg);
void sy_winsock_stop(void);

// Sets the default time-out: a value of 0 or more (microseconds) sets the
// poll count to value / SY_SOCK_POLL_UNIT_US; a negative one changes
// nothing. Process-wide; set at start-up.
void sy_socket_set_timeout(int microseconds);

// The default time-out in microseconds: poll count x SY_SOCK_POLL_UNIT_US
// (5 s unless set).
int sy_socket_timeout(void);

// 1 when the text is four groups of one to three decimal digits joined by
// dots, else 0.
int sy_is_dotted_address(const char* text);

// Fills a socket address for host and port. A dotted address is taken
// directly, another name is looked up (its first IPv4 address), and the
// empty (or null) host is the loopback address 127.0.0.1, so that a server
// set up without a host listens on this machine only; "0.0.0.0" listens on
// every interface. "failed to look up a host name '%s'." or "cannot
// allocate memory." and -1; 0.
int sy_sock_addr_init(char* msg, C_SOCK_ADDR* address, const char* host, int port);

// Frees the host text of an address.
void sy_sock_addr_free(C_SOCK_ADDR* address);

// A socket without a descriptor and without pushed-back bytes.
void sy_socket_init(C_SOCKET* socket);
void sy_socket_init2(C_SOCKET* socket);

// Takes over an accepted descriptor.
void sy_socket_attach(C_SOCKET* socket, int fd);

// Closes the descriptor when there is one and clears the record; 0.
int sy_socket_close(C_SOCKET* socket);
int sy_socket_close2(C_SOCKET* socket);

// Connects to an address, retrying a refused connect every 100 ms: with a
// time-out of T ms, ceil(T / 100) failures are allowed before giving up
// (the poll count when T is 0). Closing the socket later resets the
// connection. "cannot connect to %s:%d (%s) (C1903)." and -1; 0.
int sy_socket_connect(char* msg, C_SOCKET* socket, const C_SOCK_ADDR* address, int timeout_ms);

// The same for a host resolved as sy_sock_addr_init does ("cannot connect
// to %s:%d (hostname)." when it cannot be; C1902 when the connect fails).
int sy_socket_connect_host(char* msg, C_SOCKET* socket, const char* host, int port,
                           int timeout_ms);

// A listener without a descriptor.
void sy_listener_init(C_SOCK_LISTENER* listener);

// Creates the listener's semaphore and a TCP socket, binds it (retrying
// every 100 ms, 50 times, while the address is in use) and listens with a
// backlog of 5. "address already in use (%s:%d) (C184)." when the address
// stays in use; -1 with everything closed on any failure; 0.
int sy_socket_listen(char* msg, C_SOCK_LISTENER* listener, const C_SOCK_ADDR* address);

// The same for a host resolved here; 51 retries, C185.
int sy_socket_listen_host(char* msg, C_SOCK_LISTENER* listener, const char* host, int port);

// Closes semaphore and descriptor of a listening listener; 0.
int sy_listener_close(C_SOCK_LISTENER* listener);

// Waits for one connection and answers its descriptor; "failed to accept()
// (%s)." and -1.
int sy_socket_accept(char* msg, C_SOCK_LISTENER* listener);

// Receives exactly n bytes, pushed-back bytes first. Each step waits up to
// 5 s for data; a step that brings nothing (silence, or a peer that closed)
// is followed by a sleep, and the receive fails with "remote host not
// responded (C702)." once more than its limit of such steps came in a row:
// T / 200 steps with sleeps of 200 ms for a time-out of T ms, the poll count
// with sleeps of 100 ms for T = 0. *polls (when not null) gets the number of
// steps. 0, or -10 with a message.
int sy_socket_recv(char* msg, C_SOCKET* socket, void* buffer, int n, int timeout_ms, int* polls);

// Sends exactly n bytes with the same steps and limits ("remote host not
// responded (C703)."). 0, or -10 with a message.
int sy_socket_send(char* msg, C_SOCKET* socket, const void* buffer, int n, int timeout_ms);

// Receives exactly n bytes with blocking receives, pushed-back bytes first.
// A peer that closed is given 7 tries a second apart ("remote host not
// responded (C704)."); an interrupted receive is retried a second later, at
// most 10 times. 0, or -10 with a message.
int sy_socket_recv_blocking(char* msg, C_SOCKET* socket, void* buffer, int n);

// Sends exactly n bytes with blocking sends. 0, or -10 with a message.
int sy_socket_send_blocking(char* msg, C_SOCKET* socket, const void* buffer, int n);

// Replaces the pushed-back bytes with these n bytes, which the next receive
// delivers first. "data too big to unreceive (%d)." and -1 when n is above
// SY_SOCK_UNRECEIVE_MAX; 0.
int sy_socket_unreceive(char* msg, C_SOCKET* socket, const void* bytes, int n);

// A receive of zero bytes that never waits; the system's result (0 on a
// healthy socket, -1 on a bad descriptor).
int sy_socket_probe(C_SOCKET* socket);

// Looks a host name up and writes its first IPv4 address as dotted text
// into out (SY_SOCK_IPV4_TEXT_SIZE bytes); -16 when the lookup fails, 0.
int sy_host_ipv4_text(const char* host, char* out);

// sy_host_ipv4_text of this machine's host name (at most 128 bytes); -16
// when the name is not available.
int sy_local_ipv4_text(char* out);

#endif
