// updapply: installs the update TQV-U staged, after the product stopped.
//
//   updapply [-1]<version>   apply the staged update of that version ("-1":
//                            the product was started at log-on)
//   updapply --recover       only undo (or finish cleaning up) an apply that
//                            was cut off
//
// Every run first recovers a journal an earlier apply left; then it checks
// the staged update again and installs it (update/up-apply.h). A failed
// apply is reported to the update server when one is set, rolled back and
// the product started again; a failed rollback keeps the journal for the
// next start, shows its message and starts nothing. Exit status: 0 installed
// (or, with --recover, nothing left to recover), 1 otherwise.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "hosts/host-programs.h"
#include "platform/ipc/ipc-instance.h"
#include "platform/msgbox/msgbox.h"
#include "setup/setup-folders.h"
#include "sys/sy-clock.h"
#include "update/up-apply.h"
#include "update/up-fetch.h"
#include "update/up-launch.h"
#include "update/up-limits.h"
#include "update/up-mac.h"
#include "update/up-places.h"
#include "update/up-request.h"
#include "websupport/ws-netadapter.h"
#include "websupport/ws-reg.h"

namespace {

constexpr char kProgram[] = "updapply";
constexpr char kRecoverOption[] = "--recover";
constexpr char kTqvKey[] = "SOFTWARE\\TQV";
constexpr char kCaption[] = "조렌 데스크톱 검색";
constexpr char kRollbackFailedText[] = "업데이트 도중 에러가 발생하였습니다. 다시 실행하여 주십시오.";
constexpr char kRunningText[] = "updapply이(가) 이미 실행 중 입니다. \n\n잠시만 기다려 주시기 바랍니다.";
constexpr char kNoAppPathText[] = "프로그램의 실행 패스를 알 수 없습니다.";
// The start-up's wait, so TQV-U has ended before anything changes.
constexpr int64_t kStartWaitMs = 1000;
// The failure report's message holds at most this many characters.
constexpr size_t kReportMessageMax = 255;
constexpr int kReportAnswerMost = 4096;
constexpr size_t kValueSize = 1024;

void logLine(const std::string& text) { fprintf(stderr, "%s: %s\n", kProgram, text.c_str()); }

std::string readText(const char* name) {
  char buf[kValueSize] = "";
  uint32_t type = 0, size = sizeof buf;
  if (GetRegValue(kTqvKey, name, &type, buf, &size, 0) != 0) return "";
  return std::string(buf, strnlen(buf, sizeof buf));
}

bool hasDisplay() {
  const char* x = getenv("DISPLAY");
  const char* w = getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (w != nullptr && *w != '\0');
}

// The failure report, when an update server is set; its answer and its
// own failure change nothing.
void reportFailure(const std::string& message) {
  std::string base;
  std::string value = readText(kUpdateUrlValue);
  if (value.empty()) return;
  if (!parseUpdateUrl(value, &base)) {
    logLine("the update_url value is not http://host[:port]; no report is sent");
    return;
  }
  HttpSetFetchDeadline(kUpdateWaitSeconds);
  std::string url = failureReportUrl(base, message.substr(0, kReportMessageMax), osVersionText(),
                                     getReportMacAddress(listNetAdapters()), readInstalledVersion());
  std::string answer;
  updateGet(url, kReportAnswerMost, 0, &answer);
}

void startProduct(const std::string& appPath, bool boot) {
  std::string why;
  if (launchProduct(appPath, boot, &why) != 0) logLine(why);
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
  bool boot = !recoverOnly && arg.compare(0, 2, kBootArgument) == 0;
  std::string version = boot ? arg.substr(2) : arg;

  char err[256] = "";
  int instance = ipcTakeInstance(err, sizeof err, kProgram);
  if (instance == -2) {
    showMessageBox(kCaption, kRunningText);
    return 1;
  }
  if (instance < 0) logLine(err);

  std::string appPath = readText("app_path");
  std::string root;
  if (!baseFolderOf(appPath, &root)) {
    showMessageBox(kCaption, kNoAppPathText);
    return 1;
  }
  UpdatePlaces places = updatePlacesOf(root);
  std::string why;
  if (!openUpdateFolder(places, &why)) {
    logLine(why);
    return 1;
  }

  int recovered = recoverUpdate(places, ApplySeams{}, &why);
  if (recovered == kRecoverFailed) {
    logLine("the cut-off apply cannot be undone: " + why);
    showMessageBox(kCaption, kRollbackFailedText);
    return 1;
  }
  if (recovered == kRecoverRolledBack) logLine("a cut-off apply was rolled back");
  if (recovered == kRecoverCleaned) logLine("a finished apply was cleaned up");
  if (recoverOnly) return 0;

  sy_sleep_ms(kStartWaitMs);
  ApplyInput in;
  in.places = places;
  in.keyPath = appPath + "/" + kPublicKeyName;
  in.productLine = readText("pline");
  in.version = version;
  in.installedVersion = readInstalledVersion();
  ApplyResult r = applyUpdate(in);
  if (r.outcome == kApplyInstalled) {
    logLine("version " + version + " installed");
    if (hasDisplay() && access(places.notes().c_str(), R_OK) == 0) openForUser(places.notes());
    startProduct(appPath, boot);
    return 0;
  }
  logLine(r.message);
  reportFailure(r.message);
  if (r.outcome == kApplyRollbackFailed) {
    showMessageBox(kCaption, kRollbackFailedText);
    return 1;
  }
  startProduct(appPath, boot);
  return 1;
}
