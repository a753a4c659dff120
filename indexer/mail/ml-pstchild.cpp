// One pstread child (see indexer/mail/ml-pstchild.h).
#include "indexer/mail/ml-pstchild.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "indexer/ix-media.h"
#include "sys/sy-clock.h"
#include "sys/sy-spawn.h"

extern char** environ;

namespace {

std::atomic<int64_t> openDeadline{kPstOpenDeadlineMs};
std::atomic<int64_t> requestDeadline{kPstRequestDeadlineMs};
std::mutex programLock;
std::string programForTests;

// How long a child that was asked to end (its socket closed) is given.
constexpr int64_t kStopWaitMs = 2000;
constexpr int64_t kStopPollMs = 5;
constexpr int kChildFd = 3;

// The children started and not yet reaped. Whoever takes a pid out of it
// kills and reaps that child, so a pid is never signalled after its reap.
std::mutex registryLock;
std::set<pid_t> registry;

void enroll(pid_t pid) {
  std::lock_guard<std::mutex> hold(registryLock);
  registry.insert(pid);
}

bool claim(pid_t pid) {
  std::lock_guard<std::mutex> hold(registryLock);
  return registry.erase(pid) > 0;
}

bool enrolled(pid_t pid) {
  std::lock_guard<std::mutex> hold(registryLock);
  return registry.count(pid) > 0;
}

void killAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Waits for the event on fd until the clock's `end` (sys/sy-clock.h): 0
// when it came, 1 at the deadline, -1 when poll fails.
int waitReady(int fd, short events, int64_t end) {
  struct pollfd p = {fd, events, 0};
  for (;;) {
    int64_t left = end - sy_clock_ms();
    if (left <= 0) return 1;
    int64_t waitMs = sy_clock_real_us(left) / 1000 + 1;
    int got = poll(&p, 1, static_cast<int>(waitMs > 1000 ? 1000 : waitMs));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got > 0) return 0;
  }
}

const char kChildEnded[] = "pstread ended";

// 0, or 1 with the reason. Each call is tried before it is waited for:
// most replies are there when they are asked for.
int sendAll(int fd, const std::string& bytes, int64_t end, std::string* err) {
  size_t at = 0;
  while (at < bytes.size()) {
    ssize_t w = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      at += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w == 0 || errno != EAGAIN) {
      *err = kChildEnded;
      return 1;
    }
    int r = waitReady(fd, POLLOUT, end);
    if (r != 0) {
      *err = r > 0 ? "time-out" : "cannot write to pstread";
      return 1;
    }
  }
  return 0;
}

// At least one byte and at most n into `to`: the count, or 0 with the
// reason.
size_t receiveSome(int fd, char* to, size_t n, int64_t end, std::string* err) {
  for (;;) {
    // A child that sends a byte at a time still ends at the deadline.
    if (sy_clock_ms() >= end) {
      *err = "time-out";
      return 0;
    }
    ssize_t got = recv(fd, to, n, MSG_DONTWAIT);
    if (got > 0) return static_cast<size_t>(got);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0 || errno != EAGAIN) {
      *err = "pstread ended";
      return 0;
    }
    int r = waitReady(fd, POLLIN, end);
    if (r != 0) {
      *err = r > 0 ? "time-out" : "cannot read from pstread";
      return 0;
    }
  }
}

// What is received ahead of the reply being read: enough for a few
// replies of an ordinary message in one call; a longer rest of a reply
// goes straight into it.
constexpr size_t kReceiveAhead = 256u << 10;

}  // namespace

std::string pstProgramPath() {
  {
    std::lock_guard<std::mutex> hold(programLock);
    if (!programForTests.empty()) return programForTests;
  }
  return installedProgramPath("pstread");
}

void setPstProgramForTests(const std::string& path) {
  std::lock_guard<std::mutex> hold(programLock);
  programForTests = path;
}

void setPstDeadlinesForTests(int64_t openMs, int64_t requestMs) {
  openDeadline.store(openMs > 0 ? openMs : kPstOpenDeadlineMs);
  requestDeadline.store(requestMs > 0 ? requestMs : kPstRequestDeadlineMs);
}

int64_t pstOpenDeadlineMs() { return openDeadline.load(); }
int64_t pstRequestDeadlineMs() { return requestDeadline.load(); }

int PstChild::start(std::string* err) {
  stop();
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    *err = std::string("cannot make the socket of pstread: ") + strerror(errno);
    return 1;
  }
  // The socket first, in case it took one of 0-2 (a closed standard
  // descriptor); then the standard ones on /dev/null; nothing else.
  const T_SPAWN_FD fds[] = {
      {kChildFd, sv[1]}, {0, SY_SPAWN_DEVNULL}, {1, SY_SPAWN_DEVNULL}, {2, SY_SPAWN_DEVNULL}};
  T_SPAWN_PLAN plan = {};
  plan.fds = fds;
  plan.n_fds = 4;
  plan.close_from = kChildFd + 1;
  std::string program = pstProgramPath();
  std::vector<char*> args = {const_cast<char*>(program.c_str()), nullptr};
  std::vector<char*> env = environmentWithPrefix("TQV_PST_");
  env.push_back(nullptr);
  pid_t pid = -1;
  int rc = sy_spawn(&pid, program.c_str(), args.data(), env.data(), &plan);
  close(sv[1]);
  if (rc != 0) {
    close(sv[0]);
    *err = "cannot start pstread: " + std::string(strerror(rc));
    return 1;
  }
  enroll(pid);
  pid_ = pid;
  fd_ = sv[0];
  return 0;
}

