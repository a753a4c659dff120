#include "hosts/tqv-launcher.h"

#include <stdio.h>

#include "hosts/host-programs.h"
#include "hosts/host-reg.h"
#include "hosts/tqv-cleanup.h"
#include "hosts/tqv-tray-menu.h"
#include "indexer/iz-log.h"
#include "platform/config/registry-values.h"
#include "platform/ipc/ipc-instance.h"
#include "platform/ipc/ipc-records.h"
#include "platform/window/win-socket.h"
#include "sys/sy-clock.h"
#include "websupport/ws-lockstate.h"

const char kProductName[] = "조렌 데스크톱 검색";

namespace {

// The product's programs that the launcher stops, in the order it stops
// them: the filter daemon and the media program, then the web server and
// the indexer host.
const std::vector<std::string> kChildren = {"TQV-F", "TQV-MF", kWebServerWindow, kIndexerWindow};

// Outside programs that the other platform's launcher starts for two
// commands; neither is part of this product.
const char kMaoProgram[] = "mao.tqv";
const char kUploadProgram[] = "NBWC-FM";

std::string format(const char* f, int n) {
  char buf[512];
  snprintf(buf, sizeof buf, f, n);
  return buf;
}

std::string format(const char* f, const char* s) {
  char buf[512];
  snprintf(buf, sizeof buf, f, s);
  return buf;
}

}  // namespace

Launcher::Launcher(IpcWindow* window, LauncherSeams seams)
    : window_(window),
      seams_(std::move(seams)),
      watchdog_(window, WatchdogSeams{
                            seams_.windowExists,
                            [this](const char* p) { seams_.stop({p}, 0); },
                            [this](const char* p) { return seams_.startProgram(p); },
                            [this](const std::string& l) { log(l); },
                            [this](const char* title, int32_t value) {
                              seams_.send(title, WIN_MSG_COPYDATA, IPC_PING, ipcEncodeInt(value));
                            },
                        }) {}

void Launcher::log(const std::string& line) { writeLog(line, true, false); }

// Where W2 cannot be read, every use of the web server's port falls back
// to the port the web server itself defaults to.
int Launcher::webPort() const { return dwordOr(kWebServerKey, kRegWebServerPort, kDefaultWebPort); }

// The indexing port is Config\Index I30.
int Launcher::indexPort() const { return dwordOr(kIndexKey, kRegDaemonPort, kDefaultIndexPort); }

int Launcher::checks(bool hasArguments, bool lockHeldByOther) {
  int32_t e3 = 0;
  if (!readDword(kEtcKey, kRegInitOk, &e3) || e3 != 1) {
    seams_.box(format("%s이 초기화되지 않았습니다.\n\n다시 설치한 후 사용해 주십시오.", kProductName));
    return 1;
  }
  writeDword(kEtcKey, kRegBootStart, hasArguments ? 1 : 0);
  if (lockHeldByOther) {
    std::string runlevel;
    if (readText(kTqvKey, kRegRunLevel, 16, &runlevel) && runlevel == "1") {
      if (seams_.open(format("http://127.0.0.1:%d/", webPort())) != 0)
        seams_.box("검색 페이지를 열 수 없습니다.");
    } else {
      seams_.box(format("%s을 종료하는 중입니다. 잠시후 다시 실행해 주십시오.", kProductName));
    }
    return 1;
  }
  writeText(kTqvKey, kRegRunLevel, "1");
  std::string installUser;
  if (!readText(kTqvKey, kRegInstallUser, 256, &installUser) || installUser.empty() ||
      installUser != seams_.userName()) {
    seams_.box("이미 다른 사용자에 의해 설치되었으므로 사용할 수 없습니다.");
    return 1;
  }
  // A launcher that crashed left its children running; they hold the
  // ports, so they are asked to end, then stopped, before the probes.
  sendToSearchServer(IPC_EXIT);
  sendToIndexer(IPC_EXIT);
  seams_.stop(kChildren, kShutdownBoundMs);
  // An update cut off by a kill or a power loss is undone (or finished)
  // before anything of the installation runs again.
  std::string appPath;
  readText(kTqvKey, kRegAppPath, 1024, &appPath);
  // One that cannot be undone leaves a mix of two versions: nothing runs.
  if (recoverCutOffUpdate(appPath, kShutdownBoundMs) < 0) {
    log("the recovery of a cut-off update failed; its journal is kept\n");
    seams_.box("업데이트 도중 에러가 발생하였습니다. 다시 실행하여 주십시오.");
    return 1;
  }
  for (int port : {webPort(), indexPort(), kFilterPort}) {
    if (seams_.portTaken(port)) {
      seams_.box(format("다른 프로그램이 127.0.0.1:%d를 사용중이므로 프로그램을 실행할 수 없습니다.", port));
      return 1;
    }
  }
  return 0;
}

