// The take-over of a running tqv-engined's port, and the old daemon's
// word to its successor.
//
// The successor sends STOP, then listens on the same loopback port and
// takes, within DAEMON_TAKE_OVER_WAIT_MS, the one connection that is of
// this user and from this program (the check tqv-engined sets), and its 4
// bytes: the old daemon's process id, least significant byte first. Any
// other peer is closed unheard.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "client/daemon/daemon-limits.h"
#include "client/daemon/daemon-object.h"
#include "client/rpc/rpc-admin.h"
#include "sys/sy-bytes.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "sys/sy-sock-peer.h"

namespace {

std::atomic<daemon_same_program_fn> same_program{nullptr};

constexpr int kRetryMs = 100;
constexpr int kNotifyTries = 5;

sockaddr_in loopback(int port) {
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int wait_ms_until(int64_t deadline) {
  int64_t left = deadline - sy_clock_ms();
  return left <= 0 ? 0 : static_cast<int>(sy_clock_real_us(left) / 1000) + 1;
}

// The old daemon's 4 bytes from fd before the deadline; false when fewer
// came.
bool read_pid(int fd, int64_t deadline, int* pid) {
  uint8_t b[4];
  size_t got = 0;
  while (got < sizeof b) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms_until(deadline)) != 1) return false;
    ssize_t n = recv(fd, b + got, sizeof b - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  *pid = static_cast<int>(sy_get_le32(b));
  return true;
}

}  // namespace

void daemon_set_same_program_check(daemon_same_program_fn check) { same_program = check; }

int daemon_take_over_port(char* err, int port, int* pid) {
  *pid = 0;
  int64_t deadline = sy_clock_ms() + DAEMON_TAKE_OVER_WAIT_MS;
  char stop_err[SY_MSG_SIZE];
  // A failed STOP leaves the waiting below to tell an empty port (nothing
  // to take over) from a busy one.
  bool stopped = vrxc_admin_stop(stop_err, "127.0.0.1", port, DAEMON_TAKE_OVER_STOP_MS) >= 0;
  sockaddr_in a = loopback(port);
  int fd = -1;
  while (fd < 0) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, DAEMON_LISTEN_BACKLOG) == 0) break;
    close(fd);
    fd = -1;
    if (sy_clock_ms() >= deadline) return sy_msg(err, "daemon busy.");
    sy_sleep_ms(kRetryMs);
  }
  if (!stopped) {
    close(fd);
    return 0;
  }
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms_until(deadline)) != 1) break;
    int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    bool ours = PeerIsSameUser(peer) == 1;
    int old = 0;
    bool got = ours && read_pid(peer, deadline, &old);
    close(peer);
    if (ours && !got) {
      close(fd);
      return sy_msg(err, "remote host not responded (C702).");
    }
    daemon_same_program_fn check = same_program.load();
    if (got && old > 0 && (check == nullptr || check(old))) {
      close(fd);
      *pid = old;
      return 0;
    }
  }
  close(fd);
  return sy_msg(err, "daemon busy.");
}

// The old daemon, its listeners closed: tells a successor that may hold
// the port now which process it was. Nothing listening is no failure.
void daemon_notify_successor(int port) {
  sockaddr_in a = loopback(port);
  for (int i = 0; i < kNotifyTries; i++) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      uint8_t b[4];
      sy_put_le32(b, static_cast<uint32_t>(getpid()));
      ssize_t n = send(fd, b, sizeof b, MSG_NOSIGNAL);
      (void)n;
      shutdown(fd, SHUT_WR);
      close(fd);
      return;
    }
    close(fd);
    sy_sleep_ms(kRetryMs);
  }
}
