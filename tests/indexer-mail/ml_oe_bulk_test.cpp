// The Outlook Express bulk pass on a real local link: the stores it takes
// from Folders.dbx, its results when the store folder or Folders.dbx cannot
// be read or a stop comes, and the purge of boxes that left the folder list
// or the settings (the three special Korean boxes kept); and a real-time
// pass beside a running bulk pass, which adds only the three newest
// messages of a store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/ix-eml.h"
#include "tests/indexer-mail/oe-fixture.h"

namespace {

using oetest::mime;

// 받은 편지함 / 지운 편지함
const std::string kInbox = "\xEB\xB0\x9B\xEC\x9D\x80 \xED\x8E\xB8\xEC\xA7\x80\xED\x95\xA8";
const std::string kDeleted = "\xEC\xA7\x80\xEC\x9A\xB4 \xED\x8E\xB8\xEC\xA7\x80\xED\x95\xA8";

dbxw::Message msg(int32_t id) { return {id, mime("s" + std::to_string(id), "b"), 1073901600, "", true}; }

class OeBulk : public oetest::OeIndex {};

TEST_F(OeBulk, SyncsEveryMailBoxOfTheFolderStoreOnce) {
  folders({{1, 0, "Mail", ""}, {2, 1, "Inbox", "Inbox.dbx"}, {3, 1, "Copy", "Inbox.dbx"},
           {4, 1, "Search", "Search Folder 2.dbx"}, {5, 0, "Work", "Work.dbx"}});
  store("Inbox.dbx", {msg(1), msg(2)});
  store("Work.dbx", {msg(7)});
  store("Search Folder 2.dbx", {msg(9)});
  ASSERT_EQ(indexOEBulk(), 0) << log();
  EXPECT_EQ(box("Inbox.dbx").size(), 2u);
  EXPECT_EQ(box("Work.dbx").size(), 1u);
  EXPECT_EQ(box("Search Folder 2.dbx").size(), 0u);
  std::string l = log();
  EXPECT_NE(l.find("oe dbx dir: " + store_), std::string::npos);
  // The search folder is left out without a line of its own.
  EXPECT_EQ(l.find("ReadFolderDbx() Error"), std::string::npos) << l;
  EXPECT_EQ(count(l, " add: "), 3) << l;
  EXPECT_NE(l.find("Deleting former oe email and attachments..."), std::string::npos);
}

TEST_F(OeBulk, FailsWithoutTheStoreFolderOrFolderStoreAndEndsAtAStop) {
  store("Inbox.dbx", {msg(1)});
  struct {
    const char* name;
    std::string root;  // empty: no value
    bool folderStore;
    bool stop;
    int result;
    std::string line;
  } cases[] = {
      {"no store folder", "", false, false, 1, "\tError: cannot read dbx dir\n\tcannot read registry for 'Store Root'"},
      {"no Folders.dbx", "store", false, false, 1, "\tError: fDbxReader OpenDbx() Error\n\tcannot open"},
      {"a stop during the synchronisation", "store", true, true, -1, "indexOEBulk() end"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    char msg[REG_MSG_SIZE] = "";
    reg_delete_value(msg, REG_HKLM, kIndexKey, OE_STORE_ROOT_VALUE);
    if (!k.root.empty()) setRoot(store_);
    unlink((store_ + "/Folders.dbx").c_str());
    if (k.folderStore) folders({{2, 0, "Inbox", "Inbox.dbx"}});
    setStartIndexingMail(k.stop);
    clearLog();
    EXPECT_EQ(indexOEBulk(), k.result);
    setStartIndexingMail(false);
    EXPECT_NE(log().find(k.line), std::string::npos) << log();
    // No purge without a whole folder list, none after a stop.
    EXPECT_EQ(log().find("Deleting former oe email"), std::string::npos);
    EXPECT_EQ(box("Inbox.dbx").size(), 0u);
  }
}

TEST_F(OeBulk, PurgesBoxesThatLeftTheFolderListOrTheSettingsButTheSpecialOnes) {
  withFilter(true);
  if (HasFatalFailure()) return;
  folders({{2, 0, "Inbox", "Inbox.dbx"}, {3, 0, "Gone", "Gone.dbx"}, {4, 0, "Junk", "Junk.dbx"},
           {5, 0, kInbox, kInbox + ".dbx"}, {6, 0, kDeleted, kDeleted + ".dbx"}});
  for (std::string name : {std::string("Inbox.dbx"), std::string("Gone.dbx"), std::string("Junk.dbx"),
                           kInbox + ".dbx", kDeleted + ".dbx"})
    store(name, {{1, mime("s", "b", {{"text/plain", "a.txt", "att"}}), 1073901600, "", true}});
  ASSERT_EQ(indexOEBulk(), 0) << log();
  ASSERT_EQ(where("M_TYPE = 'E' AND TYPE = '1'", {}).size(), 5u);
  // Gone and both Korean boxes leave Folders.dbx; Junk is excluded now.
  folders({{2, 0, "Inbox", "Inbox.dbx"}, {4, 0, "Junk", "Junk.dbx"}});
  unlink((store_ + "/Gone.dbx").c_str());
  setLists({":ALL"}, {"junk"});
  clearLog();
  ASSERT_EQ(indexOEBulk(), 0) << log();
  EXPECT_EQ(box("Inbox.dbx").size(), 1u);
  EXPECT_EQ(box("Gone.dbx").size(), 0u);
  EXPECT_EQ(box("Junk.dbx").size(), 0u);
  EXPECT_EQ(box(cp949(kInbox + ".dbx")).size(), 1u);
  EXPECT_EQ(box(cp949(kDeleted + ".dbx")).size(), 1u);
  // The attachments went with their boxes.
  EXPECT_EQ(where("M_TYPE = 'E' AND TYPE = '1'", {}).size(), 3u);
  EXPECT_NE(log().find("\tfor Gone.dbx"), std::string::npos) << log();
}

// A bulk pass of another source runs while the real-time pass adds.
class OeBesideBulk : public oetest::OeIndex {
 protected:
  void TearDown() override {
    release_ = true;
    char err[2048] = "";
    finalizeIndexing(err);
    setIndexSources(IndexSources());
    OeIndex::TearDown();
  }
  void startBlockingFilePass() {
    IndexSources s;
    s.fileBulk = [this] {
      while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return 0;
    };
    setIndexSources(s);
    indexSettings().useFileIndex = true;
    char err[2048] = "";
    ASSERT_EQ(initializeIndexing(err), 0) << err;
    // The file thread alone starts a pass: the mail pass is not asked for.
    restartFileIndexing();
    resumeFullScan();
    for (int i = 0; i < 5000 && !isBulkIndexingActive(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(isBulkIndexingActive());
  }
  std::atomic<bool> release_{false};
};

TEST_F(OeBesideBulk, ARealTimePassAddsTheThreeNewestWhileABulkPassRuns) {
  folders({{2, 0, "Inbox", "Inbox.dbx"}});
  std::string inbox = store("Inbox.dbx", {msg(1), msg(2), msg(3), msg(4), msg(5)});
  // Without a bulk pass, all five.
  ASSERT_EQ(sync({inbox}, kIndexModeRealTime), 0) << log();
  EXPECT_EQ(box("Inbox.dbx").size(), 5u);
  int removed = 0;
  set_.GetTable(HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL)->DeleteByExpr("M_TYPE = 'E'", &removed);
  startBlockingFilePass();
  if (HasFatalFailure()) return;
  ASSERT_EQ(sync({inbox}, kIndexModeRealTime), 0) << log();
  std::set<std::string> ids;
  for (auto& r : box("Inbox.dbx")) ids.insert(r.second["M_ID"]);
  EXPECT_EQ(ids, (std::set<std::string>{"3", "4", "5"}));
  EXPECT_NE(log().find("detect dbx: " + inbox), std::string::npos);
}

}  // namespace
