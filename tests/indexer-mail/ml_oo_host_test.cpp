// Outlook mail through the engine as its host runs it, read by the real
// pstread, beside an Outlook Express store folder: an installation whose
// registry names both sources, a PST (OO_PST_FILES) with
// an Inbox holding a Korean message with a generated DOCX and a JPEG,
// Inbox\Work, Sent Items without a class and a calendar; HWZI_Initialize,
// the full scan started and resumed. The mail pass gives records whose KEY
// is the store's display name, the folder path and the 48-character entry
// id, whose M_ID and M_BOX_ID are such ids and whose TIME is Seoul time;
// the DOCX's text is indexed; the settings page lists the store's tree;
// the message opens as a private .eml that parses back, and through the
// socket client an attachment of each source opens and one is saved with
// its bytes. Neither source logs that it is missing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "indexer-client/hwzs-frame.h"
#include "indexer-client/hwzs.h"
#include "indexer/hs-server.h"
#include "indexer/hwzi.h"
#include "indexer/mail/ml-dbx-root.h"
#include "indexer/mail/ml-mime.h"
#include "indexer/mail/ml-outlook.h"
#include "indexer/mail/ml-pstchild.h"
#include "indexer/ts-manager.h"
#include "tests/doc-fixtures/doc-fixtures.h"
#include "tests/indexer-mail/dbx-writer.h"
#include "tests/indexer-mail/mail-host-fixture.h"
#include "tests/indexer-mail/oe-fixture.h"
#include "tests/indexer-mail/pst-writer.h"

