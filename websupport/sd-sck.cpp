/*
 * Carries raw bytes and framed packets over stream sockets, with poll doing the waiting before a
 * receive. A mode stored by sd_set_option decides how sd_send_by_option and sd_recv_by_option
 * behave. Packet sends and the mode receives share the one io buffer of the sd_socket, so a
 * received pointer dies with the next such call. A client request checks the handle, connects,
 * runs one exchange and closes the socket, while the reply stays in that buffer. sd_socket_init
 * has to run before the other calls on a socket.
 */
#include "websupport/sd-sck.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sys/sy-clock.h"
#include "websupport/sd-msg.h"
#include "websupport/sd-unix.h"
#include "websupport/ws-sock.h"

namespace {

constexpr int kDefaultExactWaitMs = 180000;
constexpr int kDefaultMarkIdleMs = 3000;
constexpr int kChunk = 65536;

void put_be32(char* p, uint32_t v) {
  p[0] = static_cast<char>(v >> 24);
  p[1] = static_cast<char>(v >> 16);
  p[2] = static_cast<char>(v >> 8);
  p[3] = static_cast<char>(v);
}

// Reads through unsigned char, since a plain char of 0x80 or more may be negative and would spread
// its sign into the higher bytes.
uint32_t get_be32(const char* p) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
  return (static_cast<uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

// 1 readable, 0 the wait ran out, -1 it failed. wait_ms < 0: no limit.
int wait_readable(int fd, int64_t wait_ms) {
  struct pollfd p = {fd, POLLIN, 0};
  int timeout = -1;
  if (wait_ms >= 0) {
    int64_t us = sy_clock_real_us(wait_ms);
    // Rounds up to whole milliseconds: 1000 us gives 1, 1001 us gives 2. Rounding down would turn
    // a last fraction of a millisecond into a poll that returns at once, and the calling loops
    // would spin.
    timeout = static_cast<int>((us + 999) / 1000);
  }
  // A poll interrupted by a signal is repeated with the full timeout up to five times; the sixth
  // interruption counts as a failure.
  for (int tries = 0;; tries++) {
    int r = poll(&p, 1, timeout);
    if (r >= 0) return r > 0 ? 1 : 0;
    if (errno != EINTR || tries >= 5) return -1;
  }
}

// Family and port are filled in even when the host cannot be resolved, so only the result tells
// whether out may be used. The text from HostAddressText is freed here on both paths.
bool resolve(const char* host, struct sockaddr_in* out, int port) {
  memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  out->sin_port = htons(static_cast<uint16_t>(port));
  char* dotted = HostAddressText(host);
  bool ok = dotted != nullptr && inet_pton(AF_INET, dotted, &out->sin_addr) == 1;
  free(dotted);
  return ok;
}

// The loops of the modes that wait for more: one poll that waits at most
// the time left, so that no processor is spent while the line is quiet.
int poll_chunk(char* errbuf, sd_socket* s, int* got, int64_t wait_ms) {
  // The read goes straight behind the bytes already held, so room for a whole chunk and the
  // closing NUL must exist before it.
  if (sd_buffer_reserve(&s->io, s->io.length + kChunk + 1) != 0) return SD_TAG(errbuf, -1);
  int r = sd_recv_poll(errbuf, s, s->io.data + s->io.length, got, kChunk, static_cast<int>(wait_ms));
  // Bytes that arrived before a close are counted too, so a result of 1 can still come with new
  // data.
  s->io.length += *got;
  s->io.data[s->io.length] = '\0';
  return r;
}

}  // namespace

// The handle given to callers; the client calls compare the leading signature before they touch
// the socket.
struct sd_client {
  unsigned char signature[8];
  sd_socket socket;
};

namespace {
const unsigned char kSignature[8] = {0xAA, 0xBB, 0x1D, 0xDD, 0x32, 0x12, 0x09, 0xAA};
}

// Overwrites the descriptor without closing it, so a socket in use goes through sd_socket_release,
// which cleans up first and then comes here. Option 0 is SD_OPTION_PACKET, but with a check of 0
// until sd_set_option stores another.
void sd_socket_init(char* errbuf, sd_socket* s) {
  s->socket = 0;
  s->peer_address = 0;
  s->peer_port = 0;
  s->timeout = 0;
  s->option = 0;
  s->check = 0;
  s->fixed = 0;
  s->budget_ms = 0;
  s->first_ms = 0;
  s->idle_ms = 0;
  s->errbuf = errbuf;
  sd_buffer_init(&s->mark, errbuf);
  sd_buffer_init(&s->io, errbuf);
}

void sd_socket_release(char* errbuf, sd_socket* s) {
  sd_buffer_release(&s->mark);
  sd_buffer_release(&s->io);
  if (s->socket > 0) close(s->socket);
  sd_socket_init(errbuf, s);
}

int sd_is_ipv4(const char* text) {
  if (text == nullptr) return 0;
  int groups = 0;
  const char* p = text;
  for (;;) {
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      digits++;
      p++;
    }
    if (digits < 1 || digits > 3) return 0;
    groups++;
    if (*p == '\0') return groups == 4 ? 1 : 0;
    if (*p != '.' || groups == 4) return 0;
    p++;
  }
}