bool Launcher::dialogStart() {
  indexingReply_ = -1;
  childFailure_ = -1;
  if (readText(kTqvKey, kRegAppPath, 256, &appPath_)) {
    log("get app_path completed..(" + appPath_ + ")\n");
  } else {
    appPath_.clear();
    log("cannot get app_path..\n");
  }
  writeDword(kIndexKey, kRegUseIdle, 1);
  log("set indexing status (idle)\n");
  int32_t e2 = 0;
  useLog = readDword(kEtcKey, kRegUseLog, &e2) && e2 == 1;
  inputHooked_ = seams_.idle && seams_.idle->initiate() != 0;
  if (!inputHooked_) log("hooking is failed..\n");
  armAutoLock();
  int port = webPort();
  searchUrl_ = format("http://127.0.0.1:%d", port);
  optionUrl_ = searchUrl_ + "/option.html";
  statusUrl_ = searchUrl_ + "/status.html";
  if (dwordOr(kEtcKey, kRegBootStart, 0) != 0)
    window_->setTimer(kTimerStartChildren, 300);
  else
    startChildren();
  return true;
}

int Launcher::startChildren() {
  if (startIndexer() != 0) {
    log(std::string(kIndexerWindow) + " lauch failed (" + errorText_ + ")\n");
    watchdog_.stop();
    window_->setTimer(kTimerInternalError, 1000);
    return 0;
  }
  // There is no tray on a machine without a desktop: the launcher runs
  // headless, and its watchdog runs all the same.
  watchdog_.start();
  log("*** ALL Init OK \n");
  return 0;
}

int Launcher::startIndexer() {
  // No program of the system takes this name; the launcher holds it from
  // here on, and finding it taken means a stray web server to stop.
  char err[256];
  if (startLock_ < 0) startLock_ = ipcTakeInstance(err, sizeof err, kLauncherStartMutex);
  if (startLock_ == -2) {
    log("*** before kill process.(C3393) \n");
    seams_.stop({kWebServerWindow}, 0);
  }
  if (seams_.startProgram(kIndexerWindow) != 0) {
    errorText_ = format("error: cannot run %s.(C2334)", kIndexerWindow);
    return -1;
  }
  return 0;
}

int Launcher::sendToIndexer(uint32_t code) {
  if (seams_.send(kIndexerWindow, WIN_MSG_COPYDATA, code, ipcEncodeText("", "")) == 0) return 0;
  errorText_ = "cannot send operation(invalid handle).(C7542)\n";
  return -1;
}

int Launcher::sendToSearchServer(uint32_t code) {
  if (seams_.send(kWebServerWindow, WIN_MSG_COPYDATA, code, ipcEncodeInt(0)) == 0) return 0;
  if (code != IPC_EXIT)
    seams_.box(format("설정을 저장할 수 없습니다. %s을 다시 실행해 주십시오.", kProductName));
  return -1;
}

int Launcher::queryIndexerState(int* flag) {
  indexingReply_ = -1;
  if (sendToIndexer(IPC_QUERY_INDEXING) != 0) return -1;
  // The answer normally came while the send waited (the window is served
  // meanwhile); a late one is given 1.1 s.
  for (int i = 0; i < 11 && indexingReply_ == -1; i++) sy_sleep_ms(100);
  *flag = indexingReply_ > 0 ? 1 : 0;
  indexingReply_ = -1;
  return 0;
}

