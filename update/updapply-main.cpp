// updapply: installs the update TQV-U staged, after the product stopped.
//
//   updapply [-1]<version>   apply the staged update of that version ("-1":
//                            the product was started at log-on)
//   updapply --recover       only undo (or finish cleaning up) an apply that
//                            was cut off
//
// Every run first recovers a journal an earlier apply left; then it checks
// the staged update again and installs it (update/up-applier.h). A failed
// apply is reported to the update server when one is set, rolled back and
// the product started again; a failed rollback keeps the journal for the
// next start, shows its message and starts nothing. Messages are dialogs
// on a desktop (update/up-message.h). Exit status: 0 installed (or, with
// --recover, nothing left to recover), 1 otherwise.
#include <stdio.h>
#include <string.h>

#include <string>

#include "hosts/host-programs.h"
#include "platform/config/registry-config.h"
#include "platform/ipc/ipc-instance.h"
#include "setup/setup-folders.h"
#include "sys/sy-clock.h"
#include "update/up-applier.h"
#include "update/up-launch.h"
#include "update/up-message.h"
#include "update/up-places.h"
#include "update/up-request.h"
#include "websupport/ws-reg.h"

namespace {

constexpr char kProgram[] = "updapply";
constexpr char kRecoverOption[] = "--recover";
constexpr char kRunningText[] = "updapply이(가) 이미 실행 중 입니다. \n\n잠시만 기다려 주시기 바랍니다.";
constexpr char kNoAppPathText[] = "프로그램의 실행 패스를 알 수 없습니다.";
// The start-up's wait, so TQV-U has ended before anything changes.
constexpr int64_t kStartWaitMs = 1000;
constexpr size_t kValueSize = 1024;

void logLine(const std::string& text) { fprintf(stderr, "%s: %s\n", kProgram, text.c_str()); }

std::string readText(const char* name) {
  char buf[kValueSize] = "";
  uint32_t type = 0, size = sizeof buf;
  if (GetRegValue(kTqvKey, name, &type, buf, &size, 0) != 0) return "";
  return std::string(buf, strnlen(buf, sizeof buf));
}

}  // namespace

int main(int argc, char** argv) {
  applyClockSpeedFromEnvironment();
  useOwnInstallation();
  std::string arg = argc > 1 ? argv[1] : "";
  bool recoverOnly = arg == kRecoverOption;
  if (arg.empty()) {
    fprintf(stderr, "usage: %s [-1]<version> | %s\n", kProgram, kRecoverOption);
    return 1;
  }
  // The launcher's start checks wait for a recovery: no window of ours.
  if (!recoverOnly) startUpdateDialogs();

  char err[256] = "";
  int instance = ipcTakeInstance(err, sizeof err, kProgram);
  if (instance == -2) {
    updateMessage(kApplierCaption, kRunningText, false);
    return 1;
  }
  if (instance < 0) logLine(err);

  ApplierRun run;
  run.appPath = readText(kRegAppPath);
  std::string root;
  if (!baseFolderOf(run.appPath, &root)) {
    updateMessage(kApplierCaption, kNoAppPathText);
    return 1;
  }
  run.places = updatePlacesOf(root);
  std::string why;
  if (!openUpdateFolder(run.places, &why)) {
    logLine(why);
    return 1;
  }

  int recovered = recoverUpdate(run.places, ApplySeams{}, &why);
  if (recovered == kRecoverFailed) {
    logLine("the cut-off apply cannot be undone: " + why);
    updateMessage(kApplierCaption, kRollbackFailedText);
    return 1;
  }
  if (recovered == kRecoverRolledBack) logLine("a cut-off apply was rolled back");
  if (recovered == kRecoverCleaned) logLine("a finished apply was cleaned up");
  if (recoverOnly) return 0;

  sy_sleep_ms(kStartWaitMs);
  run.boot = arg.compare(0, 2, kBootArgument) == 0;
  run.version = run.boot ? arg.substr(2) : arg;
  run.productLine = readText(kRegProductLine);
  std::string address = readText(kRegUpdateUrl);
  if (!address.empty() && !parseUpdateUrl(address, &run.serverBase))
    logLine("the update_url value is not http://host[:port]; no report is sent");
  ApplierSeams seams;
  seams.log = logLine;
  seams.box = [](const char* caption, const char* text) { updateMessage(caption, text); };
  if (updateHasDisplay()) seams.openNotes = [](const std::string& notes) { openForUser(notes); };
  return runApplier(run, seams);
}
