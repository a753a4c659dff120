// The indexer host TQV-I: its start-up sequence, the dispatcher of the
// launcher's and the web server's messages, the text commands, the window
// timers, the idle check and the full-scan schedule, and the engine's
// shutdown.
//
// Invariants: everything runs on the thread of the host's window loop;
// handlers only arm short timers for long work, so a sender's wait ends at
// once. The engine lives from initialize to shutdownEngine, which runs on
// every way out that follows a successful initialize (IPC_EXIT, a close, a
// web-server failure, a start-up failure), so no volume is left open in
// the middle of its work. The web server is started at most
// kWebServerStarts times in the host's life. At most one idle check timer
// is armed, and every scan operation kills it first.
#ifndef HOSTS_TQVI_HOST_H
#define HOSTS_TQVI_HOST_H

#include <stdint.h>
#include <time.h>

#include <functional>
#include <memory>
#include <string>

#include "hosts/tqvi-engine.h"
#include "hosts/tqvi-schedule.h"
#include "hosts/tqvi-timers.h"
#include "platform/idle/idle-source.h"
#include "platform/ipc/ipc-window.h"

constexpr int kWebServerStarts = 4;
constexpr int kTimerServerRestart = 10101;
constexpr int kTimerChildFailed = 10102;
constexpr int kTimerExit = 44445;
constexpr int kTimerRecreate = 45128;
constexpr int kTimerIdleCheck = 1000;
// Idle seconds far above the idle period are a source's wrap, not idleness.
constexpr int32_t kIdleImplausible = 9000000;

// What the host reaches outside itself; tests put stand-ins in.
struct HostSeams {
  HostEngine* engine = nullptr;
  IdleSource* idle = nullptr;
  // Sends a record to "TQV": 0 sent, 1 no such window, -1 it broke off or
  // timed out (counted as missing).
  std::function<int(uint32_t code, const std::string& record)> toLauncher;
  // Starts TQV-S with the token in the folder; 0 or -1.
  std::function<int(const std::string& folder, const std::string& token)> startWebServer;
  // The wall clock of the schedule (seconds).
  std::function<time_t()> now = [] { return time(nullptr); };
};

class IndexerHost {
 public:
  IndexerHost(IpcWindow* window, HostSeams seams, std::string token);
  IndexerHost(const IndexerHost&) = delete;
  IndexerHost& operator=(const IndexerHost&) = delete;

  // The start-up sequence; 0 when the host runs, -1 when it failed (the
  // launcher was told, the engine shut down and the loop ended).
  int startUp();

  // The window's handler and timer handler.
  int32_t onMessage(const IpcMessage& m);
  void onTimer(int id);
  // A schedule timer (0-19) fired.
  void onScheduleTimer(int id);

  // The text commands; 0, the engine's result or -1.
  int handleCommand(uint32_t code, const std::string& arg1, const std::string& arg2);

  // Scan operations.
  int watchIdle();
  int runFullScan();
  int stopFullScan();
  // 0 with *state: 0 no full scan under way, 1 indexing now, 2 under way
  // but not indexing now, -1 an answer not understood.
  int getFullScanState(int* state);
  void onScheduleDue();
  int startSchedule();
  void shutdownEngine();

  // State, for the program and the tests.
  bool indexingEnabled() const { return indexingEnabled_; }
  bool firstStart() const { return firstStart_; }
  int stoppedByUser() const { return stoppedByUser_; }
  int startFailures() const { return startFailures_; }
  bool useIdle() const { return useIdle_; }
  int idleSeconds() const { return idleSecondsSetting_; }
  const char* errorText() const { return errorText_; }
  const ScheduleLists& schedule() const { return schedule_; }
  ScheduleTimers& scheduleTimers() { return timers_; }
  bool engineLive() const { return engineLive_; }

 private:
  int startSearchServer();
  int failStartUp();  // -1
  void notifyLauncher(uint32_t code, int32_t value);
  int sendTextToLauncher(uint32_t code, const std::string& arg1, const std::string& arg2);
  void readUseIdle();
  void readIdleTime();
  void idleCheck();
  void applyMode(int* result);
  void endDialog();

  IpcWindow* window_;
  HostSeams seams_;
  std::string token_;
  ScheduleTimers timers_;
  ScheduleLists schedule_;
  char errorText_[1024] = "";
  bool firstStart_ = true;
  bool indexingEnabled_ = false;
  int stoppedByUser_ = 0;
  bool useIdle_ = false;
  int idleSecondsSetting_ = 30;
  int startFailures_ = 0;
  int lastChildFailure_ = -1;
  bool volumeBusy_ = false;
  int timerError_ = 0;
  bool engineLive_ = false;
  bool handleLive_ = false;
};

#endif