int32_t Launcher::onMessage(const IpcMessage& m) {
  if (m.message == WM_APP_QUIT || m.message == WM_ENDSESSION_MSG) return command(CMD_EXIT);
  if (m.message == WIN_MSG_COMMAND) return command(m.code);
  if (m.message != WIN_MSG_COPYDATA) return 0;
  IpcRecord r;
  if (ipcDecode(IpcReceiver::Launcher, m.code, m.data.data(), m.data.size(), &r) != 0) return 0;
  switch (m.code) {
    case IPC_SETTINGS_CHANGED: {
      int32_t l3 = 0;
      if (!readDword(kLockKey, kRegAutoLock, &l3)) {
        errorText_ = "cannot read Config\\Lock L3.\n";
        log("***3 error:" + errorText_ + "\n");
      }
      armAutoLock();
      sendToIndexer(IPC_CONFIGURE);
      seams_.send(kFileManagerWindow, WM_APP_FU_RELOAD, 0, "");
      break;
    }
    case IPC_RESET_INDEX:
      // The answer tells the page whether the indexer got the request.
      return sendToIndexer(IPC_RECREATE_VOLUME) == 0 ? 0 : -1;
    case 2:
    case 3:
      log("***3 error:" + errorText_ + "\n");
      break;
    case IPC_QUIT:
      return command(CMD_EXIT);
    case IPC_UNLOCKED:
      if (seams_.showLock) seams_.showLock(ReadLockIsOn() != 0);
      if (seams_.refreshTray) seams_.refreshTray();
      break;
    case IPC_INDEXING_STATE:
      indexingReply_ = r.value != 0 ? 1 : 0;
      if (seams_.refreshTray) seams_.refreshTray();
      break;
    case IPC_ECHO_REPLY:
    case 5008:
    case IPC_CONFIGURE_FAILED:
      if (r.flag) log("***2 error:" + r.message + "\n");
      break;
    case IPC_PONG:
      watchdog_.onPong(r.value);
      break;
    case IPC_RUN_MAO:
    case IPC_RUN_MAO_2:
      outsideProgramMissing(kMaoProgram, m.code == IPC_RUN_MAO ? ":" : "|");
      break;
    case IPC_CHILD_FAILED:
      watchdog_.stop();
      if (r.value == 0) {
        window_->setTimer(kTimerInternalError, 1000);
      } else {
        childFailure_ = r.value;
        window_->setTimer(kTimerChildFailed44448, 1000);
      }
      break;
    default:
      break;
  }
  return 0;
}

// With a tray, every command is followed by a fresh menu and a state query
// whose answer (IPC_INDEXING_STATE) comes later as a message of its own, so
// the loop does not wait for it.
int Launcher::command(uint32_t id) {
  int r = runCommand(id);
  if (seams_.refreshTray && !shutDown_ && id != CMD_QUERY_STATE) {
    seams_.refreshTray();
    sendToIndexer(IPC_QUERY_INDEXING);
  }
  return r;
}

int Launcher::runCommand(uint32_t id) {
  switch (id) {
    case CMD_SEARCH_PAGE:
      if (seams_.open(searchUrl_) != 0) seams_.box("검색 페이지를 열 수 없습니다.");
      return 0;
    case CMD_OPTION_PAGE:
      if (seams_.open(optionUrl_) != 0) seams_.box("환경설정 페이지를 열 수 없습니다.");
      return 0;
    case CMD_STATUS_PAGE:
      if (seams_.open(statusUrl_) != 0) seams_.box("검색 목록 만든 현황 페이지를 열 수 없습니다.");
      return 0;
    case CMD_FORCE_INDEXING:
      sendToIndexer(IPC_FORCE_INDEXING);
      writeDword(kIndexKey, kRegIndexOn, 1);
      return 0;
    case CMD_STOP_INDEXING:
      sendToIndexer(IPC_STOP_INDEXING);
      writeDword(kIndexKey, kRegIndexOn, 0);
      return 0;
    case CMD_INDEX_ALWAYS:
    case CMD_INDEX_IDLE: {
      // The item checked is the mode in force: idle-only while I20 is 1.
      bool idleNow = dwordOr(kIndexKey, kRegUseIdle, 0) == 1;
      if (idleNow == (id == CMD_INDEX_IDLE)) return 0;
      writeDword(kIndexKey, kRegUseIdle, id == CMD_INDEX_IDLE ? 1 : 0);
      sy_sleep_ms(100);
      return sendToIndexer(IPC_CONFIGURE);
    }
    case CMD_REFRESH_INDEXING:
      return sendToIndexer(IPC_REFRESH_INDEXING);
    case CMD_SET_LOCK:
      return setPrivacyLock(lockSeams());
    case CMD_OPEN_LOCK:
      return openPrivacyLock(lockSeams());
    case CMD_ABOUT:
      if (seams_.about) seams_.about();
      return 0;
    case CMD_SERVER_REQUEST:
      if (!seams_.requestDialog) return -1;
      seams_.requestDialog();
      return 0;
    case CMD_OLD_ABOUT:
      if (!seams_.oldAbout) return -1;
      seams_.oldAbout();
      return 0;
    case CMD_UPLOAD_HELPER:
      outsideProgramMissing(kUploadProgram, kLaunchToken);
      log(format("error: cannot run %s.(C2334)", kUploadProgram));
      return 0;
    case CMD_QUERY_STATE: {
      int flag = 0;
      return queryIndexerState(&flag) == 0 ? flag : -1;
    }
    case CMD_EXIT:
      shutdown();
      endDialog();
      return 0;
    default:
      return -1;
  }
}

