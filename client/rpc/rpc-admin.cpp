/*
 * Sends one stop request to an engine daemon on this machine and hands back the code the daemon
 * answers with. The exchange runs over a non-blocking socket, and one deadline taken at the start
 * is shared by the connect and by both reads of the reply. The address is checked before a socket
 * exists, and the peer's user before any request byte leaves. Each failing path after the connect
 * closes the socket itself.
 */
#include "client/rpc/rpc-admin.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "client/rpc/rpc-wire.h"
#include "sys/sy-bytes.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "sys/sy-sock-peer.h"

namespace {

// Waits for fd to be ready for events until the deadline (engine clock).
bool ready(int fd, short events, int64_t deadline) {
  int64_t left = deadline - sy_clock_ms();
  if (left <= 0) return false;
  pollfd p = {fd, events, 0};
  // The extra millisecond rounds up: 400 us left would otherwise give a poll of 0 ms and a wait
  // that ends early.
  int wait_ms = static_cast<int>(sy_clock_real_us(left) / 1000) + 1;
  return poll(&p, 1, wait_ms) == 1 && (p.revents & events) != 0;
}

bool receive(int fd, void* out, size_t n, int64_t deadline) {
  size_t got = 0;
  while (got < n) {
    if (!ready(fd, POLLIN, deadline)) return false;
    ssize_t k = recv(fd, static_cast<char*>(out) + got, n - got, MSG_DONTWAIT);
    // A return of 0 means the peer closed, so a partial read fails; only EAGAIN and EINTR go round
    // again.
    if (k <= 0 && !(k < 0 && (errno == EAGAIN || errno == EINTR))) return false;
    if (k > 0) got += static_cast<size_t>(k);
  }
  return true;
}

}  // namespace

int vrxc_admin_stop(char* err, const char* host, int port, int timeout_ms) {
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host, &a.sin_addr) != 1 || (ntohl(a.sin_addr.s_addr) >> 24) != 127) {
    return sy_msg(err, "%s is not a loopback address.", host);
  }
  int64_t deadline = sy_clock_ms() + timeout_ms;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return sy_msg(err, "cannot connect to %s:%d (socket) (%s).", host, port, strerror(errno));
  int rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int e = errno;
  // The socket turns writable on a failed connect as well, so SO_ERROR decides the outcome.
  if (rc != 0 && e == EINPROGRESS && ready(fd, POLLOUT, deadline)) {
    socklen_t n = sizeof e;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &n);
    rc = e == 0 ? 0 : -1;
  }
  if (rc != 0) {
    close(fd);
    return sy_msg(err, "cannot connect to %s:%d (%s) (C1903).", host, port, strerror(e ? e : ETIMEDOUT));
  }
  if (PeerIsSameUser(fd) != 1) {
    close(fd);
    return sy_msg(err, "daemon on %s:%d belongs to another user.", host, port);
  }
  uint8_t request[RPC_MAGIC_SIZE + RPC_REQUEST_HEAD];
  memcpy(request, RPC_MAGIC, RPC_MAGIC_SIZE);
  sy_put_be32(request + 4, RPC_REQUEST_HEAD);
  sy_put_be32(request + 8, _OP_ADMIN_STOP);
  if (send(fd, request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) {
    close(fd);
    return sy_msg(err, "cannot send to %s:%d.", host, port);
  }
  uint8_t head[RPC_REPLY_HEAD];
  if (!receive(fd, head, sizeof head, deadline)) {
    close(fd);
    return sy_msg(err, "no reply from %s:%d.", host, port);
  }
  int32_t length = static_cast<int32_t>(sy_get_be32(head));
  int32_t code = static_cast<int32_t>(sy_get_be32(head + 4));
  // The message, up to what a reply of this size may carry.
  std::string rest;
  // The length counts the head already read; one outside this range only costs the message, and
  // the code is still returned.
  if (length >= RPC_REPLY_MIN && length <= RPC_REPLY_MIN + SY_MSG_SIZE) {
    rest.resize(static_cast<size_t>(length - RPC_REPLY_HEAD));
    if (!receive(fd, rest.data(), rest.size(), deadline)) rest.clear();
  }
  close(fd);
  // The text starts behind four bytes; without it err stays untouched.
  if (rest.size() > 4) sy_msg(err, "%s", rest.c_str() + 4);
  return code;
}
