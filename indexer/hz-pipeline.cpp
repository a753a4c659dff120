#include "indexer/hz-pipeline.h"

#include <stdint.h>

#include <algorithm>

#include "indexer/ix-extract.h"
#include "indexer/ts-manager.h"
#include "indexer/ts-schema.h"

HzPipeline hzDefaultPipeline() {
  HzPipeline p;
  p.tsInitialize = [](char* err, const char* path) { return TS_Initialize(err, path); };
  p.tsFinalize = [](char* err) { return TS_Finalize(err); };
  p.runScript = [](char* err, char* output, int capacity, const char* script) {
    return TS_RunScript(err, output, capacity, script);
  };
  p.createVolume = [](char* err, char kind) { return TS_CreateVolume(err, kind); };
  p.initTxf = [](char* err) { return initTxf(err); };
  p.finalizeTxf = [](char* err) { return finalizeTxf(err); };
  p.readEnvFromIni = [](char*, const char*) { return 0; };
  p.settingsChanged = [](HzSource) { return false; };
  p.clientOrServer = [] { return 'c'; };
  p.historyCacheCountLimit = [] { return 0; };
  p.textSizeLimitToIndex = [] { return 0; };
  p.triggeredIndexing = [] { return false; };
  p.daemonPort = [] { return 31098; };
  p.fileTypeOfExtension = [](const std::string&) { return std::string("4"); };
  p.setReaderTextLimit = [](int64_t bytes) {
    setBodyLimit(static_cast<int>(std::min<int64_t>(std::max<int64_t>(bytes, 0), INT32_MAX)));
  };
  p.buildStaticTables = [] {};
  p.initializeIndexing = [](char*) { return 0; };
  p.finalizeIndexing = [](char*) { return 0; };
  p.startIndexing = [] { return 0; };
  p.pauseFullScan = [] { return 0; };
  p.resumeFullScan = [] { return 0; };
  p.isBulkIndexingActive = [] { return false; };
  p.isFullScanIndexing = [] { return false; };
  p.restartIndexing = [](HzSource) { return 0; };
  p.startDetector = [](char*) { return 0; };
  p.stopDetector = [](char*) { return 0; };
  p.finalizeDetector = [](char*) { return 0; };
  p.currentIndexingItem = [] { return std::string(); };
  p.passProgress = [](HzSource, int64_t*, int64_t*) { return false; };
  p.startDaemon = [](char*, int) { return 0; };
  p.killDaemon = [](char*) { return 0; };
  return p;
}

namespace {
const HzPipeline& defaults() {
  static const HzPipeline d = hzDefaultPipeline();
  return d;
}
const HzPipeline* current = nullptr;
}  // namespace

const HzPipeline& hzPipeline() { return current != nullptr ? *current : defaults(); }
void hzSetPipeline(const HzPipeline* pipeline) { current = pipeline; }
