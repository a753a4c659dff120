// What the indexing interface calls below it: engine access, the filter
// client, the settings, the indexing threads and detector, and the socket
// server, gathered in one table so that tests can put fakes under the
// interface (a step that fails, counts of starts and stops) without the
// threads or an engine.
//
// The process's table calls the real parts: engine access, the filter
// client, the settings, the indexing threads and detector (as the pipeline
// binds itself, ix-bind.h), and the socket server (bound to the HWZI_ calls
// before it starts). Only the file pass counts its items (fileScanCounts);
// no pass reports a percentage yet. Replace the table only while the
// interface is not initialised; hzSetPipeline(nullptr) restores the default.
#ifndef INDEXER_HZ_PIPELINE_H
#define INDEXER_HZ_PIPELINE_H

#include <stdint.h>

#include <functional>
#include <string>

// Sources of the bulk threads, in the order configureEnv visits them.
enum HzSource { kSourceFile = 0, kSourceMail = 1, kSourceHistory = 2, kSourceChat = 3 };

struct HzPipeline {
  // Engine access: 0 or 1 with a text.
  std::function<int(char* err, const char* configPath)> tsInitialize;
  std::function<int(char* err)> tsFinalize;
  // Scripts and volumes (ts-schema.h): 0 or 1 with a text.
  std::function<int(char* err, char* output, int capacity, const char* script)> runScript;
  std::function<int(char* err, char kind)> createVolume;
  // Filter client.
  std::function<int(char* err)> initTxf;
  std::function<int(char* err)> finalizeTxf;
  // Settings: the re-read (sets the change flags) and the values used here.
  std::function<int(char* err, const char* callerText)> readEnvFromIni;
  std::function<bool(HzSource)> settingsChanged;
  std::function<char()> clientOrServer;
  std::function<int()> historyCacheCountLimit;
  std::function<int()> textSizeLimitToIndex;  // KiB
  std::function<bool()> triggeredIndexing;
  std::function<int()> daemonPort;
  // "0".."4" for an upper-cased extension.
  std::function<std::string(const std::string& extension)> fileTypeOfExtension;
  // The document readers' text limit in bytes.
  std::function<void(int64_t bytes)> setReaderTextLimit;
  // What start-up found of the mail stores, told to the indexing threads
  // (they skip a source not found).
  std::function<void(bool found)> outlookExpressFound;
  std::function<void(bool found)> outlookFound;
  // Indexing threads and detector.
  std::function<void()> buildStaticTables;
  std::function<int(char* err)> initializeIndexing;
  std::function<int(char* err)> finalizeIndexing;
  std::function<int()> startIndexing;
  std::function<int()> pauseFullScan;
  std::function<int()> resumeFullScan;
  std::function<bool()> isBulkIndexingActive;
  std::function<bool()> isFullScanIndexing;
  std::function<int(HzSource)> restartIndexing;
  std::function<int(char* err)> startDetector;
  std::function<int(char* err)> stopDetector;
  std::function<int(char* err)> finalizeDetector;
  std::function<std::string()> currentIndexingItem;
  // The current pass of a source: false when none runs, else items done and
  // items found so far.
  std::function<bool(HzSource, int64_t* done, int64_t* found)> passProgress;
  // The file pass's counts (indexer/ix-scan-progress.h) as the text
  // "<passes completed> <found> <indexed> <failed> <running 1 or 0>".
  std::function<std::string()> fileScanCounts;
  // The socket server.
  std::function<int(char* err, int port)> startDaemon;
  std::function<int(char* err)> killDaemon;
};

const HzPipeline& hzPipeline();
void hzSetPipeline(const HzPipeline* pipeline);
// The base table, as a start for fakes and for the parts that bind
// themselves: engine access and the filter client real, every other entry
// answering as an engine without that part would (success, nothing running,
// defaults).
HzPipeline hzDefaultPipeline();
// The default table with engine access alone real: no settings read, no
// indexing thread, detector, filter client or server started; the
// client-or-server kind 'c'. For programs that measure or test the
// interface over a real engine by itself.
HzPipeline hzEngineOnlyPipeline();

#endif
