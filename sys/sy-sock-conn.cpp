// Connecting, listening, accepting and closing.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "sys/sy-sock.h"

namespace {

// Sleep between two connect or bind tries.
const int kRetrySleepMs = SY_SOCK_POLL_UNIT_US / 1000;

// Callers pass a saved number because sy_last_error_text reads errno, which calls made in between
// may have changed.
const char* error_text(int error) {
  errno = error;
  return sy_last_error_text();
}

const char* host_of(const C_SOCK_ADDR* address) { return address->host != nullptr ? address->host : ""; }

// One connect try on a fresh socket, waiting at most wait_ms clock
// milliseconds for the handshake. Answers the connected descriptor, or -1
// with the failure's error number in *error.
int connect_once(const C_SOCK_ADDR* address, int64_t wait_ms, int* error) {
  // Non-blocking, so that connect returns EINPROGRESS and the wait for the handshake can be
  // bounded with poll.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = errno;
    // -2 rather than -1 tells connect_with_retries that no socket could be made, which it reports
    // at once instead of trying again.
    return -2;
  }
  // Closing resets the connection instead of leaving it in TIME_WAIT.
  struct linger off = {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  int rc = connect(fd, (const struct sockaddr*)&address->addr, sizeof address->addr);
  if (rc != 0 && errno == EISCONN) rc = 0;
  if (rc != 0 && errno == EINPROGRESS) {
    // Fixed before the loop, so that polls restarted after a signal do not lengthen the wait.
    int64_t deadline = sy_clock_ms() + wait_ms;
    for (;;) {
      struct pollfd p = {fd, POLLOUT, 0};
      int64_t left = deadline - sy_clock_ms();
      // A negative time-out would make poll wait without limit, so at least one millisecond is
      // asked for. The division below rounds up: 1500 us becomes 2 ms.
      if (left < 1) left = 1;
      int ready = poll(&p, 1, (int)((sy_clock_real_us(left) + 999) / 1000));
      if (ready < 0 && errno == EINTR) continue;
      if (ready > 0) {
        // A writable descriptor only shows that the handshake has ended; SO_ERROR tells whether it
        // succeeded.
        int so_error = 0;
        socklen_t len = sizeof so_error;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
        if (so_error == 0) {
          rc = 0;
        } else {
          errno = so_error;
        }
        break;
      }
      if (ready < 0) break;
      // poll may come back empty before the clock reaches the deadline; the loop then waits for
      // the rest.
      if (sy_clock_ms() >= deadline) {
        errno = ETIMEDOUT;
        break;
      }
    }
  }
  if (rc != 0) {
    *error = errno;
    // The error number is stored before this call, since close may change errno.
    close(fd);
    return -1;
  }
  // The exact sends and receives wait with poll() and then call the system
  // once; a blocking descriptor keeps the blocking forms blocking.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Makes a fresh socket for each try and attaches the first one that connects to s. A timeout_ms of
// 0 takes the retry count from sy_socket_timeout; a negative one allows a single try. The site
// number only ends up in the message.
int connect_with_retries(char* msg, C_SOCKET* s, const C_SOCK_ADDR* address, int timeout_ms, int site) {
  int poll_count = sy_socket_timeout() / SY_SOCK_POLL_UNIT_US;
  int allowed = timeout_ms != 0
                    ? (int)(((int64_t)timeout_ms * 1000 + SY_SOCK_POLL_UNIT_US - 1) / SY_SOCK_POLL_UNIT_US)
                    : poll_count;
  // A handshake that does not finish is one failed try; it never waits
  // longer than the whole time-out.
  int64_t wait_ms = timeout_ms > 0 ? timeout_ms : (int64_t)poll_count * kRetrySleepMs;
  // A time-out shorter than one retry sleep still gives the handshake that long.
  if (wait_ms < kRetrySleepMs) wait_ms = kRetrySleepMs;
  for (int failures = 0;;) {
    int error = 0;
    int fd = connect_once(address, wait_ms, &error);
    if (fd >= 0) {
      sy_socket_attach(s, fd);
      return 0;
    }
    if (fd == -2) {
      return sy_msg(msg, "cannot connect to %s:%d (socket) (%s).", host_of(address), address->port,
                    error_text(error));
    }
    // Counting before comparing makes allowed the number of retries: with 3, four tries are made
    // with three sleeps between them.
    if (++failures > allowed) {
      return sy_msg(msg, "cannot connect to %s:%d (%s) (C%d).", host_of(address), address->port,
                    error_text(error), site);
    }
    sy_sleep_ms(kRetrySleepMs);
  }
}

// socket_text is a printf format that must take host, port and error text, in that order. On
// success the listener owns both the semaphore and the descriptor; each failure after the
// semaphore is made closes it again.
int listen_with_retries(char* msg, C_SOCK_LISTENER* listener, const C_SOCK_ADDR* address, int bind_tries,
                        const char* socket_text, int in_use_site) {
  if (sy_semaphore_create(msg, &listener->semaphore) < 0) return -1;
  const char* host = host_of(address);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    sy_semaphore_close(&listener->semaphore);
    return sy_msg(msg, socket_text, host, address->port, error_text(errno));
  }
  // Connections of an earlier run that linger in TIME_WAIT must not keep a
  // restarted server from its port; on this system the option never lets
  // two listeners share one.
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int rc = bind(fd, (const struct sockaddr*)&address->addr, sizeof address->addr);
  // bind_tries includes the bind above, so 51 means at most 50 sleeps. Only an address in use is
  // worth waiting for; other errors end the loop at once.
  for (int tries = 1; rc != 0 && errno == EADDRINUSE && tries < bind_tries; tries++) {
    sy_sleep_ms(kRetrySleepMs);
    rc = bind(fd, (const struct sockaddr*)&address->addr, sizeof address->addr);
  }
  if (rc == 0 && listen(fd, 5) == 0) {
    // Stored only on success: sy_listener_close goes by this field, so after a failure it does not
    // close the semaphore a second time.
    listener->fd = fd;
    return 0;
  }
  // Kept before the calls below can change errno. With rc 0 the bind worked and listen failed.
  int error = errno;
  if (rc == 0) {
    sy_msg(msg, "cannot access %s:%d (ls) (%s).", host, address->port, error_text(error));
  } else if (error == EADDRINUSE) {
    sy_msg(msg, "address already in use (%s:%d) (C%d).", host, address->port, in_use_site);
  } else {
    sy_msg(msg, "cannot access %s:%d (bd) (%s).", host, address->port, error_text(error));
  }
  close(fd);
  sy_semaphore_close(&listener->semaphore);
  return -1;
}

}  // namespace

