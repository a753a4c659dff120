// tqvctl: the tray menu's commands for a machine without a desktop. It
// sends a menu command to the launcher's window (which takes it only from
// its own user), and "status" lists the product's programs that run (by
// their verified pid files) and the launcher's answer to the state query.
#include <stdio.h>
#include <string.h>

#include <string>

#include "hosts/host-programs.h"
#include "hosts/host-reg.h"
#include "hosts/tqv-launcher.h"
#include "platform/ipc/ipc-records.h"
#include "platform/proc/proc-pidfile.h"
#include "platform/window/win-socket.h"

namespace {

struct Command {
  const char* name;
  uint32_t id;
  const char* what;
};

const Command kCommands[] = {
    {"search", CMD_SEARCH_PAGE, "open the search page"},
    {"options", CMD_OPTION_PAGE, "open the options page"},
    {"progress", CMD_STATUS_PAGE, "open the indexing status page"},
    {"index", CMD_FORCE_INDEXING, "build the search list"},
    {"stop-index", CMD_STOP_INDEXING, "stop building the search list"},
    {"index-always", CMD_INDEX_ALWAYS, "index while the user works too"},
    {"index-idle", CMD_INDEX_IDLE, "index only while the user is idle"},
    {"refresh", CMD_REFRESH_INDEXING, "a new full scan"},
    {"quit", CMD_EXIT, "end the product"},
};

int usage() {
  fprintf(stderr, "usage: tqvctl status | COMMAND\n");
  for (const Command& c : kCommands) fprintf(stderr, "  %-13s %s\n", c.name, c.what);
  return 2;
}

// The launcher waits for its children at quit; the command's answer may
// take that long.
constexpr int kQuitTimeoutMs = (int)(kShutdownBoundMs + 3 * kStopGraceMs);

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return usage();
  std::string app;
  readText(kTqvKey, "app_path", 1024, &app);
  if (strcmp(argv[1], "status") == 0) {
    for (const char* p : {kLauncherWindow, kIndexerWindow, kWebServerWindow}) {
      pid_t pid = procRunningProgram(p, programPath(app, p).c_str());
      if (pid > 0)
        printf("%s running (pid %d)\n", p, (int)pid);
      else
        printf("%s not running\n", p);
    }
    int32_t answer = -1;
    if (win_send_message(kLauncherWindow, WIN_MSG_COMMAND, CMD_QUERY_STATE, nullptr, 0,
                         3 * kIpcTimeoutMs, &answer) == 0 && answer >= 0)
      printf("full-scan indexing %s\n", answer ? "enabled" : "stopped");
    else
      printf("full-scan indexing unknown (no answer from TQV)\n");
    return 0;
  }
  for (const Command& c : kCommands) {
    if (strcmp(argv[1], c.name) != 0) continue;
    int32_t answer = 0;
    int r = win_send_message(kLauncherWindow, WIN_MSG_COMMAND, c.id, nullptr, 0,
                             c.id == CMD_EXIT ? kQuitTimeoutMs : kIpcTimeoutMs, &answer);
    if (r == 1) {
      fprintf(stderr, "tqvctl: TQV is not running\n");
      return 1;
    }
    if (r != 0) {
      fprintf(stderr, "tqvctl: TQV did not answer\n");
      return 1;
    }
    return 0;
  }
  return usage();
}