namespace {

// Binds fd to a (a failed bind retried every second, retries more times)
// and listens: 0, 1 the bind kept failing, 2 listen failed. fd is closed on
// failure and stored in s on success.
int bind_and_listen(sd_socket* s, int fd, const struct sockaddr_in& a, int backlog, int retries) {
  int one = 1;
  // Without this, a restarted listener could not bind while connections of its predecessor are
  // still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Every bind error is retried, not just a port in use. With retries 3 there are four attempts
  // and three pauses; with 0 there is one attempt and no pause.
  for (int attempt = 0;; attempt++) {
    if (bind(fd, reinterpret_cast<const struct sockaddr*>(&a), sizeof a) == 0) break;
    if (attempt >= retries) {
      close(fd);
      return 1;
    }
    sy_sleep_ms(1000);
  }
  if (listen(fd, backlog) != 0) {
    close(fd);
    return 2;
  }
  s->socket = fd;
  return 0;
}

}  // namespace

int sd_listen(char* errbuf, sd_socket* s, const char* host, int port, int backlog, int retries) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return sd_msg(errbuf, "%s", strerror(errno));
  struct sockaddr_in a;
  if (!resolve(host, &a, port)) {
    // s does not own the descriptor yet, so it has to be closed here.
    close(fd);
    return sd_msg(errbuf, "cannot get host entry (C9822)");
  }
  // On results 1 and 2 the descriptor is already closed, so only the message remains to be
  // written; a second close could hit a descriptor reused by another thread.
  int r = bind_and_listen(s, fd, a, backlog, retries);
  if (r == 1) return sd_msg(errbuf, "cannot bind (%s:%d)", host, port);
  if (r == 2) return sd_msg(errbuf, "cannot listen a socket (C9822)");
  return 0;
}

int sd_listen_any(char* errbuf, sd_socket* s, int port, int backlog, int retries) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return sd_msg(errbuf, "%s", strerror(errno));
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  // Loopback only: a listener of this machine's programs is never reachable
  // from the network.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int r = bind_and_listen(s, fd, a, backlog, retries);
  if (r == 1) return sd_msg(errbuf, "cannot bind (%d)", port);
  if (r == 2) return sd_msg(errbuf, "cannot listen socket (C98523)");
  return 0;
}

// The accepted descriptor belongs to the caller, who has to close it. s goes on listening and
// keeps just the peer's address and port, until the next accept overwrites them.
int sd_accept(char* errbuf, sd_socket* s, int* client_socket, uint32_t* peer_address, int* peer_port,
              int wait_ms) {
  if (client_socket != nullptr) *client_socket = -1;
  int w = wait_readable(s->socket, wait_ms);
  if (w <= 0) {
    if (w == 0) {
      sd_msg(errbuf, "connection timed out (%d.%d) (C5512)", wait_ms / 1000, (wait_ms % 1000) * 1000);
      return 1;
    }
    return sd_msg(errbuf, "cannot accept client from socket %d (C5513)", s->socket);
  }
  struct sockaddr_in from;
  socklen_t n = sizeof from;
  int c = accept4(s->socket, reinterpret_cast<struct sockaddr*>(&from), &n, SOCK_CLOEXEC);
  if (c < 0) {
    perror("accept:");
    return sd_msg(errbuf, "cannot accept client from socket %d (C5513)", s->socket);
  }
  s->peer_address = from.sin_addr.s_addr;
  s->peer_port = from.sin_port;
  if (client_socket != nullptr) *client_socket = c;
  if (peer_address != nullptr) *peer_address = s->peer_address;
  if (peer_port != nullptr) *peer_port = s->peer_port;
  return 0;
}

