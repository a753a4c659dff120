// The file source end to end: the settings read from a registry (I1 = 1,
// I23 = 1, I5 the folder, I6 an excluded folder below it), the control
// bound into the file indexer's hooks, the indexer bound into the threads'
// record, and the file thread's full scan run by startIndexing and
// resumeFullScan on a real local engine with the client schema. After the
// pass Korean words find the right KEYs, the picture has its MUL record,
// and hidden files, a FIFO, a symbolic-link loop and the excluded folder
// are absent.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "client/hwzm.h"
#include "indexer/ix-bind.h"
#include "indexer/ix-control.h"
#include "indexer/ix-extract.h"
#include "indexer/ix-file-indexer.h"
#include "indexer/ix-sources.h"
#include "indexer/ts-manager.h"
#include "indexer/ts-schema.h"
#include "sys/sy-clock.h"
#include "tests/indexer-pipeline/ix-fixture.h"
#include "tests/sys/sy-iconv_fixture.h"

namespace {

class FullScan : public ixtest::ScratchTree {
 public:
  void SetUp() override {
    ixtest::ScratchTree::SetUp();
    if (HasFatalFailure()) return;
    // A local engine with the volumes file, mail and hist.
    std::string e = root_ + "/engine";
    std::string conf = "SYS_LOG = \"" + e + "/kernel.log\"\nDATA_LOCATION = \"" + TQV_DATA_DIR +
                       "\"\nCREATE_MANAGING_THREADS = NO\nCREATE_VOLUME_BY_FORCE = NO\n";
    ixtest::makeDirs(e);
    for (const char* v : {"file", "mail", "hist"}) {
      ixtest::makeDirs(e + "/" + v + "-v");
      ixtest::makeDirs(e + "/" + v + "-l");
      ixtest::writeWhole(e + "/" + v + ".rc", "VOLUME_DEVICE = \"" + e + "/" + v + "-v\"\nLOG_DEVICE = \"" + e + "/" +
                                                  v + "-l\"\n");
      conf += std::string("VOLUME = ") + v + ", \"" + e + "/" + v + ".rc\"\n";
    }
    ixtest::writeWhole(e + "/sys.rc", conf);
    char err[VRXC_ERROR_BUFFER_SIZE] = "";
    ASSERT_EQ(VRXC_Initialize(err, "TQV", (e + "/sys.rc").c_str(), &link_), 0) << err;
    setEngineLinkForTests(link_);
    for (const std::string& script : builtInCreateScripts('c')) {
      ASSERT_EQ(TS_RunScript(err, nullptr, 0, script.c_str()), 0) << err;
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
    ixtest::ScratchTree::TearDown();
  }

  std::string file(const std::string& name, const std::string& bytes) {
    std::string p = data() + "/" + name;
    ixtest::writeWhole(p, bytes);
    return p;
  }
  std::set<std::string> keysOf(int tableId, const std::string& where) {
    std::set<std::string> keys;
    TS_Manager* t = set_.GetTable(0, tableId);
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

  T_VRXC_LINK* link_ = nullptr;
  TS_TableSet set_;
};

TEST_F(FullScan, ThePassIndexesTheFolderAndLeavesOutWhatItMust) {
  // 고양이 자전거 / 도서관 기차 / 우체국 병원
  const std::string w[6] = {"\xEA\xB3\xA0\xEC\x96\x91\xEC\x9D\xB4", "\xEC\x9E\x90\xEC\xA0\x84\xEA\xB1\xB0",
                            "\xEB\x8F\x84\xEC\x84\x9C\xEA\xB4\x80", "\xEA\xB8\xB0\xEC\xB0\xA8",
                            "\xEC\x9A\xB0\xEC\xB2\xB4\xEA\xB5\xAD", "\xEB\xB3\x91\xEC\x9B\x90"};
  std::string utf = file("u.txt", w[0] + " " + w[1]);
  std::string euc = file("e.txt", cp949(w[2] + " " + w[3]));
  std::string page = file("p.html", "<html><title>t</title><body><p>" + w[4] + "</p><p>" + w[5] + "</body></html>");
  std::string jpg = file("a.jpg", "\xFF\xD8\xFF\xE0");
  file(".hidden.txt", w[0]);
  ixtest::makeDirs(data() + "/skip");
  file("skip/x.txt", w[0]);
  ASSERT_EQ(mkfifo((data() + "/pipe.txt").c_str(), 0600), 0);
  ASSERT_EQ(symlink(".", (data() + "/loop").c_str()), 0);
  setNumber("I1", 1);
  setNumber("I23", 1);
  setText("I5", data());
  setText("I6", data() + "/skip");
  setText("I9", "TXT;HTML");  // documents
  setText("I10", "JPG");      // pictures

  char err[2048] = "";
  ASSERT_EQ(readEnvFromIni(err, "sys.rc"), 0) << err;
  ASSERT_EQ(initializeIndexing(err), 0) << err;
  startIndexing();
  resumeFullScan();
  // startIndexing may end a pass that had just begun; the pass that
  // indexed the files is the one to wait for.
  ASSERT_TRUE(ixtest::eventually([&] {
    std::string l = log();
    size_t added = l.rfind("B add: ");
    size_t end = l.rfind("indexFileBulk() end");
    return added != std::string::npos && end != std::string::npos && end > added;
  })) << log();

  const std::string* owner[6] = {&utf, &utf, &euc, &euc, &page, &page};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(keysOf(0, "BODY = '" + cp949(w[i]) + "'"), std::set<std::string>{*owner[i]}) << i;
  }
  EXPECT_EQ(keysOf(2, keyExpression(jpg.c_str())).size(), 1u);
  std::set<std::string> all = keysOf(0, "");
  for (const std::string& absent : {data() + "/.hidden.txt", data() + "/skip/x.txt", data() + "/pipe.txt",
                                    data() + "/loop/u.txt"}) {
    EXPECT_EQ(all.count(absent), 0u) << absent;
  }
  EXPECT_EQ(all.size(), 3u);
}

}  // namespace
