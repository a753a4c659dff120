// A program's hidden window and its message loop: the listening socket
// "<runtime>/<title>.sock" (platform/window/win-socket.h), window timers and
// further descriptors, all served by one poll loop on one thread.
//
// Invariants: handlers and timers run only on the thread that runs the
// loop, one at a time, and never overlap (as a window procedure's do). A
// connection is served only after its peer passed the same-user check and
// its record was read whole within the time-out; a peer that stalls or
// sends garbage is closed without an answer and costs the loop at most one
// time-out. While a handler sends to another window, this window is still
// served (win_set_pump, set while run() runs), so two windows that answer each other's messages
// never wait for each other. Timers are measured on the project clock
// (sys/sy-clock.h), so tests compress them.
//
// Not copyable: it owns the socket.
#ifndef PLATFORM_IPC_IPC_WINDOW_H
#define PLATFORM_IPC_IPC_WINDOW_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <string>

// How long a window waits for a peer's record or answer (clock ms).
constexpr int kIpcTimeoutMs = 2000;

struct IpcMessage {
  uint32_t message = 0;  // WIN_MSG_COPYDATA, WIN_MSG_COMMAND or a plain message
  uint32_t code = 0;
  std::string data;
};

class IpcWindow {
 public:
  // The answer returned to the sender.
  using Handler = std::function<int32_t(const IpcMessage&)>;
  using TimerHandler = std::function<void(int id)>;

  IpcWindow() = default;
  ~IpcWindow();
  IpcWindow(const IpcWindow&) = delete;
  IpcWindow& operator=(const IpcWindow&) = delete;

  // Opens the window titled title; the caller holds the title's instance
  // lock, so a socket file left there is a dead copy's and is replaced.
  // 0, or -1 with the reason in err.
  int open(char* err, size_t errSize, const char* title);
  void close();
  int fd() const { return listen_; }

  void setHandler(Handler h) { handler_ = std::move(h); }
  void setTimerHandler(TimerHandler h) { onTimer_ = std::move(h); }

  // Arms (or re-arms) timer id to fire once after ms clock milliseconds.
  void setTimer(int id, int64_t ms);
  void killTimer(int id);
  bool timerArmed(int id) const { return timers_.count(id) != 0; }

  // Watches a further descriptor (a timerfd): onReady runs on the loop when
  // it is readable.
  void watchFd(int fd, std::function<void()> onReady);
  void unwatchFd(int fd);

  // Runs the loop until endLoop; its result.
  int run();
  void endLoop(int result) {
    ended_ = true;
    result_ = result;
  }
  bool ended() const { return ended_; }

  // Serves one waiting connection, if any (the loop and the pump call it).
  void serveOne();

 private:
  void fireDueTimers();

  int listen_ = -1;
  std::string path_;
  Handler handler_;
  TimerHandler onTimer_;
  std::map<int, int64_t> timers_;  // id -> due time (clock ms)
  std::map<int, std::function<void()>> fds_;
  bool ended_ = false;
  int result_ = 0;
};

#endif
