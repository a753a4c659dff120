// The program TQV-I: the indexer host (tqvi-host.h) in its window loop.
//
// It runs only when its whole argument text is the launch token, and only
// once per user (the "TQV-I" instance lock). SIGTERM and SIGINT end it as
// IPC_EXIT does, through the engine's shutdown; children (TQV-S) are
// reaped as they end.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "hosts/host-programs.h"
#include "hosts/tqvi-host.h"
#include "indexer/iz-log.h"
#include "platform/idle/idle-source.h"
#include "platform/ipc/ipc-instance.h"
#include "platform/ipc/ipc-records.h"
#include "platform/ipc/ipc-window.h"
#include "platform/proc/proc-pidfile.h"
#include "platform/window/win-socket.h"

namespace {

int startWebServer(const std::string& folder, const std::string&) {
  return startProductProgram(folder, kWebServerWindow);
}

int sendToLauncher(uint32_t code, const std::string& record) {
  int32_t answer = 0;
  return win_send_copydata(kLauncherWindow, code, record.data(), (uint32_t)record.size(),
                           kIpcTimeoutMs, &answer);
}

}  // namespace

int main(int argc, char** argv) {
  applyClockSpeedFromEnvironment();
  if (argc != 2 || strcmp(argv[1], kLaunchToken) != 0) {
    useLog = true;
    char line[512];
    snprintf(line, sizeof line, "%s : invalid parameter.. (%.400s)\n", kIndexerWindow,
             argc > 1 ? argv[1] : "");
    writeLog(line, true, false);
    return 1;
  }
  char err[1024];
  int lock = ipcTakeInstance(err, sizeof err, kIndexerMutex);
  if (lock == -2) {
    useLog = true;
    writeLog(std::string(kIndexerWindow) + " is allive.. \n", true, false);
    return 1;
  }
  if (lock < 0) {
    fprintf(stderr, "%s: %s\n", kIndexerWindow, err);
    return 1;
  }
  IpcWindow window;
  if (window.open(err, sizeof err, kIndexerWindow) != 0) {
    fprintf(stderr, "%s: %s\n", kIndexerWindow, err);
    return 1;
  }
  if (procWritePidFile(err, sizeof err, kIndexerWindow, 0) != 0) fprintf(stderr, "%s\n", err);
  auto engine = makeHwziEngine();
  auto idle = makeInputIdleSource();
  HostSeams seams;
  seams.engine = engine.get();
  seams.idle = idle.get();
  seams.toLauncher = sendToLauncher;
  seams.startWebServer = startWebServer;
  IndexerHost host(&window, seams, argv[1]);
  window.setHandler([&](const IpcMessage& m) { return host.onMessage(m); });
  window.setTimerHandler([&](int id) { host.onTimer(id); });
  watchProgramSignals(&window, [&] {
    if (!window.timerArmed(kTimerExit)) window.setTimer(kTimerExit, 0);
  });
  if (host.startUp() == 0) window.run();
  host.shutdownEngine();
  idle->endUp();
  window.close();
  procRemoveOwnPidFile(kIndexerWindow);
  return 0;
}
