// The indexing threads and their control (see indexer/ix-control.h).
#include "indexer/ix-control.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "indexer/hwzi.h"
#include "indexer/ix-detector.h"
#include "indexer/ix-event.h"
#include "indexer/ix-realtime.h"
#include "indexer/ix-settings.h"
#include "indexer/ix-sources.h"
#include "indexer/iz-log.h"
#include "sys/sy-clock.h"

std::atomic<bool> oeStoreAvailable{false};
std::atomic<bool> outlookAvailable{false};

namespace {

constexpr size_t kMaxItemText = 255;
// How long finalizeIndexing waits for each thread before its wait line.
constexpr int64_t kThreadWaitMs = 60000;
// The pause between a pass ended by a restart and the next pass.
constexpr int64_t kRestartPauseMs = 1000;

constexpr auto kRelaxed = std::memory_order_relaxed;

void log(const std::string& text) { writeLog(text, true, true); }

// The ten flags.
std::atomic<bool> fullScanRunning{false};
std::atomic<bool> fileBulkActive{false}, mailBulkActive{false}, historyBulkActive{false}, chatBulkActive{false};
std::atomic<bool> restartFile{false}, restartMail{false}, restartHistory{false}, restartChat{false};
std::atomic<bool> stopIndexing{false};

// True from initializeIndexing to finalizeIndexing: the events "exist".
std::atomic<bool> eventsLive{false};

IndexEvent fullScanEvent(true, true);
IndexEvent fileWakeEvent(true), mailWakeEvent(true), historyWakeEvent(true), chatWakeEvent(true);

// One indexing thread: its handle flag (set while it runs) and the event it
// sets after its last step, which finalizeIndexing waits on before joining.
struct Worker {
  Worker(const char* line) : waitLine(line) {}  // NOLINT: array of texts
  const char* waitLine;
  std::thread thread;
  std::atomic<bool> handle{false};
  IndexEvent ended{true};
};

Worker workers[5] = {"\tfile indexing thread wait end", "\tmail indexing thread wait end",
                     "\thistory indexing thread wait end", "\tchat indexing thread wait end",
                     "\ttrig indexing thread wait end"};
enum { kFileWorker, kMailWorker, kHistoryWorker, kChatWorker, kTriggeredWorker };

// Serialises initializeIndexing and finalizeIndexing.
std::mutex& lifecycleLock() {
  static std::mutex m;
  return m;
}

std::mutex& statusLock() {
  static std::mutex m;
  return m;
}
std::string currentItem;

// The indexers, copied before the threads start and read only by them.
IndexSources threadSources;

// finalizeIndexing's condition: all four bulk threads run.
bool allBulkHandles() {
  return workers[kFileWorker].handle.load() && workers[kMailWorker].handle.load() &&
         workers[kHistoryWorker].handle.load() && workers[kChatWorker].handle.load();
}

bool anyHandle() {
  for (Worker& w : workers)
    if (w.handle.load()) return true;
  return false;
}

// A fault that escapes a pass would end the whole process from this
// thread; it is logged and the pass counts as done (it could not run).
// The thread's active flag is raised here, once a pass really starts: a
// thread whose sources are all off never counts as a running pass.
int runPass(std::atomic<bool>& active, const std::function<int()>& pass) {
  if (!pass) return 1;
  active.store(true, kRelaxed);
  try {
    return pass();
  } catch (const std::exception& e) {
    log(std::string("Error - Bulk - Exception : ") + e.what());
  } catch (...) {
    log("Error - Bulk - Exception");
  }
  return 1;
}

struct BulkThread {
  Worker& worker;
  std::atomic<bool>& active;
  int (*setSleep)(bool);
  int (*setStart)(bool);
  IndexEvent& wake;
  const char* startLine;
  const char* wokenLine;
  const char* endLine;
  // Runs the enabled passes, raising `active` as each starts; the stopped
  // line of a pass that ended at a checkpoint, else null.
  const char* (*passes)(std::atomic<bool>& active);
};

void bulkLoop(const BulkThread& t) {
  log(t.startLine);
  for (;;) {
    const char* stopped = t.passes(t.active);
    if (stopped) {
      log(stopped);
    } else {
      t.active.store(false, kRelaxed);
      // A stop that came while this thread slept before its last reset of
      // the wake event would otherwise leave it waiting for ever.
      if (!isIndexingStopping()) t.wake.wait();
      log(t.wokenLine);
    }
    t.active.store(false, kRelaxed);
    if (isIndexingStopping()) break;
    sy_sleep_ms(kRestartPauseMs);
    t.setSleep(true);
    t.setStart(false);
  }
  t.worker.handle = false;
  log(t.endLine);
}

const char* filePasses(std::atomic<bool>& active) {
  if (indexSettings().useFileIndex && runPass(active, threadSources.fileBulk) == -1) return "file bulk indexing stopped";
  return nullptr;
}

const char* mailPasses(std::atomic<bool>& active) {
  IndexSettings& s = indexSettings();
  if (!s.useMailIndex) return nullptr;
  if (oeStoreAvailable && !isOeFolderListEmpty() && runPass(active, threadSources.oeBulk) == -1)
    return "oe mail bulk indexing stopped";
  if (s.useMailIndex && outlookAvailable && !isOoFolderListEmpty() && runPass(active, threadSources.ooBulk) == -1)
    return "oo mail bulk indexing stopped";
  return nullptr;
}

const char* historyPasses(std::atomic<bool>& active) {
  if (indexSettings().useWebHistoryIndex && runPass(active, threadSources.historyBulk) == -1)
    return "history bulk indexing stopped";
  return nullptr;
}

const char* chatPasses(std::atomic<bool>& active) {
  if (indexSettings().useChatIndex && runPass(active, threadSources.chatBulk) == -1) return "chat bulk indexing stopped";
  return nullptr;
}

int sleepMode(IndexEvent& wake, const char* name, bool sleep) {
  log(std::string(name) + "(" + (sleep ? "true" : "false") + ") call");
  if (sleep)
    wake.reset();
  else
    wake.set();
  return 0;
}

int startMode(std::atomic<bool>& flag, const char* name, bool on) {
  log(std::string(name) + "(" + (on ? "true" : "false") + ") call");
  flag.store(on, kRelaxed);
  return 0;
}

int checkpoint(const std::atomic<bool>& restart) {
  fullScanEvent.wait();
  return stopIndexing.load(kRelaxed) || restart.load(kRelaxed) ? 1 : 0;
}

// The ten flags cleared together, as a start does.
void clearFlags() {
  for (std::atomic<bool>* f : {&fullScanRunning, &fileBulkActive, &mailBulkActive, &historyBulkActive,
                               &chatBulkActive, &restartFile, &restartMail, &restartHistory, &restartChat,
                               &stopIndexing})
    f->store(false, kRelaxed);
}

bool startWorker(Worker& w, int (*entry)()) {
  w.ended.reset();
  w.handle = true;
  try {
    w.thread = std::thread([&w, entry] {
      entry();
      w.handle = false;
      w.ended.set();
    });
  } catch (const std::system_error& e) {
    w.handle = false;
    w.ended.set();
    log(std::string("\tError: cannot start an indexing thread: ") + e.what());
    return false;
  }
  return true;
}

// Sets the stop flag, releases every wait and joins the five threads, each
// after its wait (logged when asked).
void stopAndJoin(bool logWaits) {
  stopIndexing.store(true, kRelaxed);
  resumeFullScan();
  signalDetectorEvent();
  setBulkIndexFileThreadSleepMode(false);
  setBulkIndexMailThreadSleepMode(false);
  setBulkIndexHistoryThreadSleepMode(false);
  setBulkIndexChatThreadSleepMode(false);
  for (Worker& w : workers) {
    w.ended.waitFor(kThreadWaitMs);
    if (logWaits) log(w.waitLine);
    // Joined even after the wait ran out: the thread is on its way out (every
    // wait it can be in was released), and nothing it uses may go first.
    if (w.thread.joinable()) w.thread.join();
  }
}

}  // namespace

