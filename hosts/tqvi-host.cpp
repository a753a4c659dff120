/*
 * Drives the indexing engine from three kinds of events: window messages, the window's one-shot
 * timers and the schedule's timers. startUp brings up the engine, the schedule, the scan and the
 * web server in that order, and failStartUp reports a failure and shuts the engine down. Three
 * flags steer the scan: firstStart_ picks a new scan over a resume, useIdle_ hands the scan to the
 * one-second idle check, and stoppedByUser_ makes applyMode keep it stopped. Failing steps leave
 * their text in errorText_, which the logging that follows reads, so nothing may overwrite it in
 * between.
 */
#include "hosts/tqvi-host.h"

#include <ctype.h>
#include <malloc.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "hosts/host-reg.h"
#include "indexer/iz-log.h"
#include "platform/config/registry-values.h"
#include "platform/ipc/ipc-records.h"
#include "platform/window/win-socket.h"
#include "sys/sy-clock.h"

namespace {

void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logf(const char* format, ...) {
  char line[2048];
  va_list ap;
  va_start(ap, format);
  // A text longer than 2047 characters is cut to fit the buffer.
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  writeLog(line, true, false);
}

bool containsBind(const char* text) {
  std::string lower(text);
  // The cast matters because tolower is undefined for negative char values, which bytes of
  // non-ASCII text can be.
  for (char& c : lower) c = (char)tolower((unsigned char)c);
  return lower.find("bind") != std::string::npos;
}

}  // namespace

// The schedule callback captures this, so the object must stay at its address while timers_ can
// fire.
IndexerHost::IndexerHost(IpcWindow* window, HostSeams seams, std::string token)
    : window_(window),
      seams_(std::move(seams)),
      token_(std::move(token)),
      timers_(window, [this](int id) { onScheduleTimer(id); }) {}

int IndexerHost::startUp() {
  int32_t e2 = 0;
  useLog = readDword(kEtcKey, kRegUseLog, &e2) && e2 == 1;
  firstStart_ = true;
  stoppedByUser_ = 0;
  logf("@@@ - Scheduler init....OK\n");
  if (seams_.engine->initialize(errorText_, token_.c_str()) != 0) return failStartUp();
  // Each live flag is set right after its step succeeds, so shutdownEngine undoes just the steps
  // that were done.
  engineLive_ = true;
  logf("@@@ - HWZI_Initialize ....OK\n");
  if (seams_.engine->createHandle(errorText_) != 0) return failStartUp();
  handleLive_ = true;
  startSchedule();
  logf("@@@ - Scheduler Start....OK\n");
  // Here 0 means failure, the reverse of the engine calls around it.
  if (seams_.idle->initiate() == 0) {
    // Without input to watch the host still indexes: the idle check then
    // sees the source's fallback time.
    snprintf(errorText_, sizeof errorText_, "cannot init keyboard-mouse module.(C2393)\n");
    logf("%s", errorText_);
  } else {
    logf("@@@ - Mouse, Keyboard hooking module load ....OK\n");
  }
  if (seams_.engine->resumeRealTime(errorText_) != 0) return failStartUp();
  logf("@@@ - HWZI_ResumeRealTimeIndexing ....OK\n");
  readUseIdle();
  // In idle mode the scan is only paused here and firstStart_ stays true, so the first idle check
  // that finds the user away starts it.
  if ((useIdle_ ? watchIdle() : runFullScan()) != 0) return failStartUp();
  // Hands heap memory that start-up has freed back to the system.
  malloc_trim(0);
  if (startSearchServer() != 0) return failStartUp();
  logf("%s init....OK\n", kIndexerWindow);
  return 0;
}

int IndexerHost::failStartUp() {
  logf("%s\n", errorText_);
  // The cause is told from the error text alone: "bind" in any letter case sends
  // IPC_INDEXER_BIND_FAILED, anything else 0. This must come before anything else writes to
  // errorText_.
  notifyLauncher(IPC_CHILD_FAILED, containsBind(errorText_) ? (int32_t)IPC_INDEXER_BIND_FAILED : 0);
  shutdownEngine();
  endDialog();
  return -1;
}

void IndexerHost::endDialog() { window_->endLoop(0); }

// Takes the steps down in reverse, the handle before the engine. The flags make a second call do
// nothing, and the local buffer keeps the failure text in errorText_ intact.
void IndexerHost::shutdownEngine() {
  char err[1024];
  if (handleLive_) {
    seams_.engine->pauseRealTime(err);
    seams_.engine->destroyHandle(err);
    handleLive_ = false;
  }
  if (engineLive_) {
    seams_.engine->finalize(err);
    engineLive_ = false;
  }
}

