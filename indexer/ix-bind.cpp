// The pipeline's control bound into its callers' tables (see
// indexer/ix-bind.h).
#include "indexer/ix-bind.h"

#include <stdio.h>
#include <stdlib.h>

#include "indexer/hz-pipeline.h"
#include "indexer/ix-chatlog.h"
#include "indexer/ix-control.h"
#include "indexer/ix-detector.h"
#include "indexer/ix-eml.h"
#include "indexer/ix-extract.h"
#include "indexer/ix-file-indexer.h"
#include "indexer/ix-media.h"
#include "indexer/ix-scan-progress.h"
#include "indexer/ix-settings.h"
#include "indexer/ix-sources.h"
#include "indexer/ix-sweep.h"
#include "indexer/ix-webhistory.h"
#include "indexer/mail/ml-oe-index.h"
#include "indexer/mail/ml-oo-index.h"
#include "indexer/ts-manager.h"

// The entries are plain functions or lambdas that capture nothing. Those that read settings load
// them at the time of the call, so a changed setting is seen without binding again.
void bindIndexingControl(HzPipeline& p) {
  p.readEnvFromIni = [](char* err, const char* configPath) { return readEnvFromIni(err, configPath); };
  p.settingsChanged = [](HzSource source) {
    IndexSettings& s = indexSettings();
    switch (source) {
      case kSourceFile: return s.fileEnvChanged.load();
      case kSourceMail: return s.mailEnvChanged.load();
      case kSourceHistory: return s.historyEnvChanged.load();
      // Every source other than file, mail and history is answered as chat, and restartIndexing
      // below does the same. A new source needs its own case in both.
      default: return s.chatEnvChanged.load();
    }
  };
  p.clientOrServer = getClientOrServer;
  p.historyCacheCountLimit = getHistoryCacheCountLimit;
  p.textSizeLimitToIndex = getTextSizeLimitToIndex;
  p.triggeredIndexing = [] { return indexSettings().enableTriggeredIndexing.load(); };
  p.daemonPort = [] { return indexSettings().daemonPort.load(); };
  p.fileTypeOfExtension = getFileType;
  // These two entries store what start-up found in global flags instead of calling into the
  // control.
  p.outlookExpressFound = [](bool found) { oeStoreAvailable = found; };
  p.outlookFound = [](bool found) { outlookAvailable = found; };
  p.buildStaticTables = initStaticTables;
  p.initializeIndexing = initializeIndexing;
  p.finalizeIndexing = finalizeIndexing;
  p.startIndexing = startIndexing;
  p.pauseFullScan = pauseFullScan;
  p.resumeFullScan = resumeFullScan;
  p.isBulkIndexingActive = isBulkIndexingActive;
  p.isFullScanIndexing = isFullScanIndexing;
  p.restartIndexing = [](HzSource source) {
    switch (source) {
      case kSourceFile: return restartFileIndexing();
      case kSourceMail: return restartMailIndexing();
      case kSourceHistory: return restartHistoryIndexing();
      default: return restartChatIndexing();
    }
  };
  p.startDetector = startDetector;
  p.stopDetector = stopDetector;
  p.finalizeDetector = finalizeDetector;
  // The text is built in a local buffer and returned as a string of its own, so the caller holds
  // no pointer into it.
  p.currentIndexingItem = [] {
    char text[256];
    getCurrentIndexingItem(text);
    return std::string(text);
  };
  p.fileScanCounts = scanProgressText;
}