// The start of an outside program that is not installed, as the start of a
// program that cannot be created is logged; nothing is started, whatever a
// file of that name in the installation folder may be.
void Launcher::outsideProgramMissing(const char* program, const std::string& arguments) {
  log("[" + programPath(appPath_, program) + " " + arguments +
      "] cannot create process (C3392): not part of this installation\n");
}

LockSeams Launcher::lockSeams() const {
  return LockSeams{seams_.lockDialog, seams_.showLock, seams_.box,
                   [](const std::string& line) { writeLog(line, true, false); }};
}

// The automatic lock runs while L3 asks for it and input can be seen.
void Launcher::armAutoLock() {
  if (inputHooked_ && dwordOr(kLockKey, kRegAutoLock, 0) == 1)
    window_->setTimer(kTimerAutoLock, kAutoLockTickMs);
  else
    window_->killTimer(kTimerAutoLock);
}

void Launcher::onTimer(int id) {
  if (watchdog_.onTimer(id)) return;
  if (id == kTimerAutoLock) {
    if (shutDown_) return;
    if (seams_.idle && autoLockTick(seams_.idle->idleSeconds(), lockSeams()) && seams_.refreshTray)
      seams_.refreshTray();
    armAutoLock();  // the window's timers fire once
    return;
  }
  window_->killTimer(id);
  switch (id) {
    case kTimerStartChildren:
      startChildren();
      break;
    case kTimerInternalError:
      shutdown();
      seams_.box(format("내부 오류가 발생하여 프로그램을 수행할 수 없습니다.\n\n%s을 다시 실행해 주세요.",
                        kProductName));
      endDialog();
      break;
    case kTimerChildFailed44448: {
      // The port that could not be used is the one the failing child
      // binds: the web server's W2, or the indexing port I30.
      int port = childFailure_ == (int)IPC_WEB_BIND_FAILED ? webPort() : indexPort();
      seams_.box(format("%d 포트를 사용할 수 없습니다.", port));
      seams_.stop(kChildren, kShutdownBoundMs);
      endDialog();
      break;
    }
    default:
      break;
  }
}

int Launcher::shutdown() {
  if (shutDown_) return 0;
  shutDown_ = true;
  if (seams_.idle) seams_.idle->endUp();
  writeText(kTqvKey, kRegRunLevel, "0");
  watchdog_.stop();
  sendToSearchServer(IPC_EXIT);
  sendToIndexer(IPC_EXIT);
  seams_.send(kFileManagerWindow, WM_APP_FU_QUIT, 0, "");
  // Each child is given the whole bound to finish its engine shutdown;
  // only one still running then is signalled.
  log("*** before kill process.(C3394) \n");
  seams_.stop(kChildren, kShutdownBoundMs);
  // A child that was starting while the others stopped (a restart under
  // way) may have written its pid file only now.
  seams_.stop(kChildren, kStopGraceMs);
  for (int id : {kTimerStartChildren, 1000, 1001, 1002, kTimerInternalError, kTimerChildFailed44448,
                 kTimerAutoLock})
    window_->killTimer(id);
  clearTempOpenFolder(seams_.runtimeDir);
  clearOpenApi();
  return 0;
}