void IndexerHost::notifyLauncher(uint32_t code, int32_t value) {
  if (seams_.toLauncher) seams_.toLauncher(code, ipcEncodeInt(value));
}

int IndexerHost::sendTextToLauncher(uint32_t code, const std::string& arg1, const std::string& arg2) {
  if (seams_.toLauncher && seams_.toLauncher(code, ipcEncodeText(arg1.c_str(), arg2.c_str())) == 0)
    return 0;
  snprintf(errorText_, sizeof errorText_, "cannot send operation(invalid handle).(C3304)\n");
  return -1;
}

// Tries to start the web server, a second apart, until it starts or startFailures_ reaches
// kWebServerStarts. The count outlives the call and a success does not reset it;
// IPC_SERVER_START_FAILED raises it too, so a server that starts and then reports failure uses up
// the same allowance.
int IndexerHost::startSearchServer() {
  std::string folder;
  if (!readText(kTqvKey, kRegAppPath, 1024, &folder) || folder.empty()) {
    folder = "./";
    logf("get current path failed..\n");
  }
  // Messages may already have raised the count to the limit; then no further start is tried.
  if (startFailures_ >= kWebServerStarts) {
    snprintf(errorText_, sizeof errorText_, "cannot run %s.(2565)\n", kWebServerWindow);
    return -1;
  }
  for (;;) {
    if (seams_.startWebServer && seams_.startWebServer(folder, token_) == 0) return 0;
    logf("### error: cannot run %s.(2565)(count:%d)\n", kWebServerWindow, startFailures_);
    sy_sleep_ms(1000);
    startFailures_++;
    if (startFailures_ >= kWebServerStarts) break;
  }
  snprintf(errorText_, sizeof errorText_, "cannot run %s.(2565)\n", kWebServerWindow);
  return -1;
}

void IndexerHost::readUseIdle() {
  int32_t v = 0;
  useIdle_ = readDword(kIndexKey, kRegUseIdle, &v) && v == 1;
}

void IndexerHost::readIdleTime() {
  int32_t v = 0;
  // Only a failed read gives the default; a stored 0 is kept as 0.
  idleSecondsSetting_ = readDword(kIndexKey, kRegIdleTime, &v) ? v : kDefaultIdleSeconds;
}

int32_t IndexerHost::onMessage(const IpcMessage& m) {
  // A close is the end of the host as IPC_EXIT is: the engine is shut down
  // first, so its volumes are left whole.
  if (m.message == WM_CLOSE_MSG) {
    // Ending from a timer lets this handler return its answer to the sender before the engine goes
    // down.
    window_->setTimer(kTimerExit, 200);
    return 0;
  }
  if (m.message != WIN_MSG_COPYDATA) return 0;
  IpcRecord r;
  if (ipcDecode(IpcReceiver::Indexer, m.code, m.data.data(), m.data.size(), &r) != 0) return -1;
  if (m.code != IPC_PING) logf("### Receive MSG(%d) \n", (int)m.code);
  switch (m.code) {
    case IPC_PING:
      // The value goes back unchanged, since the watchdog compares it with the one it sent.
      notifyLauncher(IPC_PONG, r.value);
      return 0;
    case IPC_EXIT:
      window_->setTimer(kTimerExit, 200);
      return 0;
    case IPC_QUERY_INDEXING:
      logf("**************************%d\n", indexingEnabled_ ? 1 : 0);
      notifyLauncher(IPC_INDEXING_STATE, indexingEnabled_ ? 1 : 0);
      return 0;
    case IPC_ENGINE_BIND_FAILED:
      lastChildFailure_ = IPC_ENGINE_BIND_FAILED;
      logf("### error: get messge of child binding(31096) fail!!!!!\n");
      window_->setTimer(kTimerChildFailed, 500);
      return 0;
    case IPC_SERVER_START_FAILED:
      startFailures_++;
      logf("### error: get messge of child running fail(%d)\n", startFailures_);
      lastChildFailure_ = IPC_SERVER_START_FAILED;
      // The restart itself runs in onTimer, because startSearchServer can sleep and would hold up
      // the sender.
      window_->setTimer(kTimerServerRestart, 500);
      return 0;
    case IPC_WEB_BIND_FAILED:
      lastChildFailure_ = IPC_WEB_BIND_FAILED;
      logf("### error: get messge of child binding(web server) fail!!!!!\n");
      window_->setTimer(kTimerChildFailed, 500);
      return 0;
    default:
      return handleCommand(m.code, r.arg1, r.arg2);
  }
}

void IndexerHost::applyMode(int* result) {
  // The user's stop outranks the idle setting. In idle mode stopFullScan clears indexingEnabled_
  // and watchIdle sets it again, so the host reports indexing as enabled while it waits for idle
  // time.
  if (stoppedByUser_) {
    *result = stopFullScan();
  } else if (useIdle_) {
    *result = stopFullScan();
    if (*result == 0) *result = watchIdle();
  } else {
    *result = runFullScan();
  }
}

