#include "webserver/http-send.h"

#include <errno.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "sys/sy-clock.h"
#include "webserver/http-limits.h"

namespace {

// The longest single wait, so that a stop is seen soon.
constexpr int64_t kPollSliceMs = 200;
// A send that waits for room looks at its rate this often.
constexpr int64_t kRateLookMs = 1000;

bool stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

// Waits for the socket to take data until the deadline: 0 ready, 1 the
// deadline passed, -1 the peer is gone or the stop was asked.
int waitWritable(int socket, int64_t deadline, const std::atomic<bool>* stop) {
  for (;;) {
    if (stopped(stop)) return -1;
    int64_t left = deadline - sy_clock_ms();
    if (left <= 0) return 1;
    pollfd p = {socket, POLLOUT, 0};
    int64_t us = sy_clock_real_us(std::min(left, kPollSliceMs));
    int r = poll(&p, 1, static_cast<int>(std::max<int64_t>(1, (us + 999) / 1000)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) continue;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return -1;
    return 0;
  }
}

// The rate rule: once a send has gone on for a whole window, it ends when
// what went out over the last window averages below HTTP_SEND_RATE_MIN.
// Marks of the bytes sent so far are kept about once a second; the
// oldest one kept is the last from before the window.
class RateWatch {
 public:
  explicit RateWatch(int64_t now) : start_(now) { marks_.push_back({now, 0}); }
  void sent(int64_t bytes) { total_ += bytes; }
  bool tooSlow(int64_t now) {
    if (now - marks_.back().time >= kMarkMs) marks_.push_back({now, total_});
    while (marks_.size() > 1 && marks_[1].time <= now - HTTP_SEND_RATE_WINDOW_MS) marks_.pop_front();
    if (now - start_ < HTTP_SEND_RATE_WINDOW_MS) return false;
    const Mark& from = marks_.front();
    return (total_ - from.total) * 1000 < HTTP_SEND_RATE_MIN * (now - from.time);
  }

 private:
  static constexpr int64_t kMarkMs = 1000;
  struct Mark {
    int64_t time;
    int64_t total;
  };
  int64_t start_;
  int64_t total_ = 0;
  std::deque<Mark> marks_;
};

// After a send that took nothing: waits for room, at most until the rate
// is looked at again. 0 to send again, -1 to give up.
int waitForRoom(int socket, int64_t deadline, RateWatch& rate, const std::atomic<bool>* stop) {
  int r = waitWritable(socket, std::min(deadline, sy_clock_ms() + kRateLookMs), stop);
  if (r < 0) return -1;
  int64_t now = sy_clock_ms();
  if (r == 1 && now >= deadline) return -1;
  return rate.tooSlow(now) ? -1 : 0;
}

std::mutex g_slotMutex;
std::condition_variable g_slotFree;
int g_slotsInUse = 0;

}  // namespace

int64_t sendPairNow(int socket, const void* first, size_t firstCount, const void* second, size_t secondCount,
                    bool moreFollows) {
  iovec parts[2] = {{const_cast<void*>(first), firstCount}, {const_cast<void*>(second), secondCount}};
  msghdr message;
  memset(&message, 0, sizeof message);
  const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (moreFollows ? MSG_MORE : 0);
  const size_t count = firstCount + secondCount;
  size_t done = 0;
  while (done < count) {
    // The pieces from done on: the first one's rest, if any, then the second.
    iovec* from = done < firstCount ? &parts[0] : &parts[1];
    const size_t into = done < firstCount ? done : done - firstCount;
    iovec rest[2] = {*from, parts[1]};
    rest[0].iov_base = static_cast<char*>(from->iov_base) + into;
    rest[0].iov_len = from->iov_len - into;
    message.msg_iov = rest;
    message.msg_iovlen = from == &parts[0] ? 2 : 1;
    ssize_t n = sendmsg(socket, &message, flags);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return -1;
  }
  return static_cast<int64_t>(done);
}

int64_t sendNow(int socket, const void* bytes, size_t count, bool moreFollows) {
  return sendPairNow(socket, bytes, count, nullptr, 0, moreFollows);
}

int64_t sendFileNow(int socket, int fd, int64_t offset, int64_t count) {
  off_t position = offset;
  int64_t done = 0;
  while (done < count) {
    ssize_t n = sendfile(socket, fd, &position, static_cast<size_t>(std::min(count - done, HTTP_FILE_BLOCK)));
    if (n > 0) {
      done += n;
      continue;
    }
    if (n == 0) return -1;  // the file became shorter than announced
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    return -1;
  }
  return done;
}

int sendBytes(int socket, const void* bytes, size_t count, int64_t waitMs, const std::atomic<bool>* stop,
              bool moreFollows) {
  const char* p = static_cast<const char*>(bytes);
  int64_t deadline = sy_clock_ms() + waitMs;
  RateWatch rate(sy_clock_ms());
  for (;;) {
    int64_t n = sendNow(socket, p, count, moreFollows);
    if (n < 0) return -1;
    if (n > 0) {
      p += n;
      count -= static_cast<size_t>(n);
      rate.sent(n);
      deadline = sy_clock_ms() + waitMs;
    }
    if (count == 0) return 0;
    if (waitForRoom(socket, deadline, rate, stop) != 0) return -1;
  }
}

int sendFileRange(int socket, int fd, int64_t offset, int64_t count, int64_t waitMs, const std::atomic<bool>* stop) {
  int64_t deadline = sy_clock_ms() + waitMs;
  RateWatch rate(sy_clock_ms());
  for (;;) {
    int64_t n = sendFileNow(socket, fd, offset, count);
    if (n < 0) return -1;
    if (n > 0) {
      offset += n;
      count -= n;
      rate.sent(n);
      deadline = sy_clock_ms() + waitMs;
    }
    if (count == 0) return 0;
    if (waitForRoom(socket, deadline, rate, stop) != 0) return -1;
  }
}

bool acquireFileSlot(int64_t waitMs) {
  std::unique_lock<std::mutex> lock(g_slotMutex);
  int64_t deadline = sy_clock_ms() + waitMs;
  while (g_slotsInUse >= HTTP_FILE_SENDERS_MAX) {
    int64_t left = deadline - sy_clock_ms();
    if (left <= 0) return false;
    g_slotFree.wait_for(lock, std::chrono::microseconds(sy_clock_real_us(std::min(left, kPollSliceMs))));
  }
  g_slotsInUse++;
  return true;
}

void releaseFileSlot() {
  {
    std::lock_guard<std::mutex> lock(g_slotMutex);
    g_slotsInUse--;
  }
  g_slotFree.notify_one();
}

int fileSlotsInUse() {
  std::lock_guard<std::mutex> lock(g_slotMutex);
  return g_slotsInUse;
}
