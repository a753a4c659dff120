// TQV-U: asks the update server for a newer version, fetches it into the
// private staging folder and checks it, then stops the product and hands
// over to updapply; with no update (or no server set) it starts TQV.
//
//   TQV-U        started by hand
//   TQV-U -1     started at log-on (any argument): only for the installing
//                user, after a wait, and TQV is not started twice
//
// The download runs while the product runs (a rename replaces a running
// file safely), so an update that is refused, or an answer that is no
// update, never takes the product down. Nothing fetched is used before
// its signature, names, sizes and digests passed (update/up-verify.h); a
// file the manifest does not name is never requested. The download runs on
// a worker thread under the update window on a desktop (built with GTK),
// else under progress lines on standard error (update/up-progress.h);
// every refusal is one line on standard error, and messages are dialogs on
// a desktop (update/up-message.h).
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hosts/host-programs.h"
#include "hosts/product-stop.h"
#include "hosts/tqv-launcher.h"
#include "platform/config/registry-config.h"
#include "platform/fs/fs-replace.h"
#include "platform/ipc/ipc-instance.h"
#include "platform/ipc/ipc-records.h"
#include "platform/window/win-socket.h"
#include "setup/setup-folders.h"
#include "sys/sy-clock.h"
#include "update/up-apply.h"
#include "update/up-download.h"
#include "update/up-fetch.h"
#include "update/up-launch.h"
#include "update/up-limits.h"
#include "update/up-list.h"
#include "update/up-mac.h"
#include "update/up-name.h"
#include "update/up-message.h"
#include "update/up-places.h"
#include "update/up-progress.h"
#include "update/up-request.h"
#include "update/up-verify.h"
#include "websupport/ws-netadapter.h"
#include "websupport/ws-reg.h"
#include "websupport/ws-scramble.h"

namespace {

constexpr char kProgram[] = "TQV-U";
constexpr char kApplier[] = "updapply";
constexpr char kCaption[] = "조렌 데스크톱 검색";
constexpr char kInitCaption[] = "업데이트 초기화 오류";
constexpr char kNoVersionText[] = "버전 정보를 찾을 수 없습니다. 다시 실행해 주세요. (Errcode: 1003)";
constexpr char kRunningText[] = "조렌 데스크톱 검색이 이미 실행 중 입니다. \n\n잠시만 기다려 주시기 바랍니다.";
constexpr char kApplierRunningText[] = "updapply이(가) 이미 실행 중 입니다. \n\n잠시만 기다려 주시기 바랍니다.";
constexpr char kCannotRunCaption[] = "업데이트 오류";
constexpr char kRecoveryFailedText[] = "업데이트 도중 에러가 발생하였습니다. 다시 실행하여 주십시오.";
// The log-on start's wait, so the desktop has settled.
constexpr int64_t kBootWaitMs = 3000;
constexpr int64_t kMsPerSecond = 1000;
// The check's and the list's answers are small texts.
constexpr int kCheckAnswerMost = 4096;
constexpr int kListAnswerMost = 4 * 1024 * 1024;
constexpr size_t kNotesTemplateMost = 2048;
constexpr size_t kValueSize = 1024;

void logLine(const std::string& text) { fprintf(stderr, "%s: %s\n", kProgram, text.c_str()); }

std::string readValue(const char* name) {
  char buf[kValueSize] = "";
  uint32_t type = 0, size = sizeof buf;
  if (GetRegValue(kTqvKey, name, &type, buf, &size, 0) != 0) return "";
  return std::string(buf, strnlen(buf, sizeof buf));
}

std::string readSmallFile(const std::string& path, size_t most) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return "";
  std::string text(most, '\0');
  size_t n = fread(&text[0], 1, most, f);
  fclose(f);
  text.resize(n);
  return text;
}

struct Run {
  bool boot = false;
  std::string appPath, base, version, mac, newVersion;
  UpdatePlaces places;
};

