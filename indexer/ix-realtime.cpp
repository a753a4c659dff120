// The real-time indexing thread (see indexer/ix-realtime.h).
#include "indexer/ix-realtime.h"

#include <stdio.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "indexer/hwzi.h"
#include "indexer/ix-control.h"
#include "indexer/ix-detector.h"
#include "indexer/ix-settings.h"
#include "indexer/ix-sources.h"
#include "indexer/iz-log.h"
#include "indexer/iz-path.h"
#include "indexer/ts-manager.h"
#include "sys/sy-clock.h"

namespace {


void log(const std::string& text) { writeLog(text, true, true); }

// The routing folders of one cycle, and Outlook's store files with their
// display names.
struct Folders {
  std::string oeStore;
  std::map<std::string, std::string> pstStores;
  std::vector<std::string> history;
  std::vector<std::string> chat;
};

// Asks each source that is set for its folders. A failure is logged and does not stop the others:
// the store root and the pst map are emptied, while the history and chat lists keep whatever the
// call had put in them. The error text is reset before each later call, so that a source which
// fails without writing one does not log its predecessor's.
Folders readFolders(const IndexSources& src) {
  Folders f;
  char err[HWZI_ERRBUF_SIZE] = "";
  if (src.oeStoreRoot && src.oeStoreRoot(err, f.oeStore) != 0) {
    f.oeStore.clear();
    log(std::string("\tError: cannot read dbx directory\n") + err);
  }
  err[0] = '\0';
  if (src.ooStores && src.ooStores(err, f.pstStores) != 0) {
    f.pstStores.clear();
    log(std::string("\tError: cannot read pst path\n") + err);
  }
  err[0] = '\0';
  if (src.historyFolders && src.historyFolders(err, f.history) != 0)
    log(std::string("\tError: cannot read history directory\n") + err);
  err[0] = '\0';
  if (src.chatFolders && src.chatFolders(err, f.chat) != 0)
    log(std::string("\tError: cannot read chat directory\n") + err);
  return f;
}

// Rethrows the stored exception because its real type can only be told by catching it. An
// IndexingFault gives its own code; anything else gives 0, so nothing escapes to the caller.
int faultCode(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const IndexingFault& fault) {
    return fault.code();
  } catch (...) {
    return 0;
  }
}

// A batch-end call whose fault would otherwise end the process from this
// thread: logged like the per-change faults, and counted as done.
int guarded(const char* source, const std::function<int()>& call) {
  try {
    return call();
  } catch (...) {
    char line[kLogLineSize];
    snprintf(line, sizeof line, "Error - %s Realtime - Exception (%d)", source, faultCode(std::current_exception()));
    log(line);
  }
  // Reached only after a fault. As 0 is not the -1 that ends a batch, runBatch goes on to the next
  // source.
  return 0;
}

// The state of one batch.
struct Batch {
  // A set, so that a store written many times while changes gathered is synchronised once: five
  // changes to one file leave one entry.
  std::set<std::string> oeChangedStores;
  std::set<std::string> ooChangedStores;  // display names
  bool historyChanged = false;
};

// Routes one change; the line that ends the batch, or null.
const char* route(const IndexSources& src, const Folders& folders, TS_TableSet& tables, Batch& batch,
                  const std::string& path, int action, const std::string& oldPath) {
  // The first matching test decides, so the order matters: the mail, history and chat tests come
  // before the file indexer, which takes what is left.
  IndexSettings& s = indexSettings();
  if (!s.enableTriggeredIndexing) return nullptr;
  if (isInProgramRoot(path)) return nullptr;
  // The return does not depend on the settings: with mail indexing off, a change in the store
  // folder is dropped here and not passed to the file indexer.
  if (isInFolder(folders.oeStore, path)) {
    if (oeStoreAvailable && s.useMailIndex && !isOeFolderListEmpty()) batch.oeChangedStores.insert(path);
    return nullptr;
  }
  // A change to one of Outlook's store files, as Outlook Express's above.
  auto pst = folders.pstStores.find(path);
  if (pst != folders.pstStores.end()) {
    // Keeps the display name found in the map, not the path, because that is what the Outlook
    // synchronisation is given.
    if (outlookAvailable && s.useMailIndex && !isOoFolderListEmpty()) batch.ooChangedStores.insert(pst->second);
    return nullptr;
  }
  if (isInAnyFolder(folders.history, path)) {
    if (s.useWebHistoryIndex) batch.historyChanged = true;
    return nullptr;
  }
  // Both conditions must hold: a file in a chat folder that is not XML falls through to the file
  // indexer below, while an XML file there ends in this branch even when chat indexing is off.
  if (isInAnyFolder(folders.chat, path) && isXmlFile(path)) {
    if (!s.useChatIndex || !src.chatConditional) return nullptr;
    try {
      // Only -1 ends the batch; other results are not looked at, and the drain goes on.
      if (src.chatConditional(tables, path, kIndexModeRealTime) == -1) return "chat triggered indexing stopped";
    } catch (...) {
      char line[kLogLineSize];
      snprintf(line, sizeof line, "Error - Chat Realtime - Exception (%d)", faultCode(std::current_exception()));
      log(line);
    }
    return nullptr;
  }
  if (!(s.useFileIndex || s.useChatIndex) || !src.fileConditional) return nullptr;
  try {
    // Only a rename passes the former path; other actions pass an empty one. The conditional
    // yields a temporary, and binding it to the reference keeps it alive until the try block ends,
    // past the call.
    const std::string& old = action == kChangeRenamedNew ? oldPath : std::string();
    if (src.fileConditional(tables, path, action, old, kIndexModeRealTime) == -1)
      return "file triggered indexing stopped";
  } catch (...) {
    char line[kLogLineSize];
    // snprintf cuts a long path to fit the line, so the path comes last, after the code.
    snprintf(line, sizeof line, "Error - File Realtime - Exception (%d) : %s", faultCode(std::current_exception()),
             path.c_str());
    log(line);
  }
  return nullptr;
}

