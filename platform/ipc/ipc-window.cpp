/*
 * Runs one poll loop over a listening Unix socket, a map of timer due times and extra descriptors.
 * Each pass of run rebuilds the poll set, sleeps until something is ready or the nearest timer is
 * due, then serves a connection, the ready descriptors and the due timers, in that order. The
 * window must be open before run is called, and endLoop makes it return.
 */
#include "platform/ipc/ipc-window.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

#include "platform/window/win-socket.h"
#include "sys/sy-clock.h"

namespace {

// The pump serves connections only; timers and watched descriptors wait until control is back in
// the loop.
void servePump(void* context) { static_cast<IpcWindow*>(context)->serveOne(); }

}  // namespace

IpcWindow::~IpcWindow() { close(); }

int IpcWindow::open(char* err, size_t errSize, const char* title) {
  // Must come before path_ changes, because close unlinks the file that path_ names.
  close();
  path_ = win_socket_path(title);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, since its NUL would not fit.
  if (path_.empty() || path_.size() >= sizeof addr.sun_path) {
    snprintf(err, errSize, "no private runtime folder for the window '%s'.", title);
    return -1;
  }
  memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    snprintf(err, errSize, "cannot make the window '%s' (%s).", title, strerror(errno));
    return -1;
  }
  // bind fails while a file exists at the path, even when nobody listens on it.
  unlink(path_.c_str());
  if (bind(fd, (sockaddr*)&addr, sizeof addr) != 0 || chmod(path_.c_str(), 0600) != 0 ||
      listen(fd, 16) != 0) {
    snprintf(err, errSize, "cannot open the window '%s' (%s).", title, strerror(errno));
    ::close(fd);
    return -1;
  }
  listen_ = fd;
  return 0;
}

void IpcWindow::close() {
  if (listen_ < 0) return;
  ::close(listen_);
  unlink(path_.c_str());
  listen_ = -1;
}

void IpcWindow::setTimer(int id, int64_t ms) { timers_[id] = sy_clock_ms() + (ms > 0 ? ms : 0); }

void IpcWindow::killTimer(int id) { timers_.erase(id); }

void IpcWindow::watchFd(int fd, std::function<void()> onReady) { fds_[fd] = std::move(onReady); }

void IpcWindow::unwatchFd(int fd) { fds_.erase(fd); }

void IpcWindow::serveOne() {
  // The listener is non-blocking, so this returns at once when no peer waits.
  int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  IpcMessage m;
  if (win_read_message(fd, kIpcTimeoutMs, &m.message, &m.code, &m.data) == 0) {
    int32_t answer = handler_ ? handler_(m) : 0;
    win_write_answer(fd, answer, kIpcTimeoutMs);
  }
  ::close(fd);
}

void IpcWindow::fireDueTimers() {
  // A handler may arm and kill timers, so each due one is found afresh.
  for (;;) {
    int64_t now = sy_clock_ms();
    // The earliest due first, as a loop that woke late would have fired
    // them one by one.
    auto it = timers_.end();
    for (auto t = timers_.begin(); t != timers_.end(); ++t)
      if (t->second <= now && (it == timers_.end() || t->second < it->second)) it = t;
    if (it == timers_.end() || ended_) return;
    int due = it->first;
    // A window timer repeats until it is killed; every handler of the
    // programs kills its timer first, so it fires once unless re-armed.
    timers_.erase(due);
    // The entry is already erased, so a handler that arms the same id again keeps its new timer.
    if (onTimer_) onTimer_(due);
  }
}

int IpcWindow::run() {
  ended_ = false;
  // Sends made by the handlers serve this window while they wait.
  win_set_pump(listen_, servePump, this);
  std::vector<pollfd> polls;
  std::vector<int> order;
  while (!ended_) {
    // The listener takes slot 0, so polls[i + 1] belongs to order[i].
    polls.assign(1, pollfd{listen_, POLLIN, 0});
    order.clear();
    for (auto& [fd, fn] : fds_) {
      polls.push_back(pollfd{fd, POLLIN, 0});
      order.push_back(fd);
    }
    int timeout = -1;
    if (!timers_.empty()) {
      int64_t next = INT64_MAX;
      for (auto& [id, at] : timers_) next = at < next ? at : next;
      int64_t left = next - sy_clock_ms();
      // Adding 1 rounds up so that poll does not wake just before the timer is due: 1500 real
      // microseconds become 2 ms.
      timeout = left <= 0 ? 0 : (int)(sy_clock_real_us(left) / 1000 + 1);
    }
    int r = poll(polls.data(), polls.size(), timeout);
    if (r < 0 && errno != EINTR) {
      win_set_pump(-1, nullptr, nullptr);
      return -1;
    }
    if (r > 0) {
      if (polls[0].revents & POLLIN) serveOne();
      for (size_t i = 0; i < order.size() && !ended_; i++) {
        if (!(polls[i + 1].revents & (POLLIN | POLLERR | POLLHUP))) continue;
        // An earlier handler in this pass may have unwatched the descriptor.
        auto it = fds_.find(order[i]);
        if (it != fds_.end()) {
          // Called through a copy, since a handler that unwatches its own descriptor destroys the
          // stored function.
          auto fn = it->second;
          fn();
        }
      }
    }
    fireDueTimers();
  }
  // The pump holds a pointer to this window, which may not outlive run for long.
  win_set_pump(-1, nullptr, nullptr);
  return result_;
}
