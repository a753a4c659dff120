/*
 * Applies the staged update once and turns the outcome into what the user sees: the notes and the
 * launcher after an install, the launcher alone after a refusal or a completed rollback, a message
 * box when the rollback failed. applyUpdate() does the file work and calls back into sendReport()
 * on a failure.
 */
#include "update/up-applier.h"

#include <unistd.h>

#include "update/up-fetch.h"
#include "update/up-launch.h"
#include "update/up-limits.h"
#include "update/up-mac.h"
#include "update/up-request.h"
#include "websupport/ws-netadapter.h"

const char kApplierCaption[] = "조렌 데스크톱 검색";
const char kRollbackFailedText[] = "업데이트 도중 에러가 발생하였습니다. 다시 실행하여 주십시오.";

namespace {

// The failure report's message holds at most this many characters.
constexpr size_t kReportMessageMax = 255;
constexpr int kReportAnswerMost = 4096;

void say(const ApplierSeams& seams, const std::string& line) {
  if (seams.log) seams.log(line);
}

// The version as the registry holds it when the report goes out.
void sendReport(const std::string& base, const std::string& message) {
  HttpSetFetchDeadline(kUpdateWaitSeconds);
  // A failure while files are moved reports the old version; one in closing the journal, after the
  // registry was written, reports the new one.
  std::string url = failureReportUrl(base, message.substr(0, kReportMessageMax), osVersionText(),
                                     getReportMacAddress(listNetAdapters()), readInstalledVersion());
  std::string answer;
  updateGet(url, kReportAnswerMost, 0, &answer);
}

// A launcher that fails to start is only logged; runApplier() still returns 0 after an install.
void startLauncher(const ApplierRun& run, const ApplierSeams& seams) {
  std::string why;
  int r = seams.launch ? seams.launch(run.appPath, run.boot, &why) : launchProduct(run.appPath, run.boot, &why);
  if (r != 0) say(seams, why);
}

}  // namespace

int runApplier(const ApplierRun& run, const ApplierSeams& seams) {
  ApplyInput in;
  in.places = run.places;
  in.keyPath = run.appPath + "/" + kPublicKeyName;
  in.productLine = run.productLine;
  in.version = run.version;
  // Read before the apply, which overwrites it: the journal keeps this as the version a rollback
  // restores.
  in.installedVersion = readInstalledVersion();
  if (!run.serverBase.empty()) in.report = [&](const std::string& message) { sendReport(run.serverBase, message); };
  ApplyResult r = applyUpdate(in, seams.apply);
  if (r.outcome == kApplyInstalled) {
    say(seams, "version " + run.version + " installed");
    if (seams.openNotes && access(run.places.notes().c_str(), R_OK) == 0) seams.openNotes(run.places.notes());
    startLauncher(run, seams);
    return 0;
  }
  say(seams, r.message);
  if (r.outcome == kApplyRollbackFailed) {
    if (seams.box) seams.box(kApplierCaption, kRollbackFailedText);
    return 1;
  }
  startLauncher(run, seams);
  return 1;
}
