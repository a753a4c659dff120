// The launcher's child watchdog in its window-check mode: 30 s after it is
// started it looks every 8 s for the window of TQV-I or TQV-S, the two in
// turn, and restarts the program whose window is missing, up to 20
// restarts, then one last restart, and then it stops watching.
//
// Invariants: it runs on the launcher's window loop through timers 1010
// and 1002; a restart first stops the leftover process of the program
// through its verified pid file only (platform/proc), never by name.
#ifndef HOSTS_TQV_WATCHDOG_H
#define HOSTS_TQV_WATCHDOG_H

#include <functional>
#include <string>

class IpcWindow;

constexpr int kTimerWatchBegin = 1010;
constexpr int kTimerWatchStep = 1002;
constexpr int kWatchBeginMs = 30000;
constexpr int kWatchStepMs = 8000;
constexpr int kWatchRestarts = 20;

struct WatchdogSeams {
  std::function<bool(const char* title)> windowExists;
  // Stops the leftover process of the program, if any.
  std::function<void(const char* program)> stop;
  // Starts the program with the token; 0 or -1.
  std::function<int(const char* program)> start;
  std::function<void(const std::string& line)> log;
};

class Watchdog {
 public:
  Watchdog(IpcWindow* window, WatchdogSeams seams) : window_(window), seams_(std::move(seams)) {}
  void start();
  void stop();
  // True when the id was the watchdog's timer.
  bool onTimer(int id);
  int restartChild(int index);
  int restartCount() const { return restartCount_; }
  bool watching() const;
  const std::string& errorText() const { return errorText_; }

 private:
  IpcWindow* window_;
  WatchdogSeams seams_;
  int childIndex_ = 0;
  int restartCount_ = 0;
  bool started_ = false;
  std::string errorText_;
};

#endif