int sd_connect(char* errbuf, sd_socket* s, const char* host, int port) {
  struct sockaddr_in a;
  if (!resolve(host, &a, port)) return sd_msg(errbuf, "cannot get host entry");
  char dotted[WS_ADDRESS_SIZE];
  inet_ntop(AF_INET, &a.sin_addr, dotted, sizeof dotted);
  int error = 0;
  int fd = ConnectTcp(dotted, port, 0, nullptr, &error);
  if (fd < 0) return sd_msg(errbuf, "cannot connect to server (%s:%d)", host, port);
  // Linger switched on with zero seconds makes close drop unsent data and send a reset, which
  // leaves no TIME_WAIT on this side.
  struct linger l = {1, 0};
  if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) {
    close(fd);
    return sd_msg(errbuf, "cannot set linger option on socket");
  }
  // An earlier descriptor in s would be overwritten, not closed, so call sd_close before
  // connecting again.
  s->socket = fd;
  return 0;
}

// Resetting the field to 0 makes a second close do nothing. The buffers are kept, so data received
// earlier can still be read after the close.
int sd_close(char*, sd_socket* s) {
  if (s->socket > 0) close(s->socket);
  s->socket = 0;
  return 0;
}

int sd_close_gracefully(char* errbuf, sd_socket* s) {
  if (s->socket > 0) shutdown(s->socket, SHUT_RD);
  return sd_close(errbuf, s);
}

int sd_send(char* errbuf, sd_socket* s, const void* bytes, int count) {
  if (count <= 0) return 0;
  // MSG_NOSIGNAL turns a vanished peer into an error result instead of a SIGPIPE, which by default
  // ends the process. There is one send call; a short count is reported as a failure although part
  // of the bytes may have gone out.
  ssize_t sent = send(s->socket, bytes, static_cast<size_t>(count), MSG_NOSIGNAL);
  if (sent != count) {
    return sd_msg(errbuf, "cannot send %d bytes %d,%d (C3234)", count, static_cast<int>(sent), getpid());
  }
  return 0;
}

// payload must not point into s->io, as the reply of an earlier receive does: the header is
// written over that buffer before the payload is copied.
int sd_send_packet(char* errbuf, sd_socket* s, int code, const void* payload, int count, uint32_t check) {
  // Checking count first keeps count + 16 from overflowing and the frame within what
  // sd_recv_packet accepts; the largest payload is 67108848 bytes.
  if (count < 0 || count > SD_FRAME_MAX - 16) return sd_msg(errbuf, "cannot send %d bytes %d,%d (C3234)", count, 0, getpid());
  int total = count + 16;
  if (sd_buffer_reserve(&s->io, total) != 0) return SD_TAG(errbuf, -1);
  put_be32(s->io.data, static_cast<uint32_t>(total));
  // A 5-byte payload gives total 21 (0x15); with SD_FRAME_CHECK the check word becomes 0x54515653.
  put_be32(s->io.data + 4, static_cast<uint32_t>(total) ^ check);
  put_be32(s->io.data + 8, static_cast<uint32_t>(code));
  put_be32(s->io.data + 12, 0);
  if (count > 0) memcpy(s->io.data + 16, payload, static_cast<size_t>(count));
  s->io.length = total;
  if (sd_send(errbuf, s, s->io.data, total) != 0) return SD_TAG(errbuf, -1);
  return 0;
}

// The code travels only in packet mode; the other modes send the bare payload and drop it.
int sd_send_by_option(char* errbuf, sd_socket* s, int code, const void* payload, int count) {
  if (s->option == SD_OPTION_PACKET) return sd_send_packet(errbuf, s, code, payload, count, s->check);
  return sd_send(errbuf, s, payload, count);
}

int sd_recv_poll(char* errbuf, sd_socket* s, char* destination, int* received, int max, int wait_ms) {
  *received = 0;
  while (*received < max) {
    // Only the wait for the first byte uses wait_ms. After that a zero wait takes what is already
    // there, so the call ends at the first gap or when max is reached.
    int w = wait_readable(s->socket, *received == 0 ? wait_ms : 0);
    if (w == 0) return 0;
    if (w < 0) {
      sd_msg(errbuf, "cannot select %d,%d (C1882)", s->socket, s->socket + 1);
      return -1;
    }
    ssize_t r = recv(s->socket, destination + *received, static_cast<size_t>(max - *received), 0);
    // recv gives 0 when the peer has closed. This and a read error both return 1, with received
    // still holding what came earlier in this call.
    if (r <= 0) {
      if (r < 0 && errno == EINTR) continue;
      sd_msg(errbuf, "cannot recv %d,%d,%d (C1883)", static_cast<int>(r), max - *received, s->socket);
      return 1;
    }
    *received += static_cast<int>(r);
  }
  return 0;
}