void sy_socket_init(C_SOCKET* s) {
  s->fd = -1;
  s->n_pushed = 0;
}

void sy_socket_init2(C_SOCKET* s) { sy_socket_init(s); }

// Takes over fd without closing a descriptor that s already holds; the caller closes that one
// first.
void sy_socket_attach(C_SOCKET* s, int fd) {
  s->fd = fd;
  s->n_pushed = 0;
}

int sy_socket_close(C_SOCKET* s) {
  if (s->fd >= 0) close(s->fd);
  // Forgetting the number lets a repeated close do nothing, rather than close a descriptor that
  // has since been given the same number.
  s->fd = -1;
  s->n_pushed = 0;
  return 0;
}

int sy_socket_close2(C_SOCKET* s) { return sy_socket_close(s); }

int sy_socket_connect(char* msg, C_SOCKET* s, const C_SOCK_ADDR* address, int timeout_ms) {
  return connect_with_retries(msg, s, address, timeout_ms, 1903);
}

int sy_socket_connect_host(char* msg, C_SOCKET* s, const char* host, int port, int timeout_ms) {
  C_SOCK_ADDR address;
  // No buffer is passed because the message is written below. The address is freed after a failed
  // init too.
  if (sy_sock_addr_init(nullptr, &address, host, port) < 0) {
    sy_sock_addr_free(&address);
    return sy_msg(msg, "cannot connect to %s:%d (hostname).", host != nullptr ? host : "", port);
  }
  int rc = connect_with_retries(msg, s, &address, timeout_ms, 1902);
  sy_sock_addr_free(&address);
  return rc;
}

void sy_listener_init(C_SOCK_LISTENER* listener) {
  listener->fd = -1;
  listener->semaphore.handle = nullptr;
}

int sy_socket_listen(char* msg, C_SOCK_LISTENER* listener, const C_SOCK_ADDR* address) {
  return listen_with_retries(msg, listener, address, 51, "cannot create a connection to %s:%d (%s).", 184);
}

int sy_socket_listen_host(char* msg, C_SOCK_LISTENER* listener, const char* host, int port) {
  C_SOCK_ADDR address;
  // Here the message of the failed address init is kept for the caller.
  if (sy_sock_addr_init(msg, &address, host, port) < 0) {
    sy_sock_addr_free(&address);
    return -1;
  }
  int rc = listen_with_retries(msg, listener, &address, 52, "cannot create a socket %s:%d (%s).", 185);
  sy_sock_addr_free(&address);
  return rc;
}

int sy_listener_close(C_SOCK_LISTENER* listener) {
  // The descriptor stands for the semaphore as well, since listening sets it only when both exist.
  if (listener->fd >= 0) {
    sy_semaphore_close(&listener->semaphore);
    close(listener->fd);
    listener->fd = -1;
  }
  return 0;
}

int sy_socket_accept(char* msg, C_SOCK_LISTENER* listener) {
  for (;;) {
    int fd = accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    // A signal, or a client that gave up before it was accepted, does not harm the listener, so
    // the wait goes on.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return sy_msg(msg, "failed to accept() (%s).", error_text(errno));
  }
}
