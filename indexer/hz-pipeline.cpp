#include "indexer/hz-pipeline.h"

#include <stdint.h>

#include <algorithm>
#include <vector>

#include <string.h>

#include "indexer/hs-bind.h"
#include "indexer/hs-server.h"
#include "indexer/hwzi.h"
#include "indexer/ix-bind.h"
#include "indexer/ix-extract.h"
#include "indexer/ts-manager.h"
#include "indexer/ts-schema.h"

namespace {

// The parts below write texts of up to kRoom bytes; the caller's buffer is
// HWZI_ERRBUF_SIZE, so each text is made in room of its own and cut.
constexpr size_t kRoom = 4096;

template <class Call>
int withRoom(char* err, Call call) {
  char room[kRoom] = "";
  int result = call(room);
  if (err != nullptr) {
    size_t n = strnlen(room, sizeof room);
    if (n > HWZI_ERRBUF_SIZE - 1) n = HWZI_ERRBUF_SIZE - 1;
    memcpy(err, room, n);
    err[n] = '\0';
  }
  return result;
}

}  // namespace

HzPipeline hzDefaultPipeline() {
  HzPipeline p;
  p.tsInitialize = [](char* err, const char* path) { return TS_Initialize(err, path); };
  p.tsFinalize = [](char* err) { return TS_Finalize(err); };
  p.runScript = [](char* err, char* output, int capacity, const char* script) {
    // The interface's answer buffer is the runner's whole output buffer.
    static_assert(HWZI_SCRIPT_ANSWER_SIZE == TS_SCRIPT_OUTPUT_SIZE, "one size for a script's answer");
    if (output == nullptr || capacity <= 0) return TS_RunScript(err, nullptr, script);
    if (capacity >= TS_SCRIPT_OUTPUT_SIZE) return TS_RunScript(err, output, script);
    // A smaller buffer (the volume states read at the start) gets the
    // runner's output cut to fit.
    std::vector<char> whole(TS_SCRIPT_OUTPUT_SIZE, '\0');
    int rc = TS_RunScript(err, whole.data(), script);
    size_t n = strnlen(whole.data(), static_cast<size_t>(capacity) - 1);
    memcpy(output, whole.data(), n);
    output[n] = '\0';
    return rc;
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
  p.outlookExpressFound = [](bool) {};
  p.outlookFound = [](bool) {};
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
  p.fileScanCounts = [] { return std::string("0 0 0 0 0"); };
  p.startDaemon = [](char*, int) { return 0; };
  p.killDaemon = [](char*) { return 0; };
  return p;
}

namespace {

using ErrCall = std::function<int(char*)>;
ErrCall roomy(ErrCall call) {
  return [call](char* err) { return withRoom(err, call); };
}

// The process's table: the base, the pipeline's control as it binds
// itself (with the file, chat log and web history indexers installed as
// the threads' passes, and the mail stores' indexers), and the socket server bound to the HWZI_ calls as it starts.
// Every text of the parts below is made in room of its own and cut to the
// caller's buffer.
HzPipeline productPipeline() {
  HzPipeline p = hzDefaultPipeline();
  bindIndexingControl(p);
  installFileIndexing();
  installChatIndexing();
  installHistoryIndexing();
  installMailStoreIndexing();
  p.readEnvFromIni = [read = p.readEnvFromIni](char* err, const char* callerText) {
    return withRoom(err, [&](char* room) { return read(room, callerText); });
  };
  p.initializeIndexing = roomy(p.initializeIndexing);
  p.finalizeIndexing = roomy(p.finalizeIndexing);
  p.startDetector = roomy(p.startDetector);
  p.stopDetector = roomy(p.stopDetector);
  p.finalizeDetector = roomy(p.finalizeDetector);
  p.startDaemon = [](char* err, int port) {
    hsBindInterface();
    return withRoom(err, [&](char* room) { return DM_StartDaemon(room, port); });
  };
  p.killDaemon = [](char*) { return DM_KillDaemon(); };
  return p;
}

}  // namespace

HzPipeline hzEngineOnlyPipeline() {
  HzPipeline p = hzDefaultPipeline();
  auto none = [](char*) { return 0; };
  p.readEnvFromIni = [](char*, const char*) { return 0; };
  p.initTxf = p.finalizeTxf = none;
  p.initializeIndexing = p.finalizeIndexing = none;
  p.startDetector = p.stopDetector = p.finalizeDetector = none;
  p.startDaemon = [](char*, int) { return 0; };
  p.killDaemon = none;
  p.clientOrServer = [] { return 'c'; };
  return p;
}

namespace {
const HzPipeline& defaults() {
  static const HzPipeline d = productPipeline();
  return d;
}
const HzPipeline* current = nullptr;
}  // namespace

const HzPipeline& hzPipeline() { return current != nullptr ? *current : defaults(); }
void hzSetPipeline(const HzPipeline* pipeline) { current = pipeline; }