int sd_recv_exact(char* errbuf, sd_socket* s, char* destination, int count) {
  // The wait starts anew after each piece, so it limits the silence between pieces and not the
  // whole receive.
  int wait = s->timeout > 0 ? s->timeout : kDefaultExactWaitMs;
  int got = 0;
  while (got < count) {
    if (wait_readable(s->socket, wait) <= 0) return sd_msg(errbuf, "connection timed out (C1852)");
    ssize_t r = recv(s->socket, destination + got, static_cast<size_t>(count - got), 0);
    if (r < 0 && errno == EINTR) continue;
    // A close or read error ends the loop early, and the message then names the bytes still
    // missing: 8 wanted and 3 received reports 5.
    if (r <= 0) break;
    got += static_cast<int>(r);
  }
  if (got < count) return sd_msg(errbuf, "cannot receive %d bytes (C1853)", count - got);
  return 0;
}

int sd_recv_packet(char* errbuf, sd_socket* s, int* code, char** payload, int* payload_length, uint32_t check) {
  // Only the total length and the check word are read at first, because the length decides how
  // much to reserve for the rest.
  char header[8];
  int r = sd_recv_exact(errbuf, s, header, 8);
  if (r != 0) {
    sd_msg(errbuf, "cannot receive packet header %d (C6813)", s->socket);
    return r;
  }
  uint32_t total = get_be32(header);
  uint32_t word = get_be32(header + 4);
  // A second XOR with the same constant gives back the total, so a sender using another constant
  // is refused here, before its length is used.
  if ((word ^ check) != total) return sd_msg(errbuf, "cannot decode packet header %08X (C6814)", check);
  // A length below the header would put the code and payload outside what
  // was received; one above the cap would let a peer make us allocate at
  // will.
  if (total < 16 || total > SD_FRAME_MAX) return sd_msg(errbuf, "invalid packet length %u (C6815)", total);
  int n = static_cast<int>(total);
  // n - 8 bytes are still to come and one more holds the NUL. For a 5-byte payload n is 21: 13
  // bytes are read, with the code at 0, the reserved word at 4, the payload at 8 and the NUL at
  // 13.
  if (sd_buffer_reserve(&s->io, n - 7) != 0) return SD_TAG(errbuf, -1);
  if (sd_recv_exact(errbuf, s, s->io.data, n - 8) != 0) return SD_TAG(errbuf, -1);
  s->io.data[n - 8] = '\0';
  s->io.length = n - 8;
  *code = static_cast<int>(get_be32(s->io.data));
  *payload = s->io.data + 8;
  *payload_length = n - 16;
  return 0;
}

int sd_recv_until_mark(char* errbuf, sd_socket* s, char** data, int* length, const void* mark, int mark_count) {
  // The limit is for silence, not for the whole receive: started is taken anew for each round that
  // brought data, while an empty poll does not renew it.
  int limit = s->timeout > 0 ? s->timeout : kDefaultMarkIdleMs;
  s->io.length = 0;
  const char* m = static_cast<const char*>(mark);
  for (;;) {
    int64_t started = sy_clock_ms();
    int got = 0;
    bool closed = false;
    int before = s->io.length;
    while (got == 0) {
      int64_t left = limit - (sy_clock_ms() - started);
      if (left <= 0) {
        return sd_msg(errbuf, "recv data timed out %d>%d msec (C5481)", static_cast<int>(sy_clock_ms() - started),
                      s->timeout);
      }
      int r = poll_chunk(errbuf, s, &got, left);
      if (r == 1) {
        // The last bytes can arrive together with the close, so they are searched before the call
        // gives up.
        closed = true;
        break;
      }
      if (r != 0) return SD_TAG(errbuf, r);
    }
    // Search from mark_count bytes before the new ones, so that a mark split
    // over two chunks is found.
    int from = before - mark_count > 0 ? before - mark_count : 0;
    // With 100 bytes held before and a 4-byte mark the search starts at 96, with 2 held at 0. A
    // mark_count of 0 never matches, so such a receive ends only by timeout, close or failure.
    for (int k = from; mark_count > 0 && k + mark_count <= s->io.length; k++) {
      // The result is everything held, including the mark and whatever came behind it. The next
      // mark receive starts with an empty buffer, so the caller must use those extra bytes now.
      if (memcmp(s->io.data + k, m, static_cast<size_t>(mark_count)) == 0) {
        *data = s->io.data;
        *length = s->io.length;
        return 0;
      }
    }
    if (closed) return sd_msg(errbuf, "cannot find cmd mark %d,%d,%d (C8951)", mark_count, s->io.length, 1);
  }
}

