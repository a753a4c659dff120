/*
 * Ends a set of programs in rising steps: a message to the launcher, messages to the two hosts
 * only if something still runs after boundMs, then the signal stage. That last stage runs even
 * when the wait succeeded, since it also fills the list of survivors. The steps reach windows, log
 * and signals through the seams: send is called untested and must be set, while log and stop may
 * be empty.
 */
#include "hosts/product-stop.h"

#include "hosts/host-programs.h"
#include "platform/ipc/ipc-records.h"
#include "platform/ipc/ipc-window.h"
#include "platform/window/win-socket.h"

const std::vector<std::string> kStoppedPrograms = {kLauncherWindow, kIndexerWindow, kWebServerWindow,
                                                   "iconprep", "TQV-F", "TQV-MF"};

namespace {

// Each name serves twice, as the pid file's name and as the executable's file name in appPath.
std::vector<ProcStopTarget> targetsOf(const std::string& appPath) {
  std::vector<ProcStopTarget> targets;
  for (const std::string& p : kStoppedPrograms) targets.push_back({p, programPath(appPath, p.c_str())});
  return targets;
}

void note(const ProductStopSeams& seams, const std::string& line) {
  if (seams.log) seams.log(line);
}

}  // namespace

ProductStopSeams defaultProductStopSeams() {
  ProductStopSeams s;
  s.send = [](const char* title, uint32_t message, uint32_t code, const std::string& rec) {
    int32_t answer = 0;
    return win_send_message(title, message, code, rec.data(), (uint32_t)rec.size(), kIpcTimeoutMs, &answer);
  };
  return s;
}

std::vector<ProcSurvivor> stopWholeProduct(const std::string& appPath, const ProductStopSeams& seams,
                                           int64_t boundMs, int64_t graceMs) {
  std::vector<ProcStopTarget> targets = targetsOf(appPath);
  if (seams.send(kLauncherWindow, WM_APP_QUIT, 0, "") == 0) note(seams, "quit sent to TQV");
  if (!procWaitPrograms(targets, boundMs)) {
    // The same records the launcher sends at its own shutdown.
    if (seams.send(kWebServerWindow, WIN_MSG_COPYDATA, IPC_EXIT, ipcEncodeInt(0)) == 0)
      note(seams, "IPC_EXIT sent to TQV-S");
    if (seams.send(kIndexerWindow, WIN_MSG_COPYDATA, IPC_EXIT, ipcEncodeText("", "")) == 0)
      note(seams, "IPC_EXIT sent to TQV-I");
  }
  std::vector<ProcSurvivor> survivors;
  // boundMs is handed on a second time here, so a caller has to allow for that wait twice, plus
  // graceMs.
  int signalled = seams.stop ? seams.stop(targets, boundMs, graceMs, &survivors)
                             : procStopPrograms(targets, boundMs, graceMs, &survivors);
  if (signalled > 0) note(seams, std::to_string(signalled) + " programs had to be signalled");
  return survivors;
}
