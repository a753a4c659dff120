// The Outlook indexer on a real local link over an in-memory reader: what
// a synchronisation adds, passes and deletes, the fields of a message and
// its attachment records, which stores and folders it visits, the real-time
// limit while a bulk pass runs, the refused times, the caught faults, and
// the faults it mends: ids in another order than the bytes' (no churn), a
// body cut inside a Korean character, attachments of a message that was not
// written, and the bulk pass's sweep of folders that left the walk or the
// settings (purged) next to those of a walk that ended early or a store it
// could not list (kept).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "indexer/hz-locks.h"
#include "indexer/ts-engine.h"
#include "tests/indexer-mail/oo-fixture.h"

namespace {

using ootest::entryHex;
using ootest::FakeFolder;
using ootest::FakeStore;
using ootest::mailOf;

const int64_t kJan2004 = 1073901600;  // 2004-01-12 10:00 UTC, 19:00 in Seoul
// 안녕하세요 in code page 949.
const std::string kHelloCp949 = "\xBE\xC8\xB3\xE7\xC7\xCF\xBC\xBC\xBF\xE4";

class OoSync : public ootest::OoIndex {
 protected:
  void SetUp() override {
    OoIndex::SetUp();
    if (HasFatalFailure()) return;
    world_->stores.reserve(8);
  }
};

TEST_F(OoSync, AddsPassesAndDeletesWithTheRecordsFields) {
  FakeStore& s = store("Personal", '\x11');
  FakeFolder& inbox = folder(s, "Inbox", 0x8042);
  FakeFolder& work = folder(s, "Work", 0x8062, 0x8042);
  OutlookMail m = mailOf(kHelloCp949, kJan2004, "body " + kHelloCp949);
  m.cc = "Cy###cy@example.com";
  m.names = {"a.bin", "b.bin"};
  m.data = {"AAA", "BBBB"};
  add(inbox, 0x200024, m);
  add(inbox, 0x200044, mailOf("second", kJan2004 + 60));
  add(work, 0x200064, mailOf("work", kJan2004));
  ASSERT_EQ(syncOo({"Personal"}), 0) << log();

  const std::string id = entryHex(s.key, 0x200024), boxId = entryHex(s.key, 0x8042);
  const std::string key = "Personal\\Inbox\\" + id;
  ASSERT_EQ(id.size(), 48u);
  auto r = ooBox(s, 0x8042,
                 {"M_ID", "M_BOX_ID", "TITLE", "BODY", "TIME", "SENDER", "RECEIVER", "M_CC", "M_ATTACH_NAME_LIST",
                  "M_TYPE", "SIZE", "TYPE"});
  ASSERT_EQ(r.size(), 2u) << log();
  ASSERT_EQ(r.count(key), 1u) << log();
  EXPECT_EQ(r[key]["M_ID"], id);
  EXPECT_EQ(r[key]["M_BOX_ID"], boxId);
  EXPECT_EQ(r[key]["TITLE"], kHelloCp949);
  EXPECT_EQ(r[key]["BODY"], "body " + kHelloCp949);
  EXPECT_EQ(r[key]["TIME"], "20040112190000");
  EXPECT_EQ(r[key]["SENDER"], "Ann###ann@example.com");
  EXPECT_EQ(r[key]["RECEIVER"], "Bob###bob@example.com");
  EXPECT_EQ(r[key]["M_CC"], "Cy###cy@example.com");
  EXPECT_EQ(r[key]["M_ATTACH_NAME_LIST"], "a.bin|b.bin|");
  EXPECT_EQ(r[key]["M_TYPE"], "O");
  EXPECT_EQ(r[key]["SIZE"], "100");
  auto attached = attachments(key, {"TYPE", "M_TYPE", "A_MAIL_TITLE"});
  ASSERT_EQ(attached.size(), 2u);
  EXPECT_EQ(attached[key + "\\a.bin"]["TYPE"], "1");
  EXPECT_EQ(attached[key + "\\a.bin"]["M_TYPE"], "O");
  EXPECT_EQ(attached[key + "\\b.bin"]["A_MAIL_TITLE"], kHelloCp949);
  EXPECT_EQ(ooBox(s, 0x8062).count("Personal\\Inbox\\Work\\" + entryHex(s.key, 0x200064)), 1u);
  // The attachments are read with the message: once.
  EXPECT_EQ(reads(s, 0x200024), 1);

  // Nothing new: only the listings, nothing read.
  clearLog();
  ASSERT_EQ(syncOo({"Personal"}), 0);
  EXPECT_EQ(log().find(" add: "), std::string::npos) << log();
  EXPECT_EQ(reads(s, 0x200024), 1);

  // A message gone from its folder loses its record and its attachments.
  s.folders[0].messages.erase(s.folders[0].messages.begin());
  clearLog();
  ASSERT_EQ(syncOo({"Personal"}, kIndexModeRealTime), 0);
  EXPECT_NE(log().find("T del: Personal\\Inbox - " + id), std::string::npos) << log();
  EXPECT_EQ(ooBox(s, 0x8042).size(), 1u);
  EXPECT_TRUE(attachments(key).empty());
}

TEST_F(OoSync, VisitsOnlyTheGivenStoresAndTheIncludedFolders) {
  FakeStore& a = store("A", '\x21');
  add(folder(a, "Inbox", 0x8042), 0x200024, mailOf("a", kJan2004));
  add(folder(a, "Junk", 0x8062), 0x200044, mailOf("junk", kJan2004));
  add(folder(a, "Inboxes", 0x8082), 0x200064, mailOf("inboxes", kJan2004));
  FakeStore& b = store("B", '\x22');
  add(folder(b, "Inbox", 0x8042), 0x200024, mailOf("b", kJan2004));
  const FakeStore &sa = world_->stores[0], &sb = world_->stores[1];

  // A store outside the set is opened, none of its folders visited.
  setOoLists({"A\\Inbox", "A\\Junk"}, {"a\\junk"});
  ASSERT_EQ(syncOo({"A"}), 0);
  EXPECT_EQ(ooBox(sa, 0x8042).size(), 1u);
  // Excluded ignoring case; a name that only begins like an entry is no
  // match.
  EXPECT_TRUE(ooBox(sa, 0x8062).empty());
  EXPECT_TRUE(ooBox(sa, 0x8082).empty());
  EXPECT_TRUE(ooBox(sb, 0x8042).empty());
  EXPECT_EQ(log().find("B - "), std::string::npos);

  // An empty list includes nothing; ":ALL" first includes everything.
  setOoLists({}, {});
  ASSERT_EQ(syncOo({"A", "B"}), 0);
  EXPECT_TRUE(ooBox(sb, 0x8042).empty());
  setOoLists({":ALL"}, {});
  ASSERT_EQ(syncOo({"A", "B"}), 0);
  EXPECT_EQ(ooBox(sb, 0x8042).size(), 1u);
  EXPECT_EQ(ooBox(sa, 0x8082).size(), 1u);
}

TEST_F(OoSync, IdsInAnotherOrderThanTheBytesCauseNoChurn) {
  FakeStore& s = store("S", '\x31');
  FakeFolder& f = folder(s, "Inbox", 0x8042);
  // Three passes add the messages out of their ids' order, so the engine
  // holds them in neither order of their texts.
  const std::vector<std::vector<uint32_t>> waves = {{0x200064, 0x2000A4}, {0x200024, 0x200084, 0x2000C4}, {0x200044}};
  for (const auto& wave : waves) {
    for (uint32_t nid : wave) add(f, nid, mailOf("m", kJan2004));
    ASSERT_EQ(syncOo({"S"}), 0);
  }
  ASSERT_EQ(ooBox(s, 0x8042).size(), 6u);
  clearLog();
  for (int pass = 0; pass < 3; pass++) ASSERT_EQ(syncOo({"S"}), 0);
  EXPECT_EQ(log().find(" add: "), std::string::npos) << log();
  EXPECT_EQ(log().find(" del: "), std::string::npos) << log();
  for (uint32_t nid : {0x200024u, 0x200044u, 0x200064u, 0x200084u, 0x2000A4u, 0x2000C4u}) EXPECT_EQ(reads(s, nid), 1);
}

TEST_F(OoSync, RealTimeAddsThreeNewestWhileABulkPassRuns) {
  FakeStore& s = store("S", '\x41');
  FakeFolder& f = folder(s, "Inbox", 0x8042);
  for (uint32_t i = 1; i <= 5; i++) add(f, 0x200004 + (i << 5), mailOf("m", kJan2004));
  bulkActive_ = true;
  ASSERT_EQ(syncOo({"S"}, kIndexModeRealTime), 0);
  auto r = ooBox(s, 0x8042);
  ASSERT_EQ(r.size(), 3u);
  // The first three of the descending list of new ids.
  std::vector<std::string> three;
  for (uint32_t i : {5u, 4u, 3u}) {
    three.push_back(entryHex(s.key, 0x200004 + (i << 5)));
    EXPECT_EQ(r.count("S\\Inbox\\" + three.back()), 1u) << i;
  }
  // The reader is told of those three alone, in the order they are read:
  // it may read ahead no message the pass does not read.
  EXPECT_EQ(world_->hints, std::vector<std::vector<std::string>>{three});
  EXPECT_EQ(world_->readOrder, three);
  bulkActive_ = false;
  ASSERT_EQ(syncOo({"S"}, kIndexModeRealTime), 0);
  EXPECT_EQ(ooBox(s, 0x8042).size(), 5u);
  ASSERT_EQ(world_->hints.size(), 2u);
  EXPECT_EQ(world_->hints[1], std::vector<std::string>(world_->readOrder.begin() + 3, world_->readOrder.end()));
  EXPECT_EQ(world_->hints[1].size(), 2u);
}

TEST_F(OoSync, TimesOfNoLocalYearAfter1970AndBefore10000AreRefused) {
  const struct {
    int64_t time;
    const char* logged;  // empty: written
  } kCases[] = {
      {0, "\tError: received time Error (19700101090000)\n"},              // no time at all
      {-3600, "\tError: received time Error (19700101080000)\n"},          // 1970 in Seoul
      {31600000, nullptr},                                                 // 1971
      {4102444800, nullptr},                                               // 2100
      {253402300800, "\tError: received time Error (100000101090000)\n"},  // year 10000
  };
  FakeStore& s = store("S", '\x51');
  FakeFolder& f = folder(s, "Inbox", 0x8042);
  uint32_t nid = 0x200004;
  for (const auto& c : kCases) add(f, nid += 0x20, mailOf("t", c.time));
  ASSERT_EQ(syncOo({"S"}), 0);
  std::string l = log();
  nid = 0x200004;
  for (const auto& c : kCases) {
    bool stored = ooBox(s, 0x8042).count("S\\Inbox\\" + entryHex(s.key, nid += 0x20)) == 1;
    EXPECT_EQ(stored, c.logged == nullptr) << c.time;
    if (c.logged != nullptr) {
      EXPECT_NE(l.find(c.logged), std::string::npos) << c.time << l;
    }
  }
  // 2100 in Seoul.
  auto r = ooBox(s, 0x8042, {"TIME"});
  EXPECT_EQ(r["S\\Inbox\\" + entryHex(s.key, 0x200004 + 4 * 0x20)]["TIME"], "21000101090000");
  // A refused message is tried again, and refused again, by every pass.
  ASSERT_EQ(syncOo({"S"}), 0);
  EXPECT_EQ(reads(s, 0x200024), 2);
}

TEST_F(OoSync, ADraftWithTheReadersFallbackTimeIsIndexedOnce) {
  // The reader gives a draft its submit or creation time; it is written in
  // the first pass and never read again.
  FakeStore& s = store("S", '\x61');
  add(folder(s, "Drafts", 0x8042), 0x200024, mailOf("draft", kJan2004));
  for (int pass = 0; pass < 3; pass++) ASSERT_EQ(syncOo({"S"}), 0);
  EXPECT_EQ(ooBox(s, 0x8042).size(), 1u);
  EXPECT_EQ(reads(s, 0x200024), 1);
}

TEST_F(OoSync, AKoreanBodyIsCutAtACharacterBoundary) {
  // I8 = 100: 102,400 bytes, or 102,399 where the limit falls inside a
  // character.
  const struct {
    std::string lead;
    size_t kept;
  } kCases[] = {{"", 102400}, {"a", 102399}};
  uint32_t nid = 0x200004;
  FakeStore& s = store("S", '\x71');
  FakeFolder& f = folder(s, "Inbox", 0x8042);
  for (const auto& c : kCases) {
    std::string body = c.lead;
    while (body.size() < 300000) body += kHelloCp949;
    add(f, nid += 0x20, mailOf("k", kJan2004, body));
  }
  setOoLists({":ALL"}, {}, 100);
  ASSERT_EQ(syncOo({"S"}), 0);
  auto r = ooBox(s, 0x8042, {"BODY"});
  nid = 0x200004;
  for (const auto& c : kCases) {
    const std::string& body = r["S\\Inbox\\" + entryHex(s.key, nid += 0x20)]["BODY"];
    EXPECT_EQ(body.size(), c.kept);
    EXPECT_NE(log().find("\tGet body: len = " + std::to_string(c.kept)), std::string::npos);
  }
}

// The engine under the table layer with inserts of message records failing.
TsEngineCalls realCalls, failingCalls;
int failMessageInserts(T_VRXC_TABLE* t, char** values, int* lengths, int language, int charset) {
  // The attachment records go through; a message record (M_ID bound)
  // fails.
  if (lengths[0] > 0 && std::string(values[0], static_cast<size_t>(lengths[0])).find("\\a.bin") == std::string::npos)
    return -1;
  return realCalls.insert(t, values, lengths, language, charset);
}

TEST_F(OoSync, AMessageThatIsNotWrittenLeavesNoAttachment) {
  FakeStore& s = store("S", '\x81');
  OutlookMail m = mailOf("with attachment", kJan2004);
  m.names = {"a.bin"};
  m.data = {"bytes"};
  add(folder(s, "Inbox", 0x8042), 0x200024, m);
  const std::string key = "S\\Inbox\\" + entryHex(s.key, 0x200024);

  realCalls = tsEngine();
  failingCalls = realCalls;
  failingCalls.insert = failMessageInserts;
  set_.CloseAll();
  tsSetEngineCalls(&failingCalls);
  ASSERT_EQ(syncOo({"S"}), 0);
  set_.CloseAll();
  tsSetEngineCalls(nullptr);
  EXPECT_NE(log().find("\tError: TS_Manager Insert failure"), std::string::npos) << log();
  EXPECT_TRUE(ooBox(s, 0x8042).empty());
  EXPECT_TRUE(attachments(key).empty());

  // Ended at the checkpoint after its attachments (the sixth of the pass:
  // the folder's four, the message's first, then that one): none left
  // either.
  checkpoints_ = 0;
  stopAfter_ = 5;
  clearLog();
  EXPECT_EQ(syncOo({"S"}), -1);
  EXPECT_NE(log().find("\t0: a.bin"), std::string::npos) << log();
  stopAfter_ = 1 << 30;
  EXPECT_TRUE(attachments(key).empty());
  EXPECT_TRUE(ooBox(s, 0x8042).empty());
  ASSERT_EQ(syncOo({"S"}), 0);
  EXPECT_EQ(attachments(key).size(), 1u);
  EXPECT_EQ(ooBox(s, 0x8042).size(), 1u);
}

TEST_F(OoSync, AFaultInOneFolderIsLoggedAndTheNextFolderFollows) {
  const struct {
    std::function<void()> fault;
    int code;
  } kCases[] = {{[] { throw std::bad_alloc(); }, 12},
                {[] { throw std::runtime_error("x"); }, -1},
                {[] { throw IndexingFault(11, "segv"); }, 11}};
  for (const auto& c : kCases) {
    world_->stores.clear();
    FakeStore& s = store("S", '\x91');
    add(folder(s, "Bad", 0x8042), 0x200024, mailOf("bad", kJan2004));
    s.folders[0].messages[0].fault = c.fault;
    add(folder(s, "Good", 0x8062), 0x200044, mailOf("good", kJan2004));
    clearLog();
    ASSERT_EQ(syncOo({"S"}), 0);
    EXPECT_NE(log().find("Error - Office Outlook - Exception (" + std::to_string(c.code) + ") : S\\Bad"),
              std::string::npos)
        << log();
    EXPECT_EQ(ooBox(world_->stores[0], 0x8062).size(), 1u);
    // The write lock was let go.
    EXPECT_TRUE(indexWriteMutex.try_lock());
    indexWriteMutex.unlock();
  }
}

TEST_F(OoSync, ARenamedFolderKeepsItsRecordsAndIsJudgedByItsNewPath) {
  FakeStore& s = store("S", '\xA1');
  add(folder(s, "Old", 0x8042), 0x200024, mailOf("m", kJan2004));
  ASSERT_EQ(syncOo({"S"}), 0);
  s.folders[0].name = "New";
  add(s.folders[0], 0x200044, mailOf("n", kJan2004));
  ASSERT_EQ(syncOo({"S"}), 0);
  auto r = ooBox(s, 0x8042);
  EXPECT_EQ(r.count("S\\Old\\" + entryHex(s.key, 0x200024)), 1u);
  EXPECT_EQ(r.count("S\\New\\" + entryHex(s.key, 0x200044)), 1u);
  setOoLists({"S\\Old"}, {});
  add(s.folders[0], 0x200064, mailOf("o", kJan2004));
  ASSERT_EQ(syncOo({"S"}), 0);
  EXPECT_EQ(ooBox(s, 0x8042).size(), 2u);
}

class OoBulk : public ootest::OoIndex {
 protected:
  void SetUp() override {
    OoIndex::SetUp();
    if (HasFatalFailure()) return;
    world_->stores.reserve(8);
    // Two stores of two folders each, all indexed by a first bulk pass.
    for (char k : {'\x01', '\x02'}) {
      FakeStore& s = store(std::string("Store") + static_cast<char>('0' + k), k);
      add(folder(s, "Inbox", 0x8042), 0x200024, mailOf("i", kJan2004));
      add(folder(s, "Junk", 0x8062), 0x200044, mailOf("j", kJan2004));
      s.folders[0].messages[0].mail.names = {"a.bin"};
      s.folders[0].messages[0].mail.data = {"bytes"};
    }
    ASSERT_EQ(indexOOBulk(), 0) << log();
    ASSERT_EQ(ooRecords(), 6u);
  }
  const FakeStore& s(int i) { return world_->stores[static_cast<size_t>(i)]; }
};

TEST_F(OoBulk, FoldersThatLeftTheWalkOrTheSettingsArePurgedWithTheirAttachments) {
  // An excluded folder of the first store, and the second store's file
  // taken out of the list.
  setOoLists({":ALL"}, {"Store1\\Junk"});
  FakeStore second = world_->stores[1];
  world_->stores.pop_back();
  ASSERT_EQ(indexOOBulk(), 0) << log();
  EXPECT_EQ(ooBox(s(0), 0x8042).size(), 1u);
  EXPECT_TRUE(ooBox(s(0), 0x8062).empty());
  EXPECT_TRUE(ooBox(second, 0x8042).empty());
  EXPECT_TRUE(ooBox(second, 0x8062).empty());
  EXPECT_TRUE(attachments("Store2\\Inbox\\" + entryHex(second.key, 0x200024)).empty());
  EXPECT_EQ(attachments("Store1\\Inbox\\" + entryHex(s(0).key, 0x200024)).size(), 1u);
  EXPECT_EQ(ooRecords(), 2u);
}

TEST_F(OoBulk, AWalkThatEndedEarlyOrAStoreThatWasNotReadKeepsItsFolders) {
  const struct {
    const char* what;
    std::function<void(ootest::OoIndex*, std::vector<FakeStore>&)> change;
    size_t left;
  } kCases[] = {
      // Both stores gone, the pass ended at a checkpoint: nothing purged.
      {"ended early", [](ootest::OoIndex*, std::vector<FakeStore>& v) { v.clear(); }, 6},
      // The second store opens but its folders cannot be listed.
      {"not listed", [](ootest::OoIndex*, std::vector<FakeStore>& v) { v[1].lists = false; }, 6},
      // The second store does not open: what the walk did not see stays;
      // the first store's vanished folder goes.
      {"not opened",
       [](ootest::OoIndex*, std::vector<FakeStore>& v) {
         v[1].opens = false;
         v[0].folders.pop_back();
       },
       5},
  };
  for (const auto& c : kCases) {
    std::vector<FakeStore> saved = world_->stores;
    c.change(this, world_->stores);
    if (std::string(c.what) == "ended early") {
      checkpoints_ = 0;
      stopAfter_ = 0;
      EXPECT_EQ(indexOOBulk(), -1) << c.what;
      stopAfter_ = 1 << 30;
    } else {
      EXPECT_EQ(indexOOBulk(), 0) << c.what;
    }
    EXPECT_EQ(ooRecords(), c.left) << c.what << log();
    world_->stores = saved;
    ASSERT_EQ(indexOOBulk(), 0);
    ASSERT_EQ(ooRecords(), 6u);
  }
}

}  // namespace
