// The sd library's socket layer: sd_socket (a listening or connected TCP
// socket with five receive modes), the TxfPacket framing of the filter
// protocol, and sd_client, which makes one framed request and reply over a
// fresh connection to 127.0.0.1.
//
// TxfPacket on the wire (all integers big-endian):
//
//   offset  width  field
//   0       4      total length: 16 + payload length
//   4       4      check word: total length XOR the frame check constant
//   8       4      code: command in a request, status in a reply (0 success)
//   12      4      reserved, written as zeros, never read
//   16      n      payload
//
// A frame whose check word does not match, whose total length is below 16
// or above SD_FRAME_MAX is refused before its body is read; the caller
// closes that connection and goes on with the next.
//
// Conventions of websupport/sd-msg.h: errbuf first, 0 success, a site-coded
// message otherwise, the location tag "(sck:<line>)" added on the way up.
// Every wait is measured on the project clock (sys/sy-clock.h). Received
// data points into the object's I/O buffer, is followed by a NUL and stays
// valid until the object's next receive or send. An sd_socket or sd_client
// belongs to one thread at a time.
#ifndef WEBSUPPORT_SD_SCK_H
#define WEBSUPPORT_SD_SCK_H

#include <stdint.h>

#include "websupport/sd-buffer.h"

// The frame check constant shared by the filter daemon and its client.
#define SD_FRAME_CHECK 0x54515646u

// The largest frame taken, header included.
#define SD_FRAME_MAX (64 * 1024 * 1024)

// Receive options.
enum SdOption {
  SD_OPTION_PACKET = 0,  // one TxfPacket; parameter: check constant
  SD_OPTION_MARK = 1,    // until a mark byte sequence; parameters: mark bytes and count
  SD_OPTION_FIXED = 2,   // exactly n bytes; parameter: n
  SD_OPTION_BUDGET = 3,  // all that arrives within a time budget (ms)
  SD_OPTION_IDLE = 4,    // until the line goes idle; parameters: first and idle wait (ms)
};

struct sd_option_params {
  uint32_t check = SD_FRAME_CHECK;
  const void* mark = nullptr;
  int mark_count = 0;
  int fixed = 0;
  int budget_ms = 0;
  int first_ms = 0;
  int idle_ms = 0;
};

struct sd_socket {
  int socket;          // 0 none
  uint32_t peer_address;  // network byte order, of the last accepted client
  int peer_port;       // network byte order, as taken
  int timeout;         // ms; <= 0: 180 s for one wait of an exact receive, 3000 ms idle of a mark receive
  int option;
  uint32_t check;
  sd_buffer mark;
  int fixed;
  int budget_ms;
  int first_ms;
  int idle_ms;
  sd_buffer io;
  char* errbuf;
};

void sd_socket_init(char* errbuf, sd_socket* s);
void sd_socket_release(char* errbuf, sd_socket* s);

// A listening TCP socket on host (a dotted address or a name) and port; a
// failed bind is retried every second, retries more times.
int sd_listen(char* errbuf, sd_socket* s, const char* host, int port, int backlog, int retries);
// The same without a host: every local address the product listens on,
// which is the loopback address 127.0.0.1 alone, so that nothing on the
// network reaches it.
int sd_listen_any(char* errbuf, sd_socket* s, int port, int backlog, int retries);
// 0 with the accepted socket, 1 when nothing came within wait_ms, -1.
int sd_accept(char* errbuf, sd_socket* s, int* client_socket, uint32_t* peer_address, int* peer_port,
              int wait_ms);
// Connects (closing resets the connection at once).
int sd_connect(char* errbuf, sd_socket* s, const char* host, int port);
int sd_close(char* errbuf, sd_socket* s);
int sd_close_gracefully(char* errbuf, sd_socket* s);

int sd_send(char* errbuf, sd_socket* s, const void* bytes, int count);
int sd_send_packet(char* errbuf, sd_socket* s, int code, const void* payload, int count, uint32_t check);
int sd_send_by_option(char* errbuf, sd_socket* s, int code, const void* payload, int count);

// Reads what is there, up to max bytes, waiting at most wait_ms for the
// first: 0 (data or none), 1 the peer closed or the read failed, negative
// the wait failed.
int sd_recv_poll(char* errbuf, sd_socket* s, char* destination, int* received, int max, int wait_ms);
int sd_recv_exact(char* errbuf, sd_socket* s, char* destination, int count);

int sd_recv_packet(char* errbuf, sd_socket* s, int* code, char** payload, int* payload_length, uint32_t check);
int sd_recv_until_mark(char* errbuf, sd_socket* s, char** data, int* length, const void* mark, int mark_count);
int sd_recv_fixed(char* errbuf, sd_socket* s, char** data, int* length, int count);
int sd_recv_for(char* errbuf, sd_socket* s, char** data, int* length, int budget_ms);
int sd_recv_idle(char* errbuf, sd_socket* s, char** data, int* length, int first_ms, int idle_ms);

int sd_set_option(char* errbuf, sd_socket* s, int option, const sd_option_params& params);
int sd_recv_by_option(char* errbuf, sd_socket* s, int* code, char** data, int* length);

// Four groups of one to three decimal digits joined by single dots.
int sd_is_ipv4(const char* text);

struct sd_client;

int sd_client_create(char* errbuf, sd_client** client);
int sd_client_check(char* errbuf, const sd_client* client);
// -5 when it cannot connect; the reply stays in the handle until the next
// request.
int sd_client_request(char* errbuf, sd_client* client, int port, int code, const void* payload, int count,
                      int* status, char** reply, int* reply_length, int timeout_ms);
int sd_client_destroy(char* errbuf, sd_client* client);

#endif
