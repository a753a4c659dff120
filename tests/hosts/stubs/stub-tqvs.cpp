// A stand-in TQV-S for the test of the programs together: it checks the
// launch token, holds the "TQV-S" instance, opens its window and ends on
// IPC_EXIT, SIGTERM or SIGINT. IPC_EXIT appends "TQV-S told to end" to the
// file TQV_STUB_MARKER before it is answered, so the sender's next step
// comes after the line.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "hosts/host-programs.h"
#include "platform/ipc/ipc-instance.h"
#include "platform/ipc/ipc-records.h"
#include "platform/ipc/ipc-window.h"
#include "platform/window/win-socket.h"

int main(int argc, char** argv) {
  if (argc != 2 || strcmp(argv[1], kLaunchToken) != 0) return 1;
  applyClockSpeedFromEnvironment();
  char err[256];
  int lock = ipcTakeInstance(err, sizeof err, kWebServerMutex);
  if (lock < 0) return 0;
  IpcWindow window;
  if (window.open(err, sizeof err, kWebServerWindow) != 0) return 1;
  window.setHandler([&](const IpcMessage& m) -> int32_t {
    if (m.message == WIN_MSG_COPYDATA && m.code == IPC_EXIT) {
      if (const char* marker = getenv("TQV_STUB_MARKER")) {
        if (FILE* f = fopen(marker, "a")) {
          fputs("TQV-S told to end\n", f);
          fclose(f);
        }
      }
      window.endLoop(0);
    }
    return 0;
  });
  watchProgramSignals(&window, [&] { window.endLoop(0); });
  window.run();
  window.close();
  return 0;
}
