// Exact sends and receives, polling and blocking, and pushed-back bytes.
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "sys/sy-sock.h"

namespace {

// Longest wait of one polling step for the socket to become ready.
const int64_t kStepWaitMs = 5000;

// The data operations answer -10 once their message is written.
int data_failure(int) { return -10; }

const char* error_text(int error) {
  errno = error;
  return sy_last_error_text();
}

// The empty-step limit and the sleep after an empty step of a polling send
// or receive with a time-out of timeout_ms.
void polling_limits(int timeout_ms, int* limit, int* sleep_ms) {
  if (timeout_ms > 0) {
    *limit = timeout_ms / 200;
    *sleep_ms = 200;
  } else {
    *limit = sy_socket_timeout() / SY_SOCK_POLL_UNIT_US;
    *sleep_ms = SY_SOCK_POLL_UNIT_US / 1000;
  }
}

// Waits up to one step for the descriptor to be ready for `events`: 1 ready,
// 0 not yet, -1 with errno when poll itself fails.
int wait_ready(int fd, short events) {
  // poll() skips a negative descriptor and would only time out.
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  struct pollfd p = {fd, events, 0};
  int64_t real_ms = (sy_clock_real_us(kStepWaitMs) + 999) / 1000;
  int rc = poll(&p, 1, (int)real_ms);
  if (rc < 0 && errno == EINTR) return 0;
  if (rc > 0 && (p.revents & POLLNVAL)) {
    errno = EBADF;
    return -1;
  }
  return rc < 0 ? -1 : (rc > 0 ? 1 : 0);
}

// Delivers pushed-back bytes first; answers how many went into buffer.
int take_pushed(C_SOCKET* s, uint8_t* buffer, int n) {
  int k = s->n_pushed < n ? s->n_pushed : n;
  if (k <= 0) return 0;
  memcpy(buffer, s->pushed, (size_t)k);
  memmove(s->pushed, s->pushed + k, (size_t)(s->n_pushed - k));
  s->n_pushed -= k;
  return k;
}

}  // namespace

int sy_socket_recv(char* msg, C_SOCKET* s, void* buffer, int n, int timeout_ms, int* polls) {
  uint8_t* out = (uint8_t*)buffer;
  int limit, sleep_ms;
  polling_limits(timeout_ms, &limit, &sleep_ms);
  if (n < 0) n = 0;
  int got = take_pushed(s, out, n);
  int steps = 0;
  int empty = 0;
  while (got < n) {
    steps++;
    int brought = 0;
    int ready = wait_ready(s->fd, POLLIN);
    if (ready < 0) {
      int error = errno;
      return data_failure(sy_msg(msg, "failed to poll socket %d (%s).", s->fd, error_text(error)));
    }
    if (ready > 0) {
      ssize_t k = recv(s->fd, out + got, (size_t)(n - got), MSG_DONTWAIT);
      if (k < 0 && errno != EINTR && errno != EAGAIN) {
        int error = errno;
        return data_failure(sy_msg(msg, "cannot receive from socket %d (%s).", s->fd, error_text(error)));
      }
      if (k > 0) brought = (int)k;
    }
    if (brought > 0) {
      got += brought;
      empty = 0;
      continue;
    }
    if (++empty > limit) return data_failure(sy_msg(msg, "remote host not responded (C702)."));
    sy_sleep_ms(sleep_ms);
  }
  if (polls != nullptr) *polls = steps;
  if (got != n) return data_failure(sy_msg(msg, "error on receiving from a remote host."));
  return 0;
}