void bindFileIndexerControl(FileIndexerHooks& h) {
  h.folderCount = getFolderCount;
  h.folderAt = getFolderAt;
  h.folderIncluded = isFolderIncluded;
  h.folderExcluded = isFolderExcluded;
  h.extIncluded = isExtIncluded;
  h.extExcluded = isExtExcluded;
  h.fileType = getFileType;
  h.tableOfType = fileTypeToTableId;
  h.useFileIndex = [] { return indexSettings().useFileIndex.load(); };
  h.useChatIndex = [] { return indexSettings().useChatIndex.load(); };
  h.checkpoint = fileIndexCheckpoint;
  h.mailCheckpoint = mailIndexCheckpoint;
  h.textSizeLimitKb = getTextSizeLimitToIndex;
  // Each call reads the settings afresh and also hands the converter count to setFilterWorkers, so
  // the filter side and the scan work with the same number. Calling it is therefore more than a
  // plain read.
  h.scanSettings = [] {
    const IndexSettings& s = indexSettings();
    ScanPipelineSettings p;
    p.converters = s.filterWorkers.load();
    p.batchDocuments = s.scanBatchDocuments.load();
    p.batchMs = s.scanBatchMs.load();
    setFilterWorkers(p.converters);
    return p;
  };
  h.currentItem = setCurrentIndexingItem;
  h.indexEmlFile = [](TS_TableSet& tables, const std::string& path) { return indexEmlFile(tables, path.c_str()); };
  // The error text stays in the local buffer and is dropped, so the file indexer learns of a
  // failure only through the returned value.
  h.mediaInfo = [](const std::string& path, const std::string& code, std::string& text, int* width, int* height,
                   int* runningTime, std::string& thumbnail) {
    char err[1024] = "";
    return getMediaInfo(err, path.c_str(), text, 3072, width, height, runningTime, code.c_str(), thumbnail);
  };
  h.indexChatLog = [](TS_TableSet& tables, const std::string& path, int action, int mode) {
    return indexChatLog(tables, path.c_str(), action, mode);
  };
  // The hook takes field before stale, while deleteRecordsByExpr takes them the other way round.
  // The pass is fixed to kPassFile and the count of deleted records is not passed on.
  h.deleteRecordsByExpr = [](TS_TableSet& tables, int volumeId, int tableId, const std::string& expr,
                             const std::string& field, const std::function<bool(const std::string&)>& stale) {
    int deleted = 0;
    return deleteRecordsByExpr(kPassFile, tables, volumeId, tableId, expr.c_str(), &deleted, stale, field.c_str());
  };
}

namespace {

// The engine's own counts of its forces, for the scan's figures.
EngineForces engineForces() {
  char err[VRXC_ERROR_BUFFER_SIZE] = "", text[256] = "";
  EngineForces f;
  T_VRXC_LINK* link = engineLinkHandle();
  // Without a link or a readable total, the counts stay as EngineForces sets them up.
  if (link == nullptr || _VRXC_GetSysInfo(err, link, "FORCE COUNT", text) != 0) return f;
  f.total = strtoll(text, nullptr, 10);
  // The causes are read into locals and copied only when both numbers were parsed, so a half-read
  // pair never shows. With "120" and "80 40" the result is total 120, commit 80 and writeBack 40;
  // if the second text cannot be read, the total is still given.
  long long commit = 0, writeBack = 0;
  if (_VRXC_GetSysInfo(err, link, "FORCE CAUSES", text) == 0 && sscanf(text, "%lld %lld", &commit, &writeBack) == 2) {
    f.commit = commit;
    f.writeBack = writeBack;
  }
  return f;
}

}  // namespace

// The hooks start from the defaults, so an entry that bindFileIndexerControl does not set keeps
// its default. They are installed before the indexer is entered in the sources, so no pass can be
// reached through the record ahead of its hooks.
void installFileIndexing() {
  setScanForceCounter(engineForces);
  FileIndexerHooks hooks = defaultFileIndexerHooks();
  bindFileIndexerControl(hooks);
  setFileIndexerHooks(hooks);
  IndexSources sources = getIndexSources();
  bindFileIndexer(sources);
  setIndexSources(sources);
}

// Reading the record, changing the copy and storing it are separate steps. Two installs running at
// once could lose each other's entries, so they must follow one another.
void installChatIndexing() {
  IndexSources sources = getIndexSources();
  bindChatIndexer(sources);
  setIndexSources(sources);
}

void installHistoryIndexing() {
  IndexSources sources = getIndexSources();
  bindHistoryIndexer(sources);
  setIndexSources(sources);
}

// Both mail indexers are bound into one copy that is stored once, so this call never leaves the
// record with only one of them added.
void installMailStoreIndexing() {
  IndexSources sources = getIndexSources();
  bindOutlookExpressIndexer(sources);
  bindOutlookIndexer(sources);
  setIndexSources(sources);
}