// The end without an update: TQV, unless a log-on start finds it running.
int startTheProduct(const Run& run) {
  if (run.boot && win_window_exists(kLauncherWindow)) return 0;
  std::string why;
  if (launchProduct(run.appPath, run.boot, &why) != 0) {
    updateMessage(kCannotRunCaption, "프로그램을 실행할 수 없습니다. (" + why + ")");
    return 1;
  }
  return 0;
}

// Fetches and checks the update (on the worker thread), posting each file
// done to view; false with the refusal logged.
bool download(Run* run, int64_t* bytes, ProgressView& view) {
  UpdateRefusal no;
  std::string why;
  auto refused = [&](const UpdateRefusal& r) {
    logLine(r.logLine());
    return false;
  };
  if (!freshStaging(run->places, &why)) {
    logLine(why);
    return false;
  }
  std::string body;
  int r = updateGet(updateListUrl(run->base, run->version, run->mac), kListAnswerMost, 0, &body);
  UpdateListAnswer answer;
  if (r != 0 || !splitListAnswer(body, &answer)) {
    logLine("update download failed: the file list (" + std::to_string(r) + ") lacks its two tabs");
    return false;
  }
  run->newVersion = answer.version;
  std::string listText = answer.rest;
  if (answer.notesAt != std::string::npos) {
    std::string notes;
    std::string templ = readSmallFile(run->appPath + "/html/UPDATE_LOG.txt", kNotesTemplateMost);
    if (buildUpdateNotes(templ, answer.notes(), &notes) &&
        fsReplaceFile(&why, run->places.notes(), notes, true) == 0)
      listText = answer.listWithoutNotes();
  }
  std::vector<UpdateFileEntry> list = parseUpdateList(listText);
  std::map<std::string, const UpdateFileEntry*> byPath;
  for (const UpdateFileEntry& e : list) byPath[listedNameToPath(e.listed)] = &e;
  DownloadBudget budget = DownloadBudget::forRun();
  StagedFile staged;
  // The manifest and its signature come first and are never installed.
  for (const char* own : {kManifestName, kSignatureName}) {
    auto it = byPath.find(own);
    if (it == byPath.end()) {
      no.check = kCheckManifest;
      no.file = own;
      no.why = "not listed: nothing can be checked, so nothing is installed";
      return refused(no);
    }
    if (!fetchToStaging(updateFileUrl(run->base, run->version, run->mac, it->second->listed),
                        run->places.staging(), own, it->second->size, &budget, &staged, &no))
      return refused(no);
  }
  ManifestCheckInput in;
  if (!readStagedManifest(run->places.staging(), &in.manifest, &in.signature, &no)) return refused(no);
  in.keyPath = run->appPath + "/" + kPublicKeyName;
  in.productLine = readValue(kRegProductLine);
  in.version = run->newVersion;
  in.installedVersion = run->version;
  in.root = run->places.root;
  in.list = &list;
  UpdateManifest m;
  if (!checkUpdateManifest(in, &m, &no)) return refused(no);
  ProgressEvent progress;
  progress.kind = ProgressEvent::kStarted;
  progress.listed = (int)m.files.size();
  view.post(progress);
  progress.kind = ProgressEvent::kFileDone;
  for (const ManifestFile& f : m.files) {
    const UpdateFileEntry* e = byPath[f.path];
    if (!fetchToStaging(updateFileUrl(run->base, run->version, run->mac, e->listed), run->places.staging(),
                        f.path, e->size, &budget, &staged, &no) ||
        !checkStagedDigest(f, staged.size, staged.sha256, &no))
      return refused(no);
    *bytes += staged.size;
    progress.done++;
    progress.path = f.path;
    view.post(progress);
  }
  return true;
}

// The download under the update window on a desktop, else under lines on
// standard error.
bool downloadShown(Run* run, int64_t* bytes, int64_t* tookMs) {
  std::unique_ptr<ProgressView> view;
#ifdef TQV_HAVE_GTK
  if (updateDialogsOn()) view = std::make_unique<UpdateWindow>();
#endif
  if (!view) view = std::make_unique<ProgressLines>(logLine);
  return runWithProgress(*view, [&](ProgressView& v) { return download(run, bytes, v); }, tookMs);
}

}  // namespace