int bulkIndexFileThread() {
  bulkLoop({workers[kFileWorker], fileBulkActive, setBulkIndexFileThreadSleepMode, setStartIndexingFile,
            fileWakeEvent, "bulkIndexFileThread() start", "file bulk indexing thread waked up",
            "bulkIndexFileThread() end", filePasses});
  return 0;
}

int bulkIndexMailThread() {
  bulkLoop({workers[kMailWorker], mailBulkActive, setBulkIndexMailThreadSleepMode, setStartIndexingMail,
            mailWakeEvent, "bulkIndexMailThread() start", "mail bulk indexing thread waked up",
            "bulkIndexMailThread() end", mailPasses});
  return 0;
}

int bulkIndexHistoryThread() {
  bulkLoop({workers[kHistoryWorker], historyBulkActive, setBulkIndexHistoryThreadSleepMode,
            setStartIndexingHistory, historyWakeEvent, "bulkIndexHistoryThread() start",
            "history bulk indexing thread waked up", "bulkIndexHistoryThread() end", historyPasses});
  return 0;
}

int bulkIndexChatThread() {
  bulkLoop({workers[kChatWorker], chatBulkActive, setBulkIndexChatThreadSleepMode, setStartIndexingChat,
            chatWakeEvent, "bulkIndexChatThread() start", "chat bulk indexing thread waked up",
            "bulkIndexChatThread() end", chatPasses});
  return 0;
}