int IndexerHost::handleCommand(uint32_t code, const std::string& arg1, const std::string& arg2) {
  int r = 0;
  switch (code) {
    case IPC_ECHO:
      sendTextToLauncher(IPC_ECHO_REPLY, arg1, arg2);
      return 0;
    // Accepted with 0 and otherwise ignored, so it does not reach the default case's -1.
    case 5007:
      return 0;
    case IPC_CONFIGURE:
      readUseIdle();
      readIdleTime();
      r = seams_.engine->configureEnvironment(errorText_);
      if (r != 0) {
        logf("***error: %s", errorText_);
        sendTextToLauncher(IPC_CONFIGURE_FAILED, "", "");
        return r;
      }
      // The schedule is read anew only after the engine has taken the configuration; a failure
      // above leaves the running timers and the scan mode as they were.
      startSchedule();
      applyMode(&r);
      break;
    case IPC_RECREATE_VOLUME:
      window_->setTimer(kTimerRecreate, 500);
      return 0;
    case IPC_FORCE_INDEXING:
      readUseIdle();
      if (useIdle_) {
        stopFullScan();
        r = watchIdle();
        if (r == 0) stoppedByUser_ = 0;
      } else {
        runFullScan();
        stoppedByUser_ = 0;
      }
      break;
    case IPC_STOP_INDEXING:
      r = stopFullScan();
      // From here applyMode keeps the scan stopped through a configure or a volume rebuild, until
      // IPC_FORCE_INDEXING clears the flag.
      if (r == 0) stoppedByUser_ = 1;
      break;
    case IPC_REFRESH_INDEXING:
      readUseIdle();
      if (useIdle_) {
        // Makes the next idle check that finds the user away start a new scan instead of resuming
        // the old one.
        firstStart_ = true;
        r = watchIdle();
      } else {
        r = runFullScan();
      }
      break;
    default:
      snprintf(errorText_, sizeof errorText_, "invalid MSG.(C3391)\n");
      return -1;
  }
  if (r != 0) logf("***error: %s", errorText_);
  return r;
}

void IndexerHost::onTimer(int id) {
  // Killing the timer first makes each one fire once; a handler that has to repeat arms it again,
  // as idleCheck does.
  window_->killTimer(id);
  switch (id) {
    case kTimerServerRestart:
      if (startSearchServer() != 0) {
        logf("%s\n", errorText_);
        notifyLauncher(IPC_CHILD_FAILED, 0);
        shutdownEngine();
        endDialog();
      }
      return;
    case kTimerChildFailed:
      notifyLauncher(IPC_CHILD_FAILED, lastChildFailure_);
      sy_sleep_ms(300);
      shutdownEngine();
      endDialog();
      return;
    case kTimerExit:
      shutdownEngine();
      endDialog();
      return;
    case kTimerRecreate:
      timerError_ = 0;
      // Skips a rebuild that comes in while createVolume is still running.
      if (!volumeBusy_) {
        volumeBusy_ = true;
        timerError_ = seams_.engine->createVolume(errorText_);
        volumeBusy_ = false;
        if (timerError_ == 0) {
          // The rebuilt volume needs a scan from the beginning, not a resume.
          firstStart_ = true;
          readUseIdle();
          readIdleTime();
          applyMode(&timerError_);
        }
      }
      break;
    case kTimerIdleCheck:
      idleCheck();
      break;
    default:
      return;
  }
  if (timerError_ != 0) logf("### ontimer:%s\n", errorText_);
}

// Runs once a second in idle mode and pauses, starts or resumes the scan by the time since the
// last input. With a setting of 60, 60 seconds still pauses and 61 lets the scan run.
void IndexerHost::idleCheck() {
  timerError_ = 0;
  int32_t t = seams_.idle->idleSeconds();
  // The sum is made in 64 bits because a large setting would overflow 32. A time beyond it is
  // taken as 0, as if the user were active.
  if ((int64_t)t > (int64_t)idleSecondsSetting_ + kIdleImplausible) t = 0;
  if (t <= idleSecondsSetting_) {
    timerError_ = seams_.engine->pauseFullScan(errorText_);
  } else if (firstStart_) {
    firstStart_ = false;
    timerError_ = seams_.engine->startFullScan(errorText_);
  } else {
    timerError_ = seams_.engine->resumeFullScan(errorText_);
  }
  // After an engine error the check is not armed again, so idle watching rests until watchIdle is
  // called.
  if (timerError_ == 0) window_->setTimer(kTimerIdleCheck, 1000);
}

