// LauncherNotice: the notices the pages send to the launcher's window "TQV"
// (settings changed, index reset, lock opened). The product's form goes over
// the launcher's window socket (platform/window/win-socket.h); tests use a
// fake launcher socket or a recording stand-in.
#ifndef WEBSERVER_PAGES_LAUNCHER_NOTICE_H
#define WEBSERVER_PAGES_LAUNCHER_NOTICE_H

// The notice codes (IPC_SETTINGS_CHANGED, IPC_RESET_INDEX, IPC_UNLOCKED)
// and their record are the window protocol's.
#include "platform/ipc/ipc-records.h"

// notifyUi's result when no launcher window answers.
constexpr int NOTIFY_NO_WINDOW = 111;

class LauncherNotice {
 public:
  virtual ~LauncherNotice() = default;
  // 0 after the notice was delivered, NOTIFY_NO_WINDOW when the launcher's
  // window cannot be reached.
  virtual int notifyUi(int code) = 0;
};

// The notice over the window socket "<runtime>/TQV.sock"; safe from any
// thread.
LauncherNotice& windowLauncherNotice();

#endif