int main(int argc, char**) {
  applyClockSpeedFromEnvironment();
  useOwnInstallation();
  startUpdateDialogs();
  Run run;
  run.boot = argc > 1;
  if (run.boot) {
    struct passwd* pw = getpwuid(getuid());
    std::string installUser = readValue(kRegInstallUser);
    if (pw == nullptr || installUser.empty() || installUser != pw->pw_name) return 0;
    sy_sleep_ms(kBootWaitMs);
  }
  char err[256] = "";
  int mutex = ipcTakeInstance(err, sizeof err, kUpdaterMutex);
  if (mutex == -2) {
    updateMessage(kCaption, kRunningText, false);
    return 1;
  }
  if (mutex < 0) logLine(err);
  if (ipcInstanceHeld(kApplier)) {
    updateMessage(kCaption, kApplierRunningText, false);
    return 1;
  }
  run.appPath = readValue(kRegAppPath);
  std::string root, why;
  if (!baseFolderOf(run.appPath, &root)) {
    updateMessage(kCaption, "프로그램의 설치 위치를 알 수 없습니다.");
    return 1;
  }
  run.places = updatePlacesOf(root);
  if (!openUpdateFolder(run.places, &why)) {
    logLine(why);
    return startTheProduct(run);
  }
  // An apply cut off by a kill or a power loss is undone first.
  if (recoverUpdate(run.places, ApplySeams{}, &why) == kRecoverFailed) {
    logLine("the cut-off apply cannot be undone: " + why);
    updateMessage(kCaption, kRecoveryFailedText);
    return 1;
  }
  unlink(run.places.notes().c_str());
  run.version = readValue(kRegVersion);
  if (run.version.empty()) {
    updateMessage(kInitCaption, kNoVersionText);
    return 1;
  }
  std::string url = readValue(kRegUpdateUrl);
  if (url.empty()) return startTheProduct(run);
  if (!parseUpdateUrl(url, &run.base)) {
    logLine("the update_url value is not http://host[:port]; no update is asked for");
    return startTheProduct(run);
  }
  char* obscured = ObscureText(getLanMacAddress(listNetAdapters()).c_str());
  run.mac = obscured != nullptr ? obscured : "";
  free(obscured);
  HttpSetFetchDeadline(kUpdateRunSeconds);
  std::string answer;
  if (updateGet(updateCheckUrl(run.base, run.version, run.mac), kCheckAnswerMost, 0, &answer) != 0 ||
      isNoUpdateAnswer(answer.data(), answer.size()))
    return startTheProduct(run);

  int64_t bytes = 0, took = 0;
  // The window stays up to the four-second mark after a download, and
  // the report carries the whole seconds without that wait.
  if (!downloadShown(&run, &bytes, &took)) {
    removeTree(run.places.staging());
    return startTheProduct(run);
  }
  updateGet(downloadReportUrl(run.base, run.version, run.newVersion, took / kMsPerSecond, bytes),
            kCheckAnswerMost, 0, &answer);

  ProductStopSeams seams = defaultProductStopSeams();
  seams.log = logLine;
  std::vector<ProcSurvivor> left = stopWholeProduct(run.appPath, seams, kShutdownBoundMs, kStopGraceMs);
  for (const ProcSurvivor& s : left)
    logLine(s.name + " (pid " + std::to_string(s.pid) + ") still runs; the update waits for the next start");
  if (!left.empty()) return startTheProduct(run);
  if (launchInstalled(run.appPath, kApplier, {(run.boot ? std::string(kBootArgument) : "") + run.newVersion},
                      &why) != 0) {
    updateMessage(kCannotRunCaption, "프로그램을 실행할 수 없습니다. (" + why + ")");
    return startTheProduct(run);
  }
  return 0;
}
