// LauncherNotice: the notices the pages send to the launcher's window "TQV"
// (settings changed, index reset, lock opened). The product's form goes over
// the launcher's window socket (platform/window/win-socket.h); tests use a
// fake launcher socket or a recording stand-in.
#ifndef WEBSERVER_PAGES_LAUNCHER_NOTICE_H
#define WEBSERVER_PAGES_LAUNCHER_NOTICE_H

// The notice codes (IPC_SETTINGS_CHANGED, IPC_RESET_INDEX, IPC_UNLOCKED)
// and their record are the window protocol's.
#include "platform/ipc/ipc-records.h"

#include <stdint.h>

// notifyUi's result when no launcher window answers.
constexpr int NOTIFY_NO_WINDOW = 111;
// notifyUiAnswer's result when the window took the notice but gave no
// answer in time.
constexpr int NOTIFY_NO_ANSWER = 112;

class LauncherNotice {
 public:
  virtual ~LauncherNotice() = default;
  // 0 after the notice was delivered, NOTIFY_NO_WINDOW when the launcher's
  // window cannot be reached.
  virtual int notifyUi(int code) = 0;
  // The notice and the launcher's integer answer (0: it passed the notice
  // on): 0 with *answer set, NOTIFY_NO_WINDOW, or NOTIFY_NO_ANSWER. The
  // default takes a delivered notice as answered 0.
  virtual int notifyUiAnswer(int code, int32_t* answer) {
    *answer = 0;
    return notifyUi(code);
  }
};

// The notice over the window socket "<runtime>/TQV.sock"; safe from any
// thread.
LauncherNotice& windowLauncherNotice();

#endif