void PstChild::adoptForTests(pid_t pid, int fd) {
  stop();
  enroll(pid);
  pid_ = pid;
  fd_ = fd;
}

void PstChild::forgetExchange() {
  openPath_.clear();
  unsendable_.clear();
  pending_ = 0;
  in_.clear();
  ended_ = false;
}

void PstChild::kill() {
  forgetExchange();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (pid_ > 0 && claim(pid_)) killAndReap(pid_);
  pid_ = -1;
}

void PstChild::stop() {
  forgetExchange();
  if (pid_ <= 0) return;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  // At the end of its input the child ends by itself.
  int64_t end = sy_clock_ms() + kStopWaitMs;
  while (enrolled(pid_) && sy_clock_ms() < end) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      claim(pid_);
      pid_ = -1;
      return;
    }
    sy_sleep_ms(kStopPollMs);
  }
  kill();
}

int PstChild::take(char* to, size_t n, int64_t end, std::string* err) {
  size_t have = in_.take(to, n);
  while (have < n) {
    if (n - have >= kReceiveAhead) {
      size_t got = receiveSome(fd_, to + have, n - have, end, err);
      if (got == 0) return 1;
      have += got;
      continue;
    }
    char* room = in_.room(kReceiveAhead);
    size_t got = receiveSome(fd_, room, kReceiveAhead, end, err);
    if (got == 0) return 1;
    in_.added(got);
    have += in_.take(to + have, n - have);
  }
  return 0;
}

int PstChild::collect() {
  if (ended_ || fd_ < 0) return 1;
  for (;;) {
    ssize_t got = recv(fd_, in_.room(kReceiveAhead), kReceiveAhead, MSG_DONTWAIT);
    if (got > 0) {
      in_.added(static_cast<size_t>(got));
      return 0;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    // receive() finds the same end on the socket and tells it.
    ended_ = true;
    return 1;
  }
}

bool PstChild::replyAtHand() const { return ended_ || in_.frontReady(kReceiveAhead); }

int PstChild::awaitReply(int64_t end, std::string* err) {
  while (running() && !replyAtHand()) {
    int r = waitReady(fd_, POLLIN, end);
    if (r != 0) {
      *err = r > 0 ? "time-out" : "cannot read from pstread";
      return 1;
    }
    collect();
  }
  return 0;
}

int PstChild::send(const std::string& frames, int64_t deadlineMs, std::string* err, int requests) {
  if (pid_ <= 0) {
    *err = "pstread is not running";
    return 1;
  }
  if (!unsendable_.empty()) {
    *err = unsendable_;
    return 1;
  }
  if (sendAll(fd_, frames, sy_clock_ms() + deadlineMs, err) != 0) {
    // A child that ended may have answered requests before: their replies
    // are still there to be read, and the first that is not tells which
    // request it ended on.
    if (pending_ > 0 && *err == kChildEnded) {
      unsendable_ = *err;
      return 1;
    }
    kill();
    return 1;
  }
  pending_ += requests;
  return 0;
}

int PstChild::receive(int64_t deadlineMs, PstFrame* reply, std::string* err) {
  if (pid_ <= 0 || pending_ <= 0) {
    *err = pid_ <= 0 ? "pstread is not running" : "no reply is awaited";
    return 1;
  }
  int64_t end = sy_clock_ms() + deadlineMs;
  char head[4];
  uint32_t length = 0;
  std::string body;
  if (take(head, sizeof head, end, err) != 0 || pstFrameLength(head, kPstReplyMax, &length, err) != 0) {
    kill();
    return 1;
  }
  body.resize(length);
  if (take(&body[0], length, end, err) != 0 || decodePstFrame(std::move(body), reply, err) != 0) {
    kill();
    return 1;
  }
  pending_--;
  // A child that can take no request and owes no reply is of no more use.
  if (pending_ == 0 && (ended_ || !unsendable_.empty())) kill();
  return 0;
}

int PstChild::exchange(const std::string& request, int64_t deadlineMs, PstFrame* reply, std::string* err) {
  if (pending_ > 0) {
    *err = "a reply is still awaited";
    return 1;
  }
  if (send(request, deadlineMs, err) != 0) return 1;
  return receive(deadlineMs, reply, err);
}

int PstChild::open(const std::string& path, PstStoreInfo* info, std::string* err) {
  if (running() && !openPath_.empty() && openPath_ == path) {
    *info = openInfo_;
    return 0;
  }
  openPath_.clear();
  PstFrame reply;
  if (exchange(PstFrameWriter(kPstOpen).text(path).finish(), pstOpenDeadlineMs(), &reply, err) != 0) return 1;
  if (reply.kind == kPstFail) {
    *err = pstFailText(reply);
    return 1;
  }
  if (readPstStoreInfo(reply, info, err) != 0) return 1;
  openPath_ = path;
  openInfo_ = *info;
  return 0;
}

int stopPstChildren() {
  std::set<pid_t> pids;
  {
    std::lock_guard<std::mutex> hold(registryLock);
    pids.swap(registry);
  }
  for (pid_t pid : pids) killAndReap(pid);
  return 0;
}

int pstChildCount() {
  std::lock_guard<std::mutex> hold(registryLock);
  return static_cast<int>(registry.size());
}
