// The launcher TQV without its tray: the start-up checks, the start of the
// indexer host, the watchdog, the dispatcher of the other programs'
// messages, the menu commands (sent by tqvctl where there is no tray), and
// the shutdown of the whole product.
//
// Invariants: everything runs on the launcher's window loop. The product's
// programs are stopped only through their verified pid files, the orderly
// IPC_EXIT first, and each is given a bound longer than the engine's
// shutdown before any signal (platform/proc). Leftover programs of a
// launcher that crashed are stopped before the port probes, so they do not
// block every later start. Without a tray the launcher runs headless, with
// its watchdog. runlevel is "1" from the single-instance test to the start
// of the shutdown, "0" after.
#ifndef HOSTS_TQV_LAUNCHER_H
#define HOSTS_TQV_LAUNCHER_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "hosts/tqv-lock.h"
#include "hosts/tqv-watchdog.h"
#include "platform/config/registry-config.h"
#include "platform/idle/idle-source.h"
#include "platform/ipc/ipc-window.h"

constexpr int kTimerStartChildren = 999;
constexpr int kTimerInternalError = 44447;
constexpr int kTimerChildFailed44448 = 44448;
// How long a child is given to end on its own at the shutdown: longer than
// the engine's own shutdown takes on a large index.
constexpr int64_t kShutdownBoundMs = 60000;
constexpr int64_t kStopGraceMs = 5000;
// The menu commands, and the state query of tqvctl (its answer is 1 while
// full-scan indexing is enabled).
enum : uint32_t {
  CMD_SEARCH_PAGE = 32772,
  CMD_OPTION_PAGE = 32771,
  CMD_STATUS_PAGE = 32773,
  CMD_FORCE_INDEXING = 32780,
  CMD_STOP_INDEXING = 32781,
  CMD_INDEX_ALWAYS = 32783,
  CMD_INDEX_IDLE = 32784,
  CMD_EXIT = 32776,
  CMD_REFRESH_INDEXING = 32779,
  CMD_SET_LOCK = 32797,
  CMD_OPEN_LOCK = 32798,
  CMD_SERVER_REQUEST = 32799,
  CMD_OLD_ABOUT = 32774,
  CMD_UPLOAD_HELPER = 32800,
  CMD_QUERY_STATE = 2003,
};

extern const char kProductName[];

struct LauncherSeams {
  // Sends to a window: 0 sent, 1 missing, -1 broke off or timed out.
  std::function<int(const char* title, uint32_t message, uint32_t code, const std::string& rec)> send;
  std::function<bool(const char* title)> windowExists;
  // Starts the product's program in the installation folder with the
  // token, writing its pid file; 0 or -1.
  std::function<int(const char* program)> startProgram;
  // Opens a page for the user; 0 or -1.
  std::function<int(const std::string& url)> open;
  // Stops the programs by their verified pid files after waitMs.
  std::function<void(const std::vector<std::string>& programs, int64_t waitMs)> stop;
  std::function<bool(int port)> portTaken;
  // The launcher's message to the user.
  std::function<void(const std::string& text)> box;
  std::function<std::string()> userName;
  // The private runtime folder.
  std::string runtimeDir;
  IdleSource* idle = nullptr;
  // The password dialog (empty: headless, tqvctl asks at the terminal).
  std::function<bool(LockDialogModel&)> lockDialog;
  // The tray icon's lock state (empty: headless).
  std::function<void(bool locked)> showLock;
  // The tray's menu is to be built again from the state (empty: headless).
  std::function<void()> refreshTray;
  // The about dialog (empty: headless, "tqvctl version").
  std::function<void()> about;
  // The older about dialog, dialog 100, that no menu item opens (empty:
  // headless).
  std::function<void()> oldAbout;
  // The shared-server use request dialog (empty: headless, "tqvctl request").
  std::function<void()> requestDialog;
};

class Launcher {
 public:
  Launcher(IpcWindow* window, LauncherSeams seams);
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // The program start's checks, after the instance lock was tried
  // (lockHeldByOther: another launcher holds it). 0 to go on, 1 to end.
  int checks(bool hasArguments, bool lockHeldByOther);
  // The dialog start; false when it ended at once.
  bool dialogStart();
  int32_t onMessage(const IpcMessage& m);
  void onTimer(int id);
  int command(uint32_t id);
  int shutdown();
  int queryIndexerState(int* flag);

  int webPort() const;
  int indexPort() const;
  Watchdog& watchdog() { return watchdog_; }
  const std::string& errorText() const { return errorText_; }
  const std::string& searchPageUrl() const { return searchUrl_; }

 private:
  int runCommand(uint32_t id);
  void refreshTray();
  int startChildren();
  int startIndexer();
  int sendToIndexer(uint32_t code);
  int sendToSearchServer(uint32_t code);
  void log(const std::string& line);
  void endDialog() { window_->endLoop(0); }
  void armAutoLock();
  void outsideProgramMissing(const char* program, const std::string& arguments);
  LockSeams lockSeams() const;

  IpcWindow* window_;
  LauncherSeams seams_;
  Watchdog watchdog_;
  std::string errorText_;
  std::string appPath_;
  std::string searchUrl_, optionUrl_, statusUrl_;
  int indexingReply_ = -1;
  int childFailure_ = -1;
  bool shutDown_ = false;
  int startLock_ = -1;
  bool inputHooked_ = false;
};

#endif
