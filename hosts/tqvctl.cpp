// tqvctl: the tray menu's commands for a machine without a desktop. It
// sends a menu command to the launcher's window (which takes it only from
// its own user), and "status" lists the product's programs that run (by
// their verified pid files) and the launcher's answer to the state query.
// "scan" prints one line of the full scan's file pass as the indexer host
// reports it: running, paused, waiting, done or stopped (the disk is full),
// the files found, indexed
// and failed, and the folder it is in; it exits 1 when the host does not
// answer. A status query writes nothing into the product's log. "lock" and
// "unlock" ask for the password at the terminal; "version" prints the
// about texts; "request" sends the shared-server use request (no menu item
// carries it). Its installation is the one whose bin folder holds it,
// unless TQV_ROOT names another.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "hosts/host-programs.h"
#include "hosts/host-reg.h"
#include "hosts/tqv-launcher.h"
#include "hosts/tqv-request.h"
#include "hosts/tqv-version.h"
#include "hosts/tqvctl-lock.h"
#include "indexer-client/hwzs.h"
#include "indexer/iz-log.h"
#include "platform/config/registry-values.h"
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
  fprintf(stderr,
          "usage: tqvctl status | scan | lock | unlock | version | request NAME AFFILIATION PHONE | COMMAND\n");
  for (const Command& c : kCommands) fprintf(stderr, "  %-13s %s\n", c.name, c.what);
  return 2;
}

// The launcher waits for its children at quit; the command's answer may
// take that long.
constexpr int kQuitTimeoutMs = (int)(kShutdownBoundMs + 3 * kStopGraceMs);

bool status(HwzsHandle* h, const char* name, std::string* value) {
  char err[HWZ_ERRBUF_SIZE] = "", text[HWZ_STATUS_VALUE_SIZE] = "";
  if (HWZS_GetStatus(err, h, name, text) != 0) return false;
  *value = text;
  return true;
}

int scan() {
  char err[HWZ_ERRBUF_SIZE] = "";
  HWZS_Initialize(err, "");
  useLog = false;
  HwzsHandle* h = nullptr;
  std::string counts, indexing, item;
  bool answered = HWZS_CreateHandle(err, &h) == 0 && status(h, "FULL_SCAN_PROGRESS_FILE", &counts) &&
                  status(h, "IS_FULL_SCAN_INDEXING", &indexing) && status(h, "CURRENT_INDEXING_ITEM", &item);
  if (h != nullptr) HWZS_DestroyHandle(err, h);
  HWZS_Finalize(err);
  long long completed = 0, found = 0, indexed = 0, failed = 0, forces = 0;
  int running = 0;
  char stop[32] = "";
  if (!answered || sscanf(counts.c_str(), "%lld %lld %lld %lld %d %lld %31s", &completed, &found, &indexed, &failed,
                          &running, &forces, stop) < 5) {
    printf("full scan: unknown (no answer from TQV-I)\n");
    return 1;
  }
  const char* state = strcmp(stop, "FULL_SCAN_STOPPED") == 0 ? "stopped (the disk is full)"
                      : running                             ? (indexing == "YES" ? "running" : "paused")
                      : completed > 0                       ? "done"
                                                            : "waiting";
  printf("full scan: %s, %lld %s done, %lld files found, %lld indexed, %lld failed", state, completed,
         completed == 1 ? "pass" : "passes", found, indexed, failed);
  // The item is a path while the file pass runs; other passes report
  // other items (mail, visits), which name no folder.
  size_t slash = item.rfind('/');
  if (running && !item.empty() && item[0] == '/' && slash != std::string::npos)
    printf(", in %s", slash == 0 ? "/" : item.substr(0, slash).c_str());
  printf("\n");
  return 0;
}

CtlLauncher launcherWindow() {
  CtlLauncher l;
  l.command = [](uint32_t id, int32_t* answer) {
    return win_send_message(kLauncherWindow, WIN_MSG_COMMAND, id, nullptr, 0, kIpcTimeoutMs, answer);
  };
  l.notice = [](uint32_t code) {
    static const std::string record = ipcEncodeNotice();
    int32_t answer = 0;
    return win_send_copydata(kLauncherWindow, code, record.data(), (uint32_t)record.size(), kIpcTimeoutMs,
                             &answer);
  };
  return l;
}

}  // namespace

int main(int argc, char** argv) {
  // Started by its path from any shell, it speaks for the installation it
  // lies in (TQV_ROOT names another).
  useOwnInstallation();
  if (argc == 5 && strcmp(argv[1], "request") == 0) {
    RequestOutcome r = sendUseRequest(argv[2], argv[3], argv[4]);
    printf("%s\n", r.message.c_str());
    return r.granted ? 0 : 1;
  }
  if (argc != 2) return usage();
  if (strcmp(argv[1], "version") == 0) {
    std::string version;
    readText(kTqvKey, kRegVersion, 31, &version);
    printf("%s\n%s\n", makeVersionTitle(kTqvFileVersion).c_str(), aboutVersionText(version).c_str());
    return 0;
  }
  std::string app;
  readText(kTqvKey, kRegAppPath, 1024, &app);
  // The prompts go to the terminal's error stream, so a script may keep
  // standard output.
  // The lock's commands log as the launcher does (a damaged password).
  int32_t e2 = 0;
  useLog = readDword(kEtcKey, kRegUseLog, &e2) && e2 == 1;
  if (strcmp(argv[1], "lock") == 0) return ctlLock(stdin, stderr, launcherWindow());
  if (strcmp(argv[1], "unlock") == 0) return ctlUnlock(stdin, stderr, launcherWindow());
  useLog = false;
  if (strcmp(argv[1], "scan") == 0) return scan();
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