void clearTriggeredThreadHandle() { workers[kTriggeredWorker].handle = false; }

int initializeIndexing(char* err) {
  log("initializeIndexing() call");
  std::lock_guard<std::mutex> guard(lifecycleLock());
  if (anyHandle()) {
    log("indexing already initialized");
    return 0;
  }
  fullScanEvent.set();
  fileWakeEvent.reset();
  mailWakeEvent.reset();
  historyWakeEvent.reset();
  chatWakeEvent.reset();
  eventsLive = true;
  if (indexSettings().enableTriggeredIndexing) {
    char detectorErr[HWZI_ERRBUF_SIZE] = "";
    if (startDetector(detectorErr) != 0) {
      std::string text = std::string("cannot start detector\n\t") + detectorErr;
      snprintf(err, HWZI_ERRBUF_SIZE, "%s", text.c_str());
      log("\tError: " + text);
    }
  }
  setCurrentIndexingItem("");
  clearFlags();
  pauseFullScan();
  setDetectorRescanHandler(requestFileRescan);
  threadSources = getIndexSources();
  startWorker(workers[kFileWorker], bulkIndexFileThread);
  startWorker(workers[kMailWorker], bulkIndexMailThread);
  startWorker(workers[kHistoryWorker], bulkIndexHistoryThread);
  startWorker(workers[kChatWorker], bulkIndexChatThread);
  startWorker(workers[kTriggeredWorker], triggeredIndexThread);
  return 0;
}

int finalizeIndexing(char* err) {
  (void)err;
  log("finalizeIndexing() call");
  std::lock_guard<std::mutex> guard(lifecycleLock());
  if (!allBulkHandles()) {
    log("indexing already finalized");
    // Not all four bulk threads run; any thread that still does is stopped
    // and joined all the same, without the wait lines: none is left behind.
    if (anyHandle()) {
      stopAndJoin(false);
      setDetectorRescanHandler(nullptr);
      eventsLive = false;
    }
    for (Worker& w : workers)
      if (w.thread.joinable()) w.thread.join();
    return 0;
  }
  stopAndJoin(true);
  setDetectorRescanHandler(nullptr);
  eventsLive = false;
  return 0;
}

int startIndexing() {
  log("startIndexing() call");
  restartFile.store(true, kRelaxed);
  restartMail.store(true, kRelaxed);
  restartHistory.store(true, kRelaxed);
  restartChat.store(true, kRelaxed);
  resumeFullScan();
  setBulkIndexFileThreadSleepMode(false);
  setBulkIndexMailThreadSleepMode(false);
  setBulkIndexHistoryThreadSleepMode(false);
  setBulkIndexChatThreadSleepMode(false);
  return 0;
}

