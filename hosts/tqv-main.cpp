// The program TQV: the launcher (tqv-launcher.h) in its window loop, with
// its tray where one was built and a display is there (tqv-tray-gtk.h),
// else headless (tqvctl sends it the menu commands).
//
// Any argument means a start at log-on, as on the other platform.
#include <pwd.h>
#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "hosts/host-programs.h"
#include "hosts/host-reg.h"
#include "hosts/tqv-launcher.h"
#include "hosts/tqv-version.h"
#ifdef TQV_HAVE_TRAY
#include "hosts/tqv-tray-gtk.h"
#endif
#include "platform/config/registry-values.h"
#include "platform/idle/idle-source.h"
#include "platform/ipc/ipc-instance.h"
#include "platform/ipc/ipc-records.h"
#include "platform/msgbox/msgbox.h"
#include "platform/proc/proc-pidfile.h"
#include "platform/proc/proc-spawn.h"
#include "platform/window/win-socket.h"
#include "sys/sy-runtime.h"
#include "websupport/ws-sock.h"

namespace {

bool portTaken(int port) {
  char text[WS_ERRBUF_SIZE];
  int error = 0;
  int fd = ConnectTcp("127.0.0.1", port, 0, text, &error);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::string userName() {
  struct passwd* pw = getpwuid(getuid());
  return pw && pw->pw_name ? pw->pw_name : "";
}

}  // namespace

int main(int argc, char**) {
  applyClockSpeedFromEnvironment();
  char err[1024], runtime[1024];
  if (sy_runtime_dir(err, runtime, sizeof runtime) != 0) {
    showMessageBox(kProductName, err);
    return 1;
  }
  std::string appPath;
  readText(kTqvKey, kRegAppPath, 260, &appPath);
  if (!appPath.empty() && chdir(appPath.c_str()) != 0) appPath.clear();

  IpcWindow window;
  auto idle = makeInputIdleSource();
  LauncherSeams s;
  s.send = [](const char* title, uint32_t message, uint32_t code, const std::string& rec) {
    int32_t answer = 0;
    return win_send_message(title, message, code, rec.data(), (uint32_t)rec.size(), kIpcTimeoutMs,
                            &answer);
  };
  s.windowExists = win_window_exists;
  s.startProgram = [appPath](const char* p) { return startProductProgram(appPath, p); };
  s.open = [](const std::string& url) { return openForUser(url); };
  s.stop = [appPath](const std::vector<std::string>& programs, int64_t waitMs) {
    stopProductPrograms(appPath, programs, waitMs, kStopGraceMs);
  };
  s.portTaken = portTaken;
  s.box = [](const std::string& text) { showMessageBox(kProductName, text.c_str()); };
  s.userName = userName;
  s.runtimeDir = runtime;
  s.idle = idle.get();
#ifdef TQV_HAVE_TRAY
  std::unique_ptr<TrayShell> tray;
  const char* display = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  if ((display && *display) || (wayland && *wayland)) {
    s.showLock = [&tray](bool locked) {
      if (tray) tray->showLock(locked);
    };
    s.refreshTray = [&tray] {
      if (tray) tray->refresh();
    };
    s.lockDialog = [&tray](LockDialogModel& m) { return tray ? tray->runLockDialog(m) : false; };
    s.about = [&tray] {
      std::string version;
      readText(kTqvKey, kRegVersion, 31, &version);
      if (tray) tray->showAbout(aboutVersionText(version));
    };
    // Dialog 100's hidden key opens the product's own help page: no page
    // outside this machine is known to be the product's.
    s.oldAbout = [&tray] {
      std::string help = "http://127.0.0.1:" +
                         std::to_string(dwordOr(kWebServerKey, kRegWebServerPort, kDefaultWebPort)) + "/help/index.html";
      if (tray) tray->showOldAbout(makeVersionTitle(kTqvFileVersion), [help] { openForUser(help); });
    };
    s.requestDialog = [&tray] {
      if (tray) tray->runRequestDialog();
    };
  }
#endif
  Launcher launcher(&window, s);

  int lock = ipcTakeInstance(err, sizeof err, kLauncherMutex);
  if (lock == -1) {
    showMessageBox(kProductName, err);
    return 1;
  }
  if (launcher.checks(argc > 1, lock == -2) != 0) return 1;
  if (window.open(err, sizeof err, kLauncherWindow) != 0) {
    showMessageBox(kProductName, err);
    return 1;
  }
  procWritePidFile(err, sizeof err, kLauncherWindow, 0);
  window.setHandler([&](const IpcMessage& m) { return launcher.onMessage(m); });
  window.setTimerHandler([&](int id) { launcher.onTimer(id); });
  watchProgramSignals(&window, [&] { launcher.command(CMD_EXIT); });
#ifdef TQV_HAVE_TRAY
  if (s.refreshTray) {
    // A chosen item goes to the launcher's own window from a thread of its
    // own, so the tray never waits for the launcher.
    tray = startTrayShell(appPath + "/icon", std::string(runtime) + "/icon", [](uint32_t id) {
      std::thread([id] {
        int32_t answer = 0;
        win_send_message(kLauncherWindow, WIN_MSG_COMMAND, id, nullptr, 0,
                         id == CMD_EXIT ? (int)(kShutdownBoundMs + 3 * kStopGraceMs) : 600000, &answer);
      }).detach();
    });
  }
#endif
  launcher.dialogStart();
  window.run();
#ifdef TQV_HAVE_TRAY
  tray.reset();
#endif
  window.close();
  procRemoveOwnPidFile(kLauncherWindow);
  return 0;
}