// Drains the queue and ends the batch; the line that ended it early, or
// null when the queue was emptied and the batch's mail and history done.
const char* runBatch(const IndexSources& src, const Folders& folders, TS_TableSet& tables) {
  Batch batch;
  for (;;) {
    std::string path, oldPath;
    int action = 0;
    if (nextDetectedChange(path, action, oldPath) != 0) break;
    // Tested for each change taken, so that a stop need not wait for a long queue to empty.
    if (isIndexingStopping()) return "triggered indexing stopped";
    if (const char* ended = route(src, folders, tables, batch, path, action, oldPath)) return ended;
  }
  // The stores gathered by route are handled only now, after the queue is empty. A -1 here also
  // skips the Outlook and history steps below.
  if (!batch.oeChangedStores.empty() && src.oeSync &&
      guarded("Mail", [&] { return src.oeSync(tables, batch.oeChangedStores, kIndexModeRealTime); }) == -1)
    return "oe mail triggered indexing stopped";
  if (!batch.ooChangedStores.empty() && src.ooSync &&
      guarded("Mail", [&] { return src.ooSync(tables, batch.ooChangedStores, kIndexModeRealTime); }) == -1)
    return "oo mail triggered indexing stopped";
  if (batch.historyChanged && src.historyConditional &&
      guarded("History", [&] { return src.historyConditional(tables, kIndexModeRealTime); }) == -1)
    return "history triggered indexing stopped";
  return nullptr;
}

}  // namespace

bool isInProgramRoot(const std::string& path) { return folderContainsPath(getParentDir(programFolder()), path); }

bool isInFolder(const std::string& folder, const std::string& path) { return folderContainsPath(folder, path); }

bool isXmlFile(const std::string& path) { return getUpperExtension(path) == "XML"; }

int triggeredIndexThread() {
  log("triggeredIndexThread() start");
  for (;;) {
    // Sources and folders are read once per cycle and kept across its batches. They are read again
    // only after a batch has ended early, so a folder that appears in between is not routed until
    // then.
    IndexSources src = getIndexSources();
    Folders folders = readFolders(src);
    auto tables = std::make_unique<TS_TableSet>();
    const char* ended = nullptr;
    while (!ended) {
      // Changes left by a batch that ended early are taken without waiting
      // for a new one.
      if (detectorQueueSize() == 0) waitDetectorEvent();
      // Tested before the gathering pause, so a stop noticed on waking ends the cycle without
      // those three seconds.
      if (isIndexingStopping()) {
        ended = "triggered indexing stopped";
        break;
      }
      sy_sleep_ms(kGatherMs);
      ended = runBatch(src, folders, *tables);
      // Done after every batch, however it ended, so that no table stays open during the next
      // wait.
      tables->CloseAll();
    }
    log(ended);
    tables->CloseAll();
    if (isIndexingStopping()) break;
    // When changes are left over, this pause and the gathering one add up: 3000 + 3000 ms pass
    // before the next drain.
    sy_sleep_ms(kGatherMs);
  }
  clearTriggeredThreadHandle();
  log("triggeredIndexThread() end");
  return 0;
}