namespace {

using fixtures::cp949;

// 개인 폴더 / 작업 보고
const std::string kStore = "\xEA\xB0\x9C\xEC\x9D\xB8 \xED\x8F\xB4\xEB\x8D\x94";
const std::string kReport = "\xEC\x9E\x91\xEC\x97\x85 \xEB\xB3\xB4\xEA\xB3\xA0";

class OoHost : public mailhost::MailHost {
 public:
  void SetUp() override {
    mailhost::MailHost::SetUp();
    if (HasFatalFailure()) return;
    setenv("TQV_PST_PRIORITY", "normal", 1);
    setPstProgramForTests(PSTREAD_PROGRAM);
    clearOutlookStoreCache();
  }
  void TearDown() override {
    hwzs::setDaemonPort(0);
    mailhost::MailHost::TearDown();
    setPstProgramForTests("");
    clearOutlookStoreCache();
    unsetenv("TQV_PST_PRIORITY");
  }
};

TEST_F(OoHost, APstBesideAStoreFolderIsIndexedListedOpenedAndSaved) {
  PstStore s;
  s.displayName = kStore;
  s.recordKey = std::string("\x0A\x1B\x2C\x3D\x4E\x5F\x60\x71\x82\x93\xA4\xB5\xC6\xD7\xE8\xF9", 16);
  const std::string docx = fixtures::docx(kReport + " docx", "T", "A");
  const std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
  PstFolder inbox;
  inbox.name = "Inbox";
  inbox.role = PstRole::kInbox;
  PstMessage m;
  m.subject = kReport;
  m.senderName = "Kim";
  m.senderAddress = "kim@example.com";
  m.recipients = {{"Lee", "lee@example.com", 1}};
  m.delivered = 1073901600;
  m.body = "inbox body";
  m.attachments = {{"report.docx", docx, 1, true, ""}, {"photo.jpg", jpeg, 1, true, ""}};
  inbox.messages.push_back(m);
  PstMessage second = m;
  second.subject = kReport + " 2";
  second.attachments.clear();
  inbox.messages.push_back(second);
  PstFolder work;
  work.name = "Work";
  work.messages.push_back(second);
  inbox.children.push_back(work);
  PstFolder sent;
  sent.name = "Sent Items";
  sent.containerClass.reset();
  sent.role = PstRole::kSentItems;
  sent.messages.push_back(second);
  PstFolder calendar;
  calendar.name = "Calendar";
  calendar.containerClass = std::string("IPF.Appointment");
  calendar.messages.push_back(second);
  s.folders = {inbox, sent, calendar};
  PstWritten w;
  std::string err;
  const std::string path = root_ + "/mail.pst";
  ASSERT_EQ(writePst(path, s, &err, &w), 0) << err;

  // The Outlook Express store folder: one store with a message and its
  // attachment.
  const std::string oe = root_ + "/oe";
  ixtest::makeDirs(oe);
  std::vector<int32_t> offsets;
  const std::string oeMessage = oetest::mime("express", "oe body", {{"text/plain", "note.txt", "oe attachment"}});
  ixtest::writeWhole(oe + "/Inbox.dbx", dbxw::messageStore({{1, oeMessage, 1073901600, "", true}}, &offsets));
  ixtest::writeWhole(oe + "/Folders.dbx", dbxw::folderStore({{2, 0, "Inbox", "Inbox.dbx"}}));

  setNumber("I2", 1);
  setText("I9", "DOCX");
  setText("I10", "JPG");
  setText("I14", ":ALL");
  setText("I15", ":ALL");
  setText(OO_PST_FILES_VALUE, path);
  setText(OE_STORE_ROOT_VALUE, oe);
  startHost();
  if (HasFatalFailure()) return;
  auto passEnded = [&] {
    std::string text = log();
    size_t purge = text.find("Deleting former oo email and attachments...");
    return purge != std::string::npos && text.find("indexOOBulk() end", purge) != std::string::npos;
  };
  for (int i = 0; i < 12 && !passEnded(); ++i) ixtest::eventually(passEnded);
  ASSERT_TRUE(passEnded()) << log();
  EXPECT_EQ(log().find("cannot initialize oo"), std::string::npos);
  EXPECT_EQ(log().find("cannot read oe dbx directory"), std::string::npos);

  TS_Manager* mail = set_.GetTable(HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL);
  ASSERT_NE(mail, nullptr);
  std::vector<int> ids;
  int filled = 0, total = 0;
  ASSERT_EQ(mail->SelectAll(ids, &filled, &total, 0, 0, "M_TYPE = 'O' AND TYPE = '0'", ""), 0);
  ASSERT_EQ(mail->BindField("KEY M_ID M_BOX_ID TIME TITLE"), 0);
  std::map<std::string, std::vector<std::string>> byKey;
  for (int id : ids) {
    char* v[5] = {};
    int n[5] = {};
    ASSERT_EQ(mail->GetByID(id, v, n), 0);
    byKey[std::string(v[0], n[0])] = {std::string(v[1], n[1]), std::string(v[2], n[2]), std::string(v[3], n[3]),
                                      std::string(v[4], n[4])};
  }
  const std::string messageId = pstEntryIdHex(s, w.messageNids["Inbox"][0]);
  const std::string key = cp949(kStore) + "\\Inbox\\" + messageId;
  EXPECT_EQ(byKey.size(), 4u) << log();
  ASSERT_EQ(byKey.count(key), 1u) << log();
  EXPECT_EQ(byKey[key][0], messageId);
  EXPECT_EQ(byKey[key][0].size(), 48u);
  EXPECT_EQ(byKey[key][1], pstEntryIdHex(s, w.folderNids["Inbox"]));
  EXPECT_EQ(byKey[key][2], "20040112190000");
  EXPECT_EQ(byKey[key][3], cp949(kReport));
  EXPECT_EQ(byKey.count(cp949(kStore) + "\\Inbox\\Work\\" + pstEntryIdHex(s, w.messageNids["Inbox\\Work"][0])), 1u);
  EXPECT_EQ(byKey.count(cp949(kStore) + "\\Sent Items\\" + pstEntryIdHex(s, w.messageNids["Sent Items"][0])), 1u);
  // The DOCX's own text is in its attachment record.
  std::vector<std::string> values;
  ASSERT_EQ(mail->BindField("BODY M_TYPE"), 0);
  char* v[2] = {};
  int n[2] = {};
  ASSERT_EQ(mail->GetByKey((key + "\\report.docx").c_str(), v, n), 0) << mail->GetErrorText();
  EXPECT_NE(std::string(v[0], n[0]).find(cp949(kReport + " docx")), std::string::npos);
  EXPECT_EQ(std::string(v[1], n[1]), "O");

  // The settings page's tree: the store, then its folders in walk order.
  char e[HWZI_ERRBUF_SIZE] = "";
  int count = 0;
  int *folderIds = nullptr, *parents = nullptr;
  char** names = nullptr;
  ASSERT_EQ(HWZI_GetOfficeOutlookMailFolder(e, handle_, &count, &folderIds, &parents, &names), 0) << e;
  std::string tree;
  for (int i = 0; i < count; i++) tree += std::string(names[i]) + "<" + std::to_string(parents[i]) + " ";
  EXPECT_EQ(tree, cp949(kStore) + "<0 Inbox<1 Work<2 Sent Items<1 ");
  ASSERT_EQ(HWZI_GetOutlookExpressMailFolder(e, handle_, &count, &folderIds, &parents, &names), 0) << e;
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(names[0], "Inbox");

  // The message opened: a private .eml of its fields and attachments.
  ASSERT_EQ(HWZI_OpenItemByKey(e, handle_, HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL, key.c_str()), 0) << e;
  std::string message = opened(0);
  struct stat st;
  ASSERT_EQ(lstat(message.c_str(), &st), 0) << message;
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(message.find("/mopen/"), std::string::npos) << message;
  EXPECT_EQ(message.substr(message.size() - 4), ".eml");
  std::string eml = mailhost::readFile(message);
  MimeMessage parsed;
  std::string perr;
  ASSERT_EQ(parseMimeMessage(eml.data(), eml.size(), parsed, perr), 0) << perr;
  ASSERT_NE(mimeHeader(parsed, "Subject"), nullptr);
  EXPECT_EQ(decodeHeaderWords(*mimeHeader(parsed, "Subject")), cp949(kReport));
  ASSERT_EQ(parsed.root.children.size(), 3u);
  EXPECT_EQ(parsed.root.children[1].decoded, docx);

  // Through the socket client, as the web server calls: the JPEG opened,
  // the DOCX saved to the caller's new file; a planted link is not
  // followed.
  hwzs::setDaemonPort(hsServerStats().port);
  HwzsHandle* h = nullptr;
  char se[HWZ_ERRBUF_SIZE] = "";
  ASSERT_EQ(HWZS_CreateHandle(se, &h), 0) << se;
  ASSERT_EQ(HWZS_OpenItemByKey(se, h, HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL, (key + "\\photo.jpg").c_str()), 0) << se;
  std::string photo = opened(1);
  EXPECT_NE(photo.find("/mopen/photo-"), std::string::npos) << photo;
  EXPECT_EQ(mailhost::readFile(photo), jpeg);
  ASSERT_EQ(lstat(photo.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string oeKey = "Inbox\\" + std::to_string(offsets[0]) + "|1";
  ASSERT_EQ(HWZS_OpenItemByKey(se, h, HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL, (oeKey + "\\note.txt").c_str()), 0)
      << se << log();
  std::string note = opened(2);
  EXPECT_NE(note.find("/mopen/note-"), std::string::npos) << note;
  EXPECT_EQ(mailhost::readFile(note), "oe attachment");
  ASSERT_EQ(lstat(note.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string saved = root_ + "/report-copy.docx";
  ASSERT_EQ(HWZS_SaveItemAsFileByKey(se, h, HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL, (key + "\\report.docx").c_str(),
                                     saved.c_str()),
            0)
      << se;
  EXPECT_EQ(mailhost::readFile(saved), docx);
  const std::string victim = root_ + "/victim", planted = root_ + "/planted.docx";
  ixtest::writeWhole(victim, "keep");
  ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
  EXPECT_NE(HWZS_SaveItemAsFileByKey(se, h, HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL, (key + "\\report.docx").c_str(),
                                     planted.c_str()),
            0);
  EXPECT_EQ(mailhost::readFile(victim), "keep");
  HWZS_DestroyHandle(se, h);
}

}  // namespace
