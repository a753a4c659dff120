// A private program folder and a fake pipeline under the indexing
// interface: every call below the interface is recorded by name in order,
// any of them can be told to fail with a text, and the fake counts what is
// started against what is stopped so that a test sees leaks. The log of
// the folder is readable as one text.
#ifndef TESTS_INDEXER_HZ_FIXTURE_H
#define TESTS_INDEXER_HZ_FIXTURE_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/hz-frame.h"
#include "indexer/hz-pipeline.h"
#include "indexer/iz-log.h"
#include "tests/tqv-test-scratch.h"

struct FakePipeline {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::set<std::string> failing;  // names that fail with "<name> failed"
  int started = 0;                // engine, txf, indexing and daemon starts minus stops
  bool bulkActive = false;
  bool changed[4] = {false, false, false, false};
  bool triggered = false;
  char kind = 'c';
  int64_t done = 0, found = 0;
  bool passRunning = false;
  std::string currentItem;
  std::vector<std::string> scripts;
  // What start-up told of the Outlook Express store and of Outlook: -1
  // nothing yet.
  int oeFound = -1;
  int ooFound = -1;
  // Called inside readEnvFromIni (a test can hold the configureEnv thread).
  std::function<void()> onRead;
  // Called inside killDaemon (a request that arrives while the engine stops).
  std::function<void()> onKill;

  int call(const std::string& name, char* err, int delta) {
    std::lock_guard<std::mutex> guard(mutex);
    calls.push_back(name);
    if (failing.count(name) != 0) {
      if (err != nullptr) snprintf(err, HWZI_ERRBUF_SIZE, "%s failed", name.c_str());
      return 1;
    }
    started += delta;
    return 0;
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }

  HzPipeline table() {
    HzPipeline p = hzDefaultPipeline();
    p.tsInitialize = [this](char* err, const char*) { return call("tsInitialize", err, 1); };
    p.tsFinalize = [this](char* err) { return call("tsFinalize", err, -1); };
    p.initTxf = [this](char* err) { return call("initTxf", err, 1); };
    p.finalizeTxf = [this](char* err) { return call("finalizeTxf", err, -1); };
    p.readEnvFromIni = [this](char* err, const char*) {
      if (onRead) onRead();
      return call("readEnvFromIni", err, 0);
    };
    p.initializeIndexing = [this](char* err) { return call("initializeIndexing", err, 1); };
    p.finalizeIndexing = [this](char* err) { return call("finalizeIndexing", err, -1); };
    p.startDaemon = [this](char* err, int) { return call("startDaemon", err, 1); };
    p.killDaemon = [this](char* err) {
      if (onKill) onKill();
      return call("killDaemon", err, -1);
    };
    p.finalizeDetector = [this](char* err) { return call("finalizeDetector", err, 0); };
    p.startDetector = [this](char* err) { return call("startDetector", err, 0); };
    p.stopDetector = [this](char* err) { return call("stopDetector", err, 0); };
    p.runScript = [this](char* err, char*, int, const char* script) {
      scripts.push_back(script);
      return call("runScript", err, 0);
    };
    p.createVolume = [this](char* err, char) { return call("createVolume", err, 0); };
    p.clientOrServer = [this] { return kind; };
    p.isBulkIndexingActive = [this] { return bulkActive; };
    p.isFullScanIndexing = [this] { return bulkActive && call("isFullScanIndexing", nullptr, 0) == 0; };
    p.settingsChanged = [this](HzSource s) { return changed[s]; };
    p.triggeredIndexing = [this] { return triggered; };
    p.restartIndexing = [this](HzSource s) { return call("restart" + std::to_string(s), nullptr, 0); };
    p.pauseFullScan = [this] { return call("pauseFullScan", nullptr, 0); };
    p.resumeFullScan = [this] { return call("resumeFullScan", nullptr, 0); };
    p.startIndexing = [this] { return call("startIndexing", nullptr, 0); };
    p.passProgress = [this](HzSource, int64_t* d, int64_t* f) {
      *d = done;
      *f = found;
      return passRunning;
    };
    p.currentIndexingItem = [this] { return currentItem; };
    p.outlookExpressFound = [this](bool found) { oeFound = found ? 1 : 0; };
    p.outlookFound = [this](bool found) { ooFound = found ? 1 : 0; };
    return p;
  }
};

class FakeEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("hz-test"));
    root_ = scratch_.path();
    setProgramFolder(root_);
    useLog = true;
    table_ = fake_.table();
    hzSetPipeline(&table_);
  }
  void TearDown() override {
    if (hzInitialized.load()) HWZI_Finalize(err_);
    hzSetPipeline(nullptr);
    hzLastFullScanCommand = kCommandNone;
    setProgramFolder("");
    scratch_.remove();
  }
  // Rebuilds the table after a test changed the fake's behaviour functions.
  void start() {
    ASSERT_EQ(HWZI_Initialize(err_, ""), 0) << err_;
    fake_.take();
  }
  std::string log() const {
    std::ifstream in(root_ + "/temp/hwz.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static int count(const std::string& text, const std::string& piece) {
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
  }

  TqvScratchDir scratch_;
  std::string root_;
  FakePipeline fake_;
  HzPipeline table_;
  char err_[HWZI_ERRBUF_SIZE] = "";
};

// The engine started on the fake pipeline, with one handle open.
class FakeEngineHandle : public FakeEngine {
 protected:
  void SetUp() override {
    FakeEngine::SetUp();
    start();
    ASSERT_EQ(HWZI_CreateHandle(err_, &handle_), 0) << err_;
  }
  void TearDown() override {
    HWZI_DestroyHandle(err_, handle_);
    FakeEngine::TearDown();
  }
  HwziHandle* handle_ = nullptr;
};

#endif