int sd_recv_fixed(char* errbuf, sd_socket* s, char** data, int* length, int count) {
  // The cap keeps a bad count from causing a huge reservation and the additions below from
  // overflowing.
  if (count < 0 || count > SD_FRAME_MAX) return sd_msg(errbuf, "cannot receive %d bytes (C1853)", count);
  if (sd_buffer_reserve(&s->io, count + 9) != 0) return SD_TAG(errbuf, -1);
  if (sd_recv_exact(errbuf, s, s->io.data, count) != 0) return SD_TAG(errbuf, -1);
  s->io.data[count] = '\0';
  s->io.length = count;
  *data = s->io.data;
  *length = count;
  return 0;
}

namespace {

// Options 3 and 4: take what comes until the limit has passed since the
// start (or, idle, since the last data) or the peer closes.
int recv_timed(char* errbuf, sd_socket* s, char** data, int* length, int first_ms, int idle_ms, bool restart) {
  s->io.length = 0;
  int64_t mark_time = sy_clock_ms();
  // With restart, first_ms 5000 and idle_ms 300, data arriving at 1200 ms moves the end from 5000
  // to 1500 ms, and later data moves it again.
  int limit = first_ms;
  for (;;) {
    int64_t left = limit - (sy_clock_ms() - mark_time);
    if (left <= 0) break;
    int got = 0;
    int r = poll_chunk(errbuf, s, &got, left);
    if (r < 0) return SD_TAG(errbuf, r);
    if (got > 0 && restart) {
      mark_time = sy_clock_ms();
      limit = idle_ms;
    }
    // A closed peer is a normal end here: what has come so far is returned with 0.
    if (r == 1) break;
  }
  // poll_chunk leaves a message when the peer closes, which must not remain beside a successful
  // result.
  if (errbuf != nullptr) errbuf[0] = '\0';
  // With a limit of 0 or less nothing was polled and the buffer may not exist yet; the caller
  // still gets an empty text with its NUL.
  if (s->io.data == nullptr && sd_buffer_reserve(&s->io, 1) != 0) return SD_TAG(errbuf, -1);
  s->io.data[s->io.length] = '\0';
  *data = s->io.data;
  *length = s->io.length;
  return 0;
}

}  // namespace

// Without restart the limit stays counted from the start, so the second wait value has no effect.
int sd_recv_for(char* errbuf, sd_socket* s, char** data, int* length, int budget_ms) {
  return recv_timed(errbuf, s, data, length, budget_ms, budget_ms, false);
}

int sd_recv_idle(char* errbuf, sd_socket* s, char** data, int* length, int first_ms, int idle_ms) {
  return recv_timed(errbuf, s, data, length, first_ms, idle_ms, true);
}

// Only the parameters of the chosen option are stored; those of the others keep their earlier
// values. The option is set before it is checked, so an unknown one stays in s and
// sd_recv_by_option refuses it later.
int sd_set_option(char* errbuf, sd_socket* s, int option, const sd_option_params& p) {
  s->option = option;
  switch (option) {
    case SD_OPTION_PACKET:
      s->check = p.check;
      return 0;
    case SD_OPTION_MARK:
      // A null mark is stored with length 0 whatever mark_count says, so no bytes are read through
      // it.
      if (sd_buffer_set(&s->mark, p.mark, p.mark != nullptr ? p.mark_count : 0) != 0) return SD_TAG(errbuf, -1);
      return 0;
    case SD_OPTION_FIXED:
      s->fixed = p.fixed;
      return 0;
    case SD_OPTION_BUDGET:
      s->budget_ms = p.budget_ms;
      return 0;
    case SD_OPTION_IDLE:
      s->first_ms = p.first_ms;
      s->idle_ms = p.idle_ms;
      return 0;
    default:
      return sd_msg(errbuf, "unknown socket option %d (C8112)", option);
  }
}

