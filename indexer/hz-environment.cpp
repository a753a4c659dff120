// Taking over changed settings in a running engine, the sharing text of an
// item, and the volume size note.
//
// configureEnv runs on a thread of its own, at most one at a time: the
// running flag is set by one atomic test-and-set and cleared by the thread
// as its last act. The thread object is the interface's, kept under
// threadMutex; a finished thread is joined by the next start, a running one
// by finalisation.
#include "indexer/hz-environment.h"

#include <stdio.h>

#include <mutex>
#include <string>
#include <thread>

#include "indexer/hwzi.h"
#include "indexer/hz-frame.h"
#include "indexer/hz-handle.h"
#include "indexer/hz-locks.h"
#include "indexer/hz-pipeline.h"
#include "indexer/iz-path.h"

namespace {

std::atomic<bool> running{false};
std::mutex threadMutex;
std::thread worker;
bool accepting = false;  // guarded by threadMutex

void configureEnv() {
  const HzPipeline& p = hzPipeline();
  hzLog("configureEnv() start");
  char scratch[HWZI_ERRBUF_SIZE] = "";
  p.readEnvFromIni(scratch, "");
  p.setReaderTextLimit(static_cast<int64_t>(p.textSizeLimitToIndex()) * 1024);
  if (p.triggeredIndexing())
    p.startDetector(scratch);
  else
    p.stopDetector(scratch);
  if (p.isBulkIndexingActive()) {
    static const char* const lines[] = {"file env changed", "mail env changed", "history env changed",
                                        "chat env changed"};
    for (int s = kSourceFile; s <= kSourceChat; ++s) {
      HzSource source = static_cast<HzSource>(s);
      if (!p.settingsChanged(source)) continue;
      hzLog(lines[s]);
      p.restartIndexing(source);
    }
  }
  hzLog("configureEnv() end");
  running = false;
}

}  // namespace

bool hzConfigureEnvRunning() { return running.load(); }

void hzJoinConfigureEnv() {
  std::lock_guard<std::mutex> guard(threadMutex);
  if (worker.joinable()) worker.join();
  running = false;
}

void hzOpenConfigureEnv() {
  std::lock_guard<std::mutex> guard(threadMutex);
  accepting = true;
  running = false;
}

void hzCloseConfigureEnv() {
  std::lock_guard<std::mutex> guard(threadMutex);
  accepting = false;
  if (worker.joinable()) worker.join();
  running = false;
}

int hwzi_configureEnvironment(char* err, int) {
  hzLogStart("hwzi_configureEnvironment");
  std::lock_guard<std::mutex> guard(threadMutex);
  if (!accepting || !hzInitialized.load()) {
    hzSetError(err, "not initialized");
    hzLog("\tError: not initialized");
    return HWZI_FAIL;
  }
  if (running.exchange(true)) {
    hzLog("\talready called");
    return HWZI_OK;
  }
  // The flag was clear, so a previous thread has passed its last act.
  if (worker.joinable()) worker.join();
  try {
    worker = std::thread(configureEnv);
  } catch (const std::system_error&) {
    running = false;
    hzLog("\tError: cannot start configureEnv");
    return HWZI_OK;
  }
  hzLogEnd("hwzi_configureEnvironment");
  return HWZI_OK;
}

int hwzi_updateSharedInfo(char* err, HwziHandle* handle, const char* key, const char* shared) {
  if (handle == nullptr || key == nullptr) {
    hzSetError(err, "invalid argument");
    return HWZI_FAIL;
  }
  std::string extension = getUpperExtension(key);
  int volumeId = HWZI_VOLUME_FILE, tableId;
  if (extension == "EML") {
    volumeId = HWZI_VOLUME_MAIL;
    tableId = HWZI_TABLE_MAIL;
  } else {
    std::string type = hzPipeline().fileTypeOfExtension(extension);
    tableId = type == "0"                                   ? HWZI_TABLE_DOC
              : (type == "1" || type == "2" || type == "3") ? HWZI_TABLE_MUL
                                                            : HWZI_TABLE_ETC;
  }
  std::string now = hzNowText();
  TS_Manager* table = handle->tables.GetTable(volumeId, tableId);
  if (table == nullptr) {
    hzSetError(err, handle->tables.GetErrorText());
    return HWZI_FAIL;
  }
  std::string sharedText = shared != nullptr ? shared : "";
  // The indexers write the same records; the test for the key and the write
  // must not be split by one of them, or the key is inserted twice.
  std::lock_guard<std::timed_mutex> guard(indexWriteMutex);
  bool exists = false;
  int failed = table->ExistsByKey(key, &exists);
  if (!failed && exists) {
    char* values[] = {sharedText.data()};
    int lengths[] = {static_cast<int>(sharedText.size())};
    failed = table->BindField("SHARED") || table->UpdateByKey(key, values, lengths);
  } else if (!failed) {
    std::string keyText = key;
    char* values[] = {keyText.data(), sharedText.data(), now.data()};
    int lengths[] = {static_cast<int>(keyText.size()), static_cast<int>(sharedText.size()),
                     static_cast<int>(now.size())};
    failed = table->BindField("KEY SHARED REC_TIME") || table->Insert(values, lengths);
  }
  if (failed) {
    hzSetError(err, table->GetErrorText());
    return HWZI_FAIL;
  }
  return HWZI_OK;
}

extern "C" {
int HWZI_ConfigureEnvironment(char* err, int reserved) {
  return hzGuard(err, [&] { return hwzi_configureEnvironment(err, reserved); });
}
int HWZI_UpdateSharedInfo(char* err, HwziHandle* handle, const char* key, const char* shared) {
  return hzGuard(err, [&] { return hwzi_updateSharedInfo(err, handle, key, shared); });
}
int HWZI_SetVolumeSize(float size) {
  char text[64];
  snprintf(text, sizeof text, "set volume size = %f", static_cast<double>(size));
  hzLog(text);
  return HWZI_OK;
}
}
