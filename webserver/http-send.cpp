#include "webserver/http-send.h"

#include <errno.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "sys/sy-clock.h"
#include "webserver/http-limits.h"

namespace {

// The longest single wait, so that a stop is seen soon.
constexpr int64_t kPollSliceMs = 200;

bool stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

// Waits for the socket to take data until the deadline: 0 ready, -1 not.
int waitWritable(int socket, int64_t deadline, const std::atomic<bool>* stop) {
  for (;;) {
    if (stopped(stop)) return -1;
    int64_t left = deadline - sy_clock_ms();
    if (left <= 0) return -1;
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

std::mutex g_slotMutex;
std::condition_variable g_slotFree;
int g_slotsInUse = 0;

}  // namespace

int sendBytes(int socket, const void* bytes, size_t count, int64_t waitMs, const std::atomic<bool>* stop) {
  const char* p = static_cast<const char*>(bytes);
  int64_t deadline = sy_clock_ms() + waitMs;
  while (count > 0) {
    ssize_t n = send(socket, p, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      count -= static_cast<size_t>(n);
      deadline = sy_clock_ms() + waitMs;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (waitWritable(socket, deadline, stop) != 0) return -1;
  }
  return 0;
}

int sendFileRange(int socket, int fd, int64_t offset, int64_t count, int64_t waitMs, const std::atomic<bool>* stop) {
  off_t position = offset;
  int64_t deadline = sy_clock_ms() + waitMs;
  while (count > 0) {
    ssize_t n = sendfile(socket, fd, &position, static_cast<size_t>(std::min(count, HTTP_FILE_BLOCK)));
    if (n > 0) {
      count -= n;
      deadline = sy_clock_ms() + waitMs;
      continue;
    }
    if (n == 0) return -1;  // the file became shorter than announced
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (waitWritable(socket, deadline, stop) != 0) return -1;
  }
  return 0;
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