// Only a packet carries a code, so the other modes report 0.
int sd_recv_by_option(char* errbuf, sd_socket* s, int* code, char** data, int* length) {
  *code = 0;
  switch (s->option) {
    case SD_OPTION_PACKET:
      return sd_recv_packet(errbuf, s, code, data, length, s->check);
    case SD_OPTION_MARK:
      return sd_recv_until_mark(errbuf, s, data, length, s->mark.data, s->mark.length);
    case SD_OPTION_FIXED:
      return sd_recv_fixed(errbuf, s, data, length, s->fixed);
    case SD_OPTION_BUDGET:
      return sd_recv_for(errbuf, s, data, length, s->budget_ms);
    case SD_OPTION_IDLE:
      return sd_recv_idle(errbuf, s, data, length, s->first_ms, s->idle_ms);
    default:
      return sd_msg(errbuf, "unknown socket option %d (C8113)", s->option);
  }
}

int sd_client_create(char* errbuf, sd_client** client) {
  *client = static_cast<sd_client*>(calloc(1, sizeof(sd_client)));
  if (*client == nullptr) return sd_msg(errbuf, "cannot allocate %d bytes (C8231)", static_cast<int>(sizeof(sd_client)));
  memcpy((*client)->signature, kSignature, sizeof kSignature);
  // The errbuf pointer is stored in the socket and passed to its buffers, so keep that memory
  // alive as long as the client.
  sd_socket_init(errbuf, &(*client)->socket);
  sd_option_params p;
  p.check = SD_FRAME_CHECK;
  // sd_socket_init left check at 0, which would not match the peer's frames. Setting this option
  // only stores two fields and cannot fail, so its result is not looked at.
  sd_set_option(errbuf, &(*client)->socket, SD_OPTION_PACKET, p);
  return 0;
}

// Tells a client from another object by its first eight bytes, so a non-null pointer must still
// lead to readable memory.
int sd_client_check(char* errbuf, const sd_client* client) {
  if (client == nullptr || memcmp(client->signature, kSignature, sizeof kSignature) != 0) {
    return sd_msg(errbuf, "invalid handle (C3921)");
  }
  return 0;
}

namespace {

// One framed exchange over the client's connected socket, which it closes.
int exchange(char* errbuf, sd_socket* s, int code, const void* payload, int count, int* status, char** reply,
             int* reply_length, int timeout_ms) {
  // A timeout of 0 or less keeps the one set by an earlier request on this client, or the 180 s
  // default when there was none.
  if (timeout_ms > 0) s->timeout = timeout_ms;
  int r = sd_send_by_option(errbuf, s, code, payload, count);
  if (r == 0) {
    int reply_code = 0;
    char* data = nullptr;
    int length = 0;
    r = sd_recv_by_option(errbuf, s, &reply_code, &data, &length);
    // The outputs are written only on success. A result of 0 says that a reply came; whether the
    // peer carried out the command is in status.
    if (r == 0) {
      *status = reply_code;
      *reply = data;
      *reply_length = length;
    }
  }
  // Closed on success and failure alike, as each request makes its own connection; reply points
  // into s->io, which sd_close leaves alone.
  sd_close(errbuf, s);
  return r;
}

}  // namespace

// -1 stands for a bad handle as well as a failed exchange, while -5 means that no connection was
// made and nothing was sent.
int sd_client_request(char* errbuf, sd_client* client, int port, int code, const void* payload, int count,
                      int* status, char** reply, int* reply_length, int timeout_ms) {
  if (sd_client_check(errbuf, client) != 0) return -1;
  sd_socket* s = &client->socket;
  if (sd_connect(errbuf, s, "127.0.0.1", port) != 0) return -5;
  return exchange(errbuf, s, code, payload, count, status, reply, reply_length, timeout_ms);
}

// Differs from sd_client_request only in how it connects; sd_connect_unix has to leave the
// descriptor in s->socket, which exchange uses and closes.
int sd_client_request_unix(char* errbuf, sd_client* client, const char* path, int code, const void* payload,
                           int count, int* status, char** reply, int* reply_length, int timeout_ms) {
  if (sd_client_check(errbuf, client) != 0) return -1;
  sd_socket* s = &client->socket;
  if (sd_connect_unix(errbuf, s, path) != 0) return -5;
  return exchange(errbuf, s, code, payload, count, status, reply, reply_length, timeout_ms);
}

// A reply obtained from this client lies in its socket's buffer, so copy what is still needed
// before this call.
int sd_client_destroy(char* errbuf, sd_client* client) {
  if (sd_client_check(errbuf, client) != 0) return -1;
  sd_socket_release(errbuf, &client->socket);
  free(client);
  return 0;
}