int pauseFullScan() {
  if (!eventsLive) return 1;
  fullScanEvent.reset();
  fullScanRunning.store(false, kRelaxed);
  return 0;
}

int resumeFullScan() {
  if (!eventsLive) return 1;
  fullScanEvent.set();
  fullScanRunning.store(true, kRelaxed);
  return 0;
}

int restartFileIndexing() {
  restartFile.store(true, kRelaxed);
  return setBulkIndexFileThreadSleepMode(false);
}

int restartMailIndexing() {
  restartMail.store(true, kRelaxed);
  return setBulkIndexMailThreadSleepMode(false);
}

int restartHistoryIndexing() {
  restartHistory.store(true, kRelaxed);
  return setBulkIndexHistoryThreadSleepMode(false);
}

int restartChatIndexing() {
  restartChat.store(true, kRelaxed);
  return setBulkIndexChatThreadSleepMode(false);
}

void requestFileRescan() {
  if (fileBulkActive.load(kRelaxed))
    restartFileIndexing();
  else
    setBulkIndexFileThreadSleepMode(false);
}

bool isBulkIndexingActive() {
  return fileBulkActive.load(kRelaxed) || mailBulkActive.load(kRelaxed) || historyBulkActive.load(kRelaxed) ||
         chatBulkActive.load(kRelaxed);
}

bool isFullScanIndexing() { return isBulkIndexingActive() && fullScanRunning.load(kRelaxed); }

bool isIndexingStopping() { return stopIndexing.load(kRelaxed); }

int resetIndexingControlForTests() {
  std::lock_guard<std::mutex> guard(lifecycleLock());
  if (anyHandle()) return 1;
  clearFlags();
  fullScanEvent.set();
  return 0;
}

void setCurrentIndexingItem(const std::string& text) {
  std::lock_guard<std::mutex> guard(statusLock());
  currentItem.assign(text, 0, std::min(text.size(), kMaxItemText));
}

void getCurrentIndexingItem(char* out) {
  std::lock_guard<std::mutex> guard(statusLock());
  memcpy(out, currentItem.c_str(), currentItem.size() + 1);
}

int fileIndexCheckpoint() { return checkpoint(restartFile); }
int mailIndexCheckpoint() { return checkpoint(restartMail); }
int historyIndexCheckpoint() { return checkpoint(restartHistory); }
int chatIndexCheckpoint() { return checkpoint(restartChat); }

int indexCheckpoint(int passKind) {
  switch (passKind) {
    case 0: return fileIndexCheckpoint();
    case 1: return mailIndexCheckpoint();
    case 2: return historyIndexCheckpoint();
    default: return chatIndexCheckpoint();
  }
}

int setBulkIndexFileThreadSleepMode(bool sleep) {
  return sleepMode(fileWakeEvent, "setBulkIndexFileThreadSleepMode", sleep);
}
int setBulkIndexMailThreadSleepMode(bool sleep) {
  return sleepMode(mailWakeEvent, "setBulkIndexMailThreadSleepMode", sleep);
}
int setBulkIndexHistoryThreadSleepMode(bool sleep) {
  return sleepMode(historyWakeEvent, "setBulkIndexHistoryThreadSleepMode", sleep);
}
int setBulkIndexChatThreadSleepMode(bool sleep) {
  return sleepMode(chatWakeEvent, "setBulkIndexChatThreadSleepMode", sleep);
}
int setStartIndexingFile(bool on) { return startMode(restartFile, "setStartIndexingFile", on); }
int setStartIndexingMail(bool on) { return startMode(restartMail, "setStartIndexingMail", on); }
int setStartIndexingHistory(bool on) { return startMode(restartHistory, "setStartIndexingHistory", on); }
int setStartIndexingChat(bool on) { return startMode(restartChat, "setStartIndexingChat", on); }