// Begins idle watching with the scan paused, as if the user were active, and leaves it to
// idleCheck to let it run. indexingEnabled_ therefore means that indexing is allowed, not that a
// scan is running.
int IndexerHost::watchIdle() {
  window_->killTimer(kTimerIdleCheck);
  readIdleTime();
  int r = seams_.engine->pauseFullScan(errorText_);
  if (r == 0) {
    window_->setTimer(kTimerIdleCheck, 1000);
    indexingEnabled_ = true;
  }
  return r;
}

int IndexerHost::runFullScan() {
  // A pending idle check would pause this scan again as soon as the user was active.
  window_->killTimer(kTimerIdleCheck);
  indexingEnabled_ = true;
  if (firstStart_) {
    int r = seams_.engine->startFullScan(errorText_);
    // Kept set after a failure, so the next call tries a new scan again.
    if (r == 0) firstStart_ = false;
    return r;
  }
  return seams_.engine->resumeFullScan(errorText_);
}

int IndexerHost::stopFullScan() {
  // Without this the next idle check could resume the scan just stopped.
  window_->killTimer(kTimerIdleCheck);
  if (seams_.engine->pauseFullScan(errorText_) != 0) return -1;
  indexingEnabled_ = false;
  return 0;
}

// Gives 0 when the engine reports no full scan state, 1 while it is indexing, 2 when there is a
// state but no indexing, and -1 for an unexpected answer. On a failed query *state is left alone
// and the engine's result is returned.
int IndexerHost::getFullScanState(int* state) {
  char value[256];
  memset(value, 0, sizeof value);
  int r = seams_.engine->getStatus(errorText_, "IS_FULL_SCAN_STATE", value);
  if (r != 0) return r;
  if (strcmp(value, "NO") == 0) {
    *state = 0;
    return 0;
  }
  memset(value, 0, sizeof value);
  r = seams_.engine->getStatus(errorText_, "IS_FULL_SCAN_INDEXING", value);
  if (r != 0) return r;
  *state = strcmp(value, "YES") == 0 ? 1 : strcmp(value, "NO") == 0 ? 2 : -1;
  return 0;
}

void IndexerHost::onScheduleDue() {
  logf("### SCHEDULE ON! >>>>>>>\n");
  int state = -1;
  if (getFullScanState(&state) != 0) return;
  if (state == 1) {
    logf("### IDX_NOW_INDEXING !!!!  >>>>>>>\n");
    return;
  }
  if (state != 0 && state != 2) return;
  stopFullScan();
  // Set so that runFullScan starts a new scan instead of resuming the one just stopped.
  firstStart_ = true;
  if (runFullScan() != 0) return;
  sy_sleep_ms(1000);
  readUseIdle();
  // runFullScan has cleared firstStart_, so watchIdle pauses the new scan and later idle checks
  // resume it.
  if (useIdle_ && watchIdle() != 0) return;
  logf("### StartFullscan  -> Idle indexing OK! >>>>>>>\n");
}

// Rebuilds the timers from the registry on each call. Daily entries take their list index as timer
// id and weekly ones kWeeklyTimerBase plus the index, which onScheduleTimer turns back into a list
// and a position.
int IndexerHost::startSchedule() {
  time_t now = seams_.now();
  int32_t on = 0;
  if (!readDword(kIndexKey, kRegUsingSchedule, &on) || on != 1) {
    timers_.killAll();
    return 0;
  }
  std::string text;
  // If the text cannot be read, schedule_ keeps its entries and they are armed again below.
  if (readText(kIndexKey, kRegScheduleList, kScheduleTextMax, &text)) loadSchedule(text, now, &schedule_);
  timers_.killAll();
  for (size_t i = 0; i < schedule_.daily.size(); i++) timers_.arm((int)i, schedule_.daily[i]);
  for (size_t i = 0; i < schedule_.weekly.size(); i++)
    timers_.arm(kWeeklyTimerBase + (int)i, schedule_.weekly[i]);
  logf("### SATRT SCHEDULE \n");
  return 0;
}

void IndexerHost::onScheduleTimer(int id) {
  time_t now = seams_.now();
  bool weekly = id >= kWeeklyTimerBase;
  std::vector<int64_t>& list = weekly ? schedule_.weekly : schedule_.daily;
  size_t at = (size_t)(weekly ? id - kWeeklyTimerBase : id);
  // An id without an entry in the current list is ignored.
  if (at >= list.size()) return;
  // The next time is set and armed before the scan work, because onScheduleDue can return early
  // and the entry must recur all the same.
  list[at] = nextDue(list[at], weekly ? kWeekSeconds : kDaySeconds, now);
  timers_.arm(id, list[at]);
  onScheduleDue();
}