int sy_socket_send(char* msg, C_SOCKET* s, const void* buffer, int n, int timeout_ms) {
  const uint8_t* in = (const uint8_t*)buffer;
  int limit, sleep_ms;
  polling_limits(timeout_ms, &limit, &sleep_ms);
  if (n < 0) n = 0;
  int sent = 0;
  int empty = 0;
  while (sent < n) {
    int brought = 0;
    int ready = wait_ready(s->fd, POLLOUT);
    if (ready < 0) {
      int error = errno;
      return data_failure(sy_msg(msg, "failed at poll socket %d (%s).", s->fd, error_text(error)));
    }
    if (ready > 0) {
      // Never blocks: the step's wait is the poll above.
      ssize_t k = send(s->fd, in + sent, (size_t)(n - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (k < 0 && errno != EINTR && errno != EAGAIN) {
        int error = errno;
        return data_failure(sy_msg(msg, "cannot send to socket %d (%d,%d,%d) (%s) (C3273).", s->fd, error,
                                   sent, n, error_text(error)));
      }
      if (k > 0) brought = (int)k;
    }
    if (brought > 0) {
      sent += brought;
      empty = 0;
      continue;
    }
    if (++empty > limit) return data_failure(sy_msg(msg, "remote host not responded (C703)."));
    sy_sleep_ms(sleep_ms);
  }
  if (sent != n) return data_failure(sy_msg(msg, "error on sending to a remote host."));
  return 0;
}

int sy_socket_recv_blocking(char* msg, C_SOCKET* s, void* buffer, int n) {
  uint8_t* out = (uint8_t*)buffer;
  if (n < 0) n = 0;
  int got = take_pushed(s, out, n);
  int interrupted = 0;
  int closed = 0;
  while (got < n) {
    ssize_t k = recv(s->fd, out + got, (size_t)(n - got), 0);
    if (k < 0) {
      int error = errno;
      if (error != EINTR) {
        return data_failure(sy_msg(msg, "remote host not responded (%d, %d, %d) (%s) (C5719).", s->fd,
                                   interrupted, error, error_text(error)));
      }
      if (++interrupted >= 10) {
        return data_failure(sy_msg(msg, "interrupted system call (%d, %d, %d) (%s) (C5720).", s->fd,
                                   interrupted, error, error_text(error)));
      }
      sy_sleep_ms(1000);
      continue;
    }
    if (k == 0) {
      if (++closed >= 7) return data_failure(sy_msg(msg, "remote host not responded (C704)."));
      sy_sleep_ms(1000);
      continue;
    }
    closed = 0;
    got += (int)k;
  }
  return 0;
}

int sy_socket_send_blocking(char* msg, C_SOCKET* s, const void* buffer, int n) {
  const uint8_t* in = (const uint8_t*)buffer;
  if (n < 0) n = 0;
  int poll_count = sy_socket_timeout() / SY_SOCK_POLL_UNIT_US;
  int sent = 0;
  int empty = 0;
  while (sent < n) {
    ssize_t k = send(s->fd, in + sent, (size_t)(n - sent), MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      int error = errno;
      return data_failure(sy_msg(msg, "cannot send to socket %d (%d,%d,%d) (%s) (C3272).", s->fd, error, sent,
                                 n, error_text(error)));
    }
    if (k == 0) {
      if (++empty > poll_count) return data_failure(sy_msg(msg, "remote host not responded (C705)."));
      sy_sleep_ms(SY_SOCK_POLL_UNIT_US / 1000);
      continue;
    }
    empty = 0;
    sent += (int)k;
  }
  if (sent != n) return data_failure(sy_msg(msg, "error on sending to a remote host."));
  return 0;
}

int sy_socket_unreceive(char* msg, C_SOCKET* s, const void* bytes, int n) {
  if (n > SY_SOCK_UNRECEIVE_MAX || n < 0) return sy_msg(msg, "data too big to unreceive (%d).", n);
  if (n > 0) memcpy(s->pushed, bytes, (size_t)n);
  s->n_pushed = n;
  return 0;
}

int sy_socket_probe(C_SOCKET* s) {
  char none;
  // A zero-byte receive here waits for data like any other, so it must not
  // wait; a healthy socket without data then says "try again".
  int rc = (int)recv(s->fd, &none, 0, MSG_DONTWAIT);
  if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  return rc;
}
