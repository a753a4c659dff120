// The launcher's child watchdog: 30 s after it is started it looks at the
// indexer host TQV-I or the web server TQV-S every 8 s, the two in turn,
// and restarts the program that is gone, up to 20 restarts, then one last
// restart, and then it stops watching. Two ways of looking are built:
// - window check (the mode the launcher starts): the child's window is
//   there;
// - ping: the child is sent IPC_PING with a random value and must have
//   answered it (IPC_PONG with the same value, handed to onPong) within
//   5 s; a child whose window is gone is sent nothing and so fails too.
//
// Invariants: it runs on the launcher's window loop through timers 1010
// (the watch's begin), 1002 (window check), 1000 and 1001 (ping, answer
// check), and at most one of 1000, 1001 and 1002 is armed at a time. A
// restart first stops the leftover process of the program through its
// verified pid file only (platform/proc), never by name. The answer to a
// ping usually comes while the ping is being sent (the launcher's window
// is served while it waits); a later answer counts until the check.
#ifndef HOSTS_TQV_WATCHDOG_H
#define HOSTS_TQV_WATCHDOG_H

#include <stdint.h>

#include <functional>
#include <random>
#include <string>

class IpcWindow;

constexpr int kTimerWatchBegin = 1010;
constexpr int kTimerWatchStep = 1002;
constexpr int kTimerPing = 1000;
constexpr int kTimerPongCheck = 1001;
constexpr int kWatchBeginMs = 30000;
constexpr int kWatchStepMs = 8000;
constexpr int kPongWaitMs = 5000;
constexpr int kWatchRestarts = 20;

enum WatchMode { WATCH_PING = 0, WATCH_WINDOWS = 1 };

struct WatchdogSeams {
  std::function<bool(const char* title)> windowExists;
  // Stops the leftover process of the program, if any.
  std::function<void(const char* program)> stop;
  // Starts the program with the token; 0 or -1.
  std::function<int(const char* program)> start;
  std::function<void(const std::string& line)> log;
  // Sends IPC_PING with the value to the window (ping mode only).
  std::function<void(const char* title, int32_t value)> ping;
};

class Watchdog {
 public:
  Watchdog(IpcWindow* window, WatchdogSeams seams) : window_(window), seams_(std::move(seams)) {}
  void start(int mode = WATCH_WINDOWS);
  void stop();
  // The value of an IPC_PONG that reached the launcher.
  void onPong(int32_t value) { pongValue_ = value; }
  // True when the id was the watchdog's timer.
  bool onTimer(int id);
  int restartChild(int index);
  int restartCount() const { return restartCount_; }
  int mode() const { return mode_; }
  bool watching() const;
  const std::string& errorText() const { return errorText_; }

 private:
  void killStepTimers();
  void sendPing();
  void checkPong();

  IpcWindow* window_;
  WatchdogSeams seams_;
  int childIndex_ = 0;
  int restartCount_ = 0;
  bool started_ = false;
  int mode_ = -1;
  int32_t pingValue_ = 0;
  int32_t pongValue_ = 0;
  std::mt19937 random_;
  std::string errorText_;
};

#endif
