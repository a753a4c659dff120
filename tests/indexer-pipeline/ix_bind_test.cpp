// The control bound into the interface's pipeline table and the file
// indexer's hooks: the bound entries answer from the settings read and the
// threads, the entries of other parts stay as they were.
#include <gtest/gtest.h>

#include <string>

#include "indexer/hwzi.h"
#include "indexer/hz-pipeline.h"
#include "indexer/ix-bind.h"
#include "indexer/ix-control.h"
#include "indexer/ix-file-indexer.h"
#include "indexer/ix-settings.h"
#include "indexer/ix-sources.h"
#include "indexer/ts-manager.h"
#include "tests/indexer-pipeline/ix-fixture.h"

namespace {

class Bind : public ixtest::ScratchTree {};

TEST_F(Bind, BoundEntriesAnswerFromTheSettingsAndTheThreads) {
  setText("I5", data());
  setText("I9", "hwp");
  setNumber("I23", 1);
  setNumber("I30", 4321);
  HzPipeline p = hzDefaultPipeline();
  bindIndexingControl(p);
  char err[2048] = "";
  ASSERT_EQ(p.readEnvFromIni(err, "sys.rc"), 0) << err;
  EXPECT_TRUE(p.settingsChanged(kSourceFile));
  EXPECT_FALSE(p.settingsChanged(kSourceMail));
  EXPECT_TRUE(p.triggeredIndexing());
  EXPECT_EQ(p.daemonPort(), 4321);
  EXPECT_EQ(p.fileTypeOfExtension("HWP"), "0");
  setCurrentIndexingItem(data() + "/a.hwp");
  EXPECT_EQ(p.currentIndexingItem(), data() + "/a.hwp");
  EXPECT_EQ(p.pauseFullScan(), 1);
  // Entries of other parts are kept.
  EXPECT_EQ(p.startDaemon(err, 1), 0);

  FileIndexerHooks h = defaultFileIndexerHooks();
  bindFileIndexerControl(h);
  EXPECT_EQ(h.folderCount(), 1);
  EXPECT_TRUE(h.folderIncluded(data() + "/a.hwp"));
  EXPECT_TRUE(h.extIncluded("HWP"));
  EXPECT_EQ(h.tableOfType(h.fileType("HWP")), HWZI_TABLE_DOC);
  TS_TableSet tables;
  EXPECT_EQ(h.indexEmlFile(tables, "x.eml"), 1);
}

TEST_F(Bind, InstalledFileIndexingIsWhatTheFullScanRuns) {
  setText("I5", data());
  setText("I9", "hwp");
  char err[2048] = "";
  ASSERT_EQ(readEnvFromIni(err, "sys.rc"), 0) << err;
  IndexSources keep;
  keep.chatBulk = [] { return 7; };
  setIndexSources(keep);
  setFileIndexerHooks(defaultFileIndexerHooks());
  installFileIndexing();
  IndexSources got = getIndexSources();
  EXPECT_TRUE(got.fileBulk);
  EXPECT_TRUE(got.fileConditional);
  ASSERT_TRUE(got.chatBulk);
  EXPECT_EQ(got.chatBulk(), 7);
  // The chat installer brings its own pass and keeps the file source's.
  installChatIndexing();
  got = getIndexSources();
  EXPECT_TRUE(got.fileBulk);
  EXPECT_TRUE(got.chatConditional);
  EXPECT_TRUE(got.chatFolders);
  // So does the web history installer.
  installHistoryIndexing();
  got = getIndexSources();
  EXPECT_TRUE(got.fileBulk);
  EXPECT_TRUE(got.chatBulk);
  EXPECT_TRUE(got.historyBulk);
  EXPECT_TRUE(got.historyConditional);
  EXPECT_TRUE(got.historyFolders);
  // The pass walks the folders of the settings, not the empty defaults.
  EXPECT_EQ(fileIndexerHooks().folderCount(), 1);
  EXPECT_TRUE(fileIndexerHooks().extIncluded("HWP"));
  setIndexSources(IndexSources());
  setFileIndexerHooks(defaultFileIndexerHooks());
}

}  // namespace
