// The Outlook Express indexer on a real local link, over writer-made
// stores: what a synchronisation adds, passes and deletes, which store
// files and folders it takes, the fields of a message and its attachment
// records, the bulk pass with its purge of boxes that are gone, and the
// faults it mends (unsorted and doubled ids, signed ids, a Korean body cut
// inside a character, times past 2038, attachments left by a message that
// was not written).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/ix-eml.h"
#include "indexer/mail/ml-dbx.h"
#include "indexer/ts-engine.h"
#include "tests/doc-fixtures/doc-fixtures.h"
#include "tests/indexer-mail/oe-fixture.h"

namespace {

using oetest::Attachment;
using oetest::mime;

// 받은 편지함 / 보낸 편지함 / 작업
const std::string kInbox = "\xEB\xB0\x9B\xEC\x9D\x80 \xED\x8E\xB8\xEC\xA7\x80\xED\x95\xA8";
const std::string kSent = "\xEB\xB3\xB4\xEB\x82\xB8 \xED\x8E\xB8\xEC\xA7\x80\xED\x95\xA8";
const std::string kWork = "\xEC\x9E\x91\xEC\x97\x85";
// 회의 / 안녕하세요
const std::string kMeeting = "\xED\x9A\x8C\xEC\x9D\x98";
const std::string kHello = "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94";
const int64_t kJan2004 = 1073901600;  // 2004-01-12 10:00 UTC

dbxw::Message msg(int32_t id, const std::string& subject = "s", int64_t when = kJan2004) {
  return {id, mime(subject + " " + std::to_string(id), kHello + " " + std::to_string(id)), when, "", true};
}

class OeSync : public oetest::OeIndex {
 protected:
  void SetUp() override {
    OeIndex::SetUp();
    if (HasFatalFailure()) return;
    // Mail (top, no store file), its Inbox and Work, Sent at the top.
    folders({{1, 0, "Mail", ""}, {2, 1, kInbox, kInbox + ".dbx"}, {3, 2, kWork, "Work.dbx"},
             {4, 0, kSent, kSent + ".dbx"}});
  }
  std::string inboxBox() const { return cp949(kInbox + ".dbx"); }
  std::string inboxPath() const { return "Mail\\" + cp949(kInbox); }
};

TEST_F(OeSync, AddsNewMessagesPassesKnownOnesAndDeletesVanishedOnesWithTheirAttachments) {
  std::vector<int32_t> offsets;
  std::string inbox = store(kInbox + ".dbx", {msg(3), msg(5, kMeeting), msg(9)}, &offsets);
  ASSERT_EQ(sync({inbox}), 0) << log();
  auto r = box(inboxBox(), {"M_ID", "TITLE", "BODY", "TIME", "SENDER", "RECEIVER", "M_TYPE", "SIZE", "TYPE"});
  ASSERT_EQ(r.size(), 3u) << log();
  const std::string key5 = inboxPath() + "\\" + std::to_string(offsets[1]) + "|5";
  ASSERT_EQ(r.count(key5), 1u) << log();
  EXPECT_EQ(r[key5]["M_ID"], "5");
  EXPECT_EQ(r[key5]["TITLE"], cp949(kMeeting + " 5"));
  EXPECT_EQ(r[key5]["BODY"], cp949(kHello + " 5"));
  // The store's received time, in Seoul.
  EXPECT_EQ(r[key5]["TIME"], "20040112190000");
  EXPECT_EQ(r[key5]["SENDER"], "Kim###kim@example.com");
  EXPECT_EQ(r[key5]["RECEIVER"], "###lee@example.com");
  EXPECT_EQ(r[key5]["M_TYPE"], "E");
  EXPECT_EQ(r[key5]["SIZE"], std::to_string(msg(5, kMeeting).text.size()));
  // The newest message first.
  std::string l = log();
  EXPECT_LT(l.find("B add: " + inboxPath() + " - 9"), l.find("B add: " + inboxPath() + " - 3"));

  // All indexed: only the listing.
  clearLog();
  ASSERT_EQ(sync({inbox}), 0);
  EXPECT_EQ(log().find(" add: "), std::string::npos) << log();
  EXPECT_EQ(log().find(" del: "), std::string::npos) << log();

  // A known message is passed without being read.
  clearLog();
  DbxReader reader;
  ASSERT_EQ(reader.OpenDbx(inbox), 0);
  EXPECT_EQ(indexOutlookExpressMessage(set_, reader, inboxPath(), inboxBox(), offsets[1], 5, kIndexModeBulk), 0);
  EXPECT_NE(log().find("\tPass"), std::string::npos);
  EXPECT_EQ(log().find("\trt: "), std::string::npos);
  reader.CloseDbx();

  // Message 5 leaves the store (with an attachment record of its own).
  TS_Manager* t = set_.GetTable(HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(indexMailAttachment(set_, nullptr, key5.c_str(), "a.txt", "x", 1, "20040112190000",
                                "20040112190000", "", "", "", 1, "E"),
            0);
  ASSERT_EQ(attachments(key5).size(), 1u);
  store(kInbox + ".dbx", {msg(3), msg(9)});
  clearLog();
  ASSERT_EQ(sync({inbox}, kIndexModeRealTime), 0);
  EXPECT_NE(log().find("T del: " + inboxPath() + " - 5"), std::string::npos) << log();
  EXPECT_EQ(box(inboxBox()).size(), 2u);
  EXPECT_EQ(attachments(key5).size(), 0u);
}

TEST_F(OeSync, TakesOnlyMessageStoresOfIncludedFolders) {
  folders({{1, 0, "Mail", ""}, {2, 1, "Inbox", "Inbox.dbx"}, {3, 1, "Inbox2", "Inbox2.DBX"},
           {4, 0, "Work", "Work.dbx"}, {5, 4, "Old", "Old.dbx"}, {6, 0, "Arch", "Arch.dbx"},
           {7, 0, "Quote", "O'Brien.dbx"}, {8, 1, "Search", "Search Folder 1.dbx"}, {9, 0, "Offline", "Offline.dbx"},
           {10, 0, "Pop", "Pop3uidl.dbx"}, {11, 0, "Text", "notes.txt"}, {12, 0, "In", "In.dbx"}});
  std::set<std::string> all;
  for (const char* name : {"Inbox.dbx", "Inbox2.DBX", "Work.dbx", "Old.dbx", "Arch.dbx", "O'Brien.dbx",
                           "Search Folder 1.dbx", "Offline.dbx", "Pop3uidl.dbx", "notes.txt", "In.dbx", "Folders.dbx"})
    all.insert(std::string(name) == "Folders.dbx" ? store_ + "/Folders.dbx" : store(name, {msg(1)}));
  struct {
    const char* name;
    std::vector<std::string> include, exclude;
    std::set<std::string> indexed;
  } cases[] = {
      {":ALL first takes every folder",
       {":ALL"},
       {},
       {"Inbox.dbx", "Inbox2.DBX", "Work.dbx", "Old.dbx", "Arch.dbx", "O'Brien.dbx", "In.dbx"}},
      {":ALL later is an ordinary entry", {"Mail\\Inbox", ":ALL"}, {}, {"Inbox.dbx"}},
      {"a folder and what lies below it, any letter case", {"work"}, {}, {"Work.dbx", "Old.dbx"}},
      {"an excluded folder and below it, not a name that merely begins so",
       {":ALL"},
       {"Work", "Mail\\In"},
       {"Inbox.dbx", "Inbox2.DBX", "Arch.dbx", "O'Brien.dbx", "In.dbx"}},
      {"nothing included", {}, {}, {}},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    setLists(k.include, k.exclude);
    ASSERT_EQ(sync(all), 0) << log();
    std::set<std::string> got;
    for (auto& r : where("M_TYPE = 'E' AND TYPE = '0'", {"M_BOX_ID"})) got.insert(r.second["M_BOX_ID"]);
    EXPECT_EQ(got, k.indexed);
    int removed = 0;
    set_.GetTable(HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL)->DeleteByExpr("M_TYPE = 'E'", &removed);
  }
}

TEST_F(OeSync, AnApostropheInAStoreNameKeepsToItsOwnBox) {
  folders({{1, 0, "Quote", "O'Brien.dbx"}, {2, 0, "Plain", "OBrien.dbx"}});
  std::string quoted = store("O'Brien.dbx", {msg(1), msg(2)});
  std::string plain = store("OBrien.dbx", {msg(1), msg(2)});
  ASSERT_EQ(sync({quoted, plain}), 0) << log();
  store("O'Brien.dbx", {msg(2)});
  ASSERT_EQ(sync({quoted}), 0);
  EXPECT_EQ(box("O'Brien.dbx").size(), 1u);
  EXPECT_EQ(box("OBrien.dbx").size(), 2u);
}

TEST_F(OeSync, WritesAttachmentRecordsBeforeTheMessageAndListsTheirNames) {
  withFilter(true);
  if (HasFatalFailure()) return;
  std::vector<Attachment> ten;
  for (int i = 0; i < 8; i++) ten.push_back({"text/plain", "n" + std::to_string(i) + ".txt", "words " + std::to_string(i)});
  ten.push_back({"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "d.docx",
                 fixtures::docx(kMeeting + " docx words", "T", "A")});
  ten.push_back({"image/jpeg", "p.jpg", "\xFF\xD8\xFF\xE0jpeg"});
  std::vector<int32_t> offsets;
  std::string inbox = store(kInbox + ".dbx", {{7, mime(kMeeting, kHello, ten), kJan2004, "", true}}, &offsets);
  ASSERT_EQ(sync({inbox}), 0) << log();
  const std::string key = inboxPath() + "\\" + std::to_string(offsets[0]) + "|7";
  auto m = box(inboxBox(), {"M_ATTACH_NAME_LIST"});
  ASSERT_EQ(m.count(key), 1u);
  EXPECT_EQ(m[key]["M_ATTACH_NAME_LIST"], "n0.txt|n1.txt|n2.txt|n3.txt|n4.txt|n5.txt|n6.txt|n7.txt|d.docx|p.jpg|");
  auto a = attachments(key, {"TYPE", "M_TYPE", "BODY", "TIME"});
  ASSERT_EQ(a.size(), 10u);
  EXPECT_EQ(a[key + "\\n3.txt"]["BODY"], "words 3");
  EXPECT_NE(a[key + "\\d.docx"]["BODY"].find(cp949(kMeeting + " docx words")), std::string::npos);
  EXPECT_EQ(a[key + "\\p.jpg"]["M_TYPE"], "E");
  EXPECT_EQ(a[key + "\\p.jpg"]["TIME"], "20040112190000");
  std::string l = log();
  // The message's own line (one tab) after the last attachment's.
  EXPECT_LT(l.find("\t9: p.jpg"), l.find(" \tInsert record"));
}

TEST_F(OeSync, CutsTheBodyAtACharacterBoundary) {
  // 300 KB of text: ASCII, then Korean placed so that 102,400 bytes would
  // end inside a character.
  std::string ascii(300 * 1024, 'a');
  std::string korean = std::string(1, 'a');
  while (korean.size() < 300 * 1024) korean += "\xEA\xB0\x80";  // 가
  struct {
    const char* name;
    std::string body;
    size_t kept;
  } cases[] = {{"single bytes", ascii, 102400}, {"a character across the limit", korean, 102399}};
  int32_t id = 1;
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::string inbox = store(kInbox + ".dbx", {{id, mime("big", k.body), kJan2004, "", true}});
    clearLog();
    ASSERT_EQ(sync({inbox}), 0);
    auto r = box(inboxBox(), {"BODY", "M_ID"});
    std::string body;
    for (auto& e : r)
      if (e.second["M_ID"] == std::to_string(id)) body = e.second["BODY"];
    EXPECT_EQ(body.size(), k.kept);
    EXPECT_EQ(body, cp949(k.body).substr(0, k.kept));
    EXPECT_NE(log().find("\tGet body: len = " + std::to_string(k.kept)), std::string::npos);
    id++;
  }
}

TEST_F(OeSync, KeepsOneRecordPerIdOfAnUnsortedStoreAndSignedIds) {
  // Ids in no order, 8 named twice (its first offset counts), an id past
  // 0x7FFFFFFF stored as a negative number.
  std::vector<int32_t> offsets;
  std::string inbox =
      store(kInbox + ".dbx", {msg(8), msg(2), msg(-5), msg(11), msg(8), msg(2000000000)}, &offsets);
  std::map<std::string, std::map<std::string, std::string>> first;
  for (int pass = 0; pass < 3; pass++) {
    SCOPED_TRACE(pass);
    clearLog();
    ASSERT_EQ(sync({inbox}), 0) << log();
    auto r = box(inboxBox());
    if (pass == 0) {
      first = r;
      EXPECT_EQ(r.size(), 5u);
      std::set<std::string> ids;
      for (auto& e : r) ids.insert(e.second["M_ID"]);
      EXPECT_EQ(ids, (std::set<std::string>{"-5", "2", "8", "11", "2000000000"}));
    } else {
      EXPECT_EQ(r, first);
      EXPECT_EQ(log().find(" add: "), std::string::npos) << log();
      EXPECT_EQ(log().find(" del: "), std::string::npos) << log();
    }
  }
  // The doubled id keeps the offset met first: the reader's entry 0 is the
  // last in tree order, so the later of the two in the file.
  EXPECT_EQ(first.count(inboxPath() + "\\" + std::to_string(offsets[4]) + "|8"), 1u);
}

TEST_F(OeSync, WritesTimesPast2038AndRefusesYearsPast9999) {
  std::string inbox = store(kInbox + ".dbx", {msg(1, "s", 4102444800LL),   // 2100-01-01 00:00 UTC
                                              msg(2, "s", 910692730085LL)});  // 30828
  ASSERT_EQ(sync({inbox}), 0);
  auto r = box(inboxBox(), {"M_ID", "TIME"});
  ASSERT_EQ(r.size(), 1u) << log();
  EXPECT_EQ(r.begin()->second["TIME"], "21000101090000");
  EXPECT_NE(log().find("\tError: received time Error (308280914"), std::string::npos) << log();
}

TEST_F(OeSync, LeavesNoAttachmentOfAMessageThatWasNotWritten) {
  withFilter(true);
  if (HasFatalFailure()) return;
  std::string inbox =
      store(kInbox + ".dbx", {{4, mime("a", "b", {{"text/plain", "x.txt", "x"}, {"text/plain", "y.txt", "y"}}),
                               kJan2004, "", true}});
  // Inserts of the message records fail; the attachments' go through.
  static TsEngineCalls real;
  real = tsEngine();
  TsEngineCalls calls = real;
  calls.insert = [](T_VRXC_TABLE* t, char** values, int* lengths, int language, int charset) {
    std::string key(values[0], static_cast<size_t>(lengths[0]));
    size_t bar = key.find('|');
    if (bar != std::string::npos && key.find('\\', bar) == std::string::npos) return -1;
    return real.insert(t, values, lengths, language, charset);
  };
  set_.CloseAll();
  tsSetEngineCalls(&calls);
  ASSERT_EQ(sync({inbox}), 0);
  tsSetEngineCalls(nullptr);
  set_.CloseAll();
  EXPECT_NE(log().find("\tError: TS_Manager Insert failure"), std::string::npos) << log();
  EXPECT_EQ(box(inboxBox()).size(), 0u);
  EXPECT_EQ(where("TYPE = '1' AND M_TYPE = 'E'", {}).size(), 0u) << log();
  // The pass told to end after the first attachment: the same.
  FileIndexerHooks h = fileIndexerHooks();
  static int calls_;
  calls_ = 0;
  h.mailCheckpoint = [] { return ++calls_ > 2 ? 1 : 0; };
  setFileIndexerHooks(h);
  EXPECT_EQ(sync({inbox}), -1);
  EXPECT_EQ(calls_, 3);
  EXPECT_EQ(where("M_TYPE = 'E'", {}).size(), 0u);
  h.mailCheckpoint = [] { return 0; };
  setFileIndexerHooks(h);
  // And written whole next time.
  ASSERT_EQ(sync({inbox}), 0);
  EXPECT_EQ(box(inboxBox()).size(), 1u);
  EXPECT_EQ(where("TYPE = '1' AND M_TYPE = 'E'", {}).size(), 2u);
}

}  // namespace
