// Fixture of the pipeline's tests against a real engine: a local engine
// with the volumes file, mail and hist and the client schema, the filter
// client, the control bound into the file indexer's hooks and the file
// indexer into the threads' record, on a clock a hundred times fast; a
// helper that reads the KEYs a selection finds.
#ifndef TESTS_INDEXER_PIPELINE_IX_ENGINE_FIXTURE_H
#define TESTS_INDEXER_PIPELINE_IX_ENGINE_FIXTURE_H

#include <set>
#include <string>
#include <vector>

#include "client/hwzm.h"
#include "indexer/hwzi.h"
#include "indexer/ix-bind.h"
#include "indexer/ix-control.h"
#include "indexer/ix-extract.h"
#include "indexer/ix-file-indexer.h"
#include "indexer/ix-sources.h"
#include "indexer/ts-manager.h"
#include "indexer/ts-schema.h"
#include "sys/sy-clock.h"
#include "tests/indexer-pipeline/ix-fixture.h"

namespace ixtest {

// The KEYs of a file-volume table's records that a selection finds.
inline std::set<std::string> keysWhere(TS_TableSet& set, int tableId, const std::string& where) {
  std::set<std::string> keys;
  TS_Manager* t = set.GetTable(HWZI_VOLUME_FILE, tableId);
  if (t == nullptr) return keys;
  std::vector<int> ids;
  int filled = 0, total = 0;
  t->SelectAll(ids, &filled, &total, 0, 0, where.c_str(), "");
  t->BindField("KEY");
  for (int id : ids) {
    char* v[1] = {nullptr};
    int n[1] = {0};
    if (t->GetByID(id, v, n) == 0) keys.insert(std::string(v[0], static_cast<size_t>(n[0])));
  }
  return keys;
}

class EngineTree : public ScratchTree {
 public:
  void SetUp() override {
    ScratchTree::SetUp();
    if (HasFatalFailure()) return;
    // A local engine with the volumes file, mail and hist.
    std::string e = root_ + "/engine";
    std::string conf = "SYS_LOG = \"" + e + "/kernel.log\"\nDATA_LOCATION = \"" + TQV_DATA_DIR +
                       "\"\nCREATE_MANAGING_THREADS = NO\nCREATE_VOLUME_BY_FORCE = NO\n";
    makeDirs(e);
    for (const char* v : {"file", "mail", "hist"}) {
      makeDirs(e + "/" + v + "-v");
      makeDirs(e + "/" + v + "-l");
      writeWhole(e + "/" + v + ".rc", "VOLUME_DEVICE = \"" + e + "/" + v + "-v\"\nLOG_DEVICE = \"" + e + "/" +
                                                  v + "-l\"\n");
      conf += std::string("VOLUME = ") + v + ", \"" + e + "/" + v + ".rc\"\n";
    }
    writeWhole(e + "/sys.rc", conf);
    beforeEngine(e);
    if (HasFatalFailure() || IsSkipped()) return;
    char err[VRXC_ERROR_BUFFER_SIZE] = "";
    ASSERT_EQ(VRXC_Initialize(err, "TQV", (e + "/sys.rc").c_str(), &link_), 0) << err;
    setEngineLinkForTests(link_);
    for (const std::string& script : builtInCreateScripts('c')) {
      ASSERT_EQ(TS_RunScript(err, nullptr, script.c_str()), 0) << err;
    }
    char txf[EXTRACT_ERRBUF_SIZE] = "";
    ASSERT_EQ(initTxf(txf), 0) << txf;
    FileIndexerHooks hooks = defaultFileIndexerHooks();
    bindFileIndexerControl(hooks);
    setFileIndexerHooks(hooks);
    IndexSources sources;
    bindFileIndexer(sources);
    setIndexSources(sources);
    sy_clock_set_speed(100);
  }
  void TearDown() override {
    char err[2048] = "";
    finalizeIndexing(err);
    setIndexSources(IndexSources());
    setFileIndexerHooks(defaultFileIndexerHooks());
    finalizeTxf(err);
    sy_clock_set_speed(1);
    set_.CloseAll();
    setEngineLinkForTests(nullptr);
    if (link_ != nullptr) VRXC_Finalize(err, link_);
    afterEngine();
    ScratchTree::TearDown();
  }

  std::string file(const std::string& name, const std::string& bytes) {
    std::string p = data() + "/" + name;
    writeWhole(p, bytes);
    return p;
  }
  std::set<std::string> keysOf(int tableId, const std::string& where) { return keysWhere(set_, tableId, where); }

  // Reads the settings, starts the threads and waits until a pass walked
  // the files and ended, and no pass runs (startIndexing may end a pass
  // that had just begun and bring another).
  void runFirstPass() {
    char err[2048] = "";
    ASSERT_EQ(readEnvFromIni(err, "sys.rc"), 0) << err;
    ASSERT_EQ(initializeIndexing(err), 0) << err;
    startIndexing();
    resumeFullScan();
    ASSERT_TRUE(eventually([this] { return walkedPasses() >= 1; })) << log();
    ASSERT_TRUE(eventually([] { return !isBulkIndexingActive(); }));
  }

  // Runs once the engine's folders exist (<engine>/<volume>-v for the
  // volumes, -l for their logs) and before the engine makes its volumes.
  virtual void beforeEngine(const std::string& engine) { (void)engine; }
  // Runs once the engine has ended, before the scratch tree is removed.
  virtual void afterEngine() {}

  T_VRXC_LINK* link_ = nullptr;
  TS_TableSet set_;
};

}  // namespace ixtest

#endif
