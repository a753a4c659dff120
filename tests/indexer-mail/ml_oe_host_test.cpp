// Outlook Express mail through the engine as its host runs it: an
// installation whose registry names a store folder (OE_STORE_ROOT) with
// 받은 편지함, 보낸 편지함, Mail\Work, a search folder, Offline.dbx and
// Pop3uidl.dbx, messages with KS C 5601 subjects and a generated DOCX and a
// JPEG attached; HWZI_Initialize, the full scan started and resumed. The
// mail pass gives records whose M_BOX_ID is the store's code page 949 name
// and whose TIME is Seoul time, leaves the search folder and the two
// service stores out, lists the folders for the settings page, and opens
// and saves a message and an attachment as private files with their bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/mail/ml-dbx-root.h"
#include "indexer/ts-manager.h"
#include "tests/doc-fixtures/doc-fixtures.h"
#include "tests/indexer-mail/dbx-writer.h"
#include "tests/indexer-mail/oe-fixture.h"
#include "tests/indexer-mail/mail-host-fixture.h"

namespace {

using fixtures::cp949;
using oetest::Attachment;

// 받은 편지함 / 보낸 편지함 / 작업 보고 (a subject)
const std::string kInbox = "\xEB\xB0\x9B\xEC\x9D\x80 \xED\x8E\xB8\xEC\xA7\x80\xED\x95\xA8";
const std::string kSent = "\xEB\xB3\xB4\xEB\x82\xB8 \xED\x8E\xB8\xEC\xA7\x80\xED\x95\xA8";
const std::string kReport = "\xEC\x9E\x91\xEC\x97\x85 \xEB\xB3\xB4\xEA\xB3\xA0";

class OeHost : public mailhost::MailHost {};

TEST_F(OeHost, AStoreFolderOfTheSettingsIsIndexedListedAndItsMailOpened) {
  const std::string oe = root_ + "/oe";
  ixtest::makeDirs(oe);
  std::vector<Attachment> attached = {
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "report.docx",
       fixtures::docx(kReport + " docx", "T", "A")},
      {"image/jpeg", "photo.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11)}};
  std::vector<dbxw::Message> inbox = {{1, oetest::mime(kReport, "inbox body", attached), 1073901600, "", true},
                                      {2, oetest::mime(kReport + " 2", "second"), 1073901600, "", true}};
  std::vector<int32_t> offsets;
  ixtest::writeWhole(oe + "/" + kInbox + ".dbx", dbxw::messageStore(inbox, &offsets));
  ixtest::writeWhole(oe + "/" + kSent + ".dbx", dbxw::messageStore({{7, oetest::mime("sent", "s"), 1073901600, "", true}}));
  ixtest::writeWhole(oe + "/Work.dbx", dbxw::messageStore({{3, oetest::mime("work", "w"), 1073901600, "", true}}));
  for (const char* name : {"Search Folder 1.dbx", "Offline.dbx", "Pop3uidl.dbx"})
    ixtest::writeWhole(oe + "/" + name, dbxw::messageStore({{9, oetest::mime("no", "no"), 1073901600, "", true}}));
  ixtest::writeWhole(oe + "/Folders.dbx",
                     dbxw::folderStore({{1, 0, "Mail", ""}, {2, 0, cp949(kInbox), cp949(kInbox) + ".dbx"},
                                        {3, 0, cp949(kSent), cp949(kSent) + ".dbx"}, {4, 1, "Work", "Work.dbx"},
                                        {5, 1, "Found", "Search Folder 1.dbx"}, {6, 0, "Offline", "Offline.dbx"},
                                        {7, 0, "Pop", "Pop3uidl.dbx"}}));
  setNumber("I2", 1);
  setText("I15", ":ALL");
  setText(OE_STORE_ROOT_VALUE, oe);
  startHost();
  if (HasFatalFailure()) return;
  char err[HWZI_ERRBUF_SIZE] = "";
  // A pass that ran whole: its purge and its end (the start of the full
  // scan may end a first pass at once, without them).
  auto passEnded = [&] {
    std::string text = log();
    size_t purge = text.find("Deleting former oe email and attachments...");
    return purge != std::string::npos && text.find("indexOEBulk() end", purge) != std::string::npos;
  };
  for (int i = 0; i < 12 && !passEnded(); ++i) ixtest::eventually(passEnded);
  ASSERT_TRUE(passEnded()) << log();
  std::string l = log();
  EXPECT_EQ(l.find("cannot read oe dbx directory"), std::string::npos);

  TS_Manager* mail = set_.GetTable(HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL);
  ASSERT_NE(mail, nullptr);
  std::vector<int> ids;
  int filled = 0, total = 0;
  ASSERT_EQ(mail->SelectAll(ids, &filled, &total, 0, 0, "M_TYPE = 'E' AND TYPE = '0'", ""), 0);
  ASSERT_EQ(mail->BindField("KEY M_BOX_ID TIME TITLE"), 0);
  std::map<std::string, std::vector<std::string>> byKey;
  for (int id : ids) {
    char* v[4] = {};
    int n[4] = {};
    ASSERT_EQ(mail->GetByID(id, v, n), 0);
    byKey[std::string(v[0], n[0])] = {std::string(v[1], n[1]), std::string(v[2], n[2]), std::string(v[3], n[3])};
  }
  const std::string key = cp949(kInbox) + "\\" + std::to_string(offsets[0]) + "|1";
  EXPECT_EQ(byKey.size(), 4u) << l;
  ASSERT_EQ(byKey.count(key), 1u) << l;
  EXPECT_EQ(byKey[key][0], cp949(kInbox) + ".dbx");
  EXPECT_EQ(byKey[key][1], "20040112190000");
  EXPECT_EQ(byKey[key][2], cp949(kReport));
  EXPECT_EQ(byKey.count("Mail\\Work\\" + std::to_string(0)), 0u);
  for (auto& r : byKey) EXPECT_EQ(r.second[0].find("Search"), std::string::npos);

  // The settings page's tree.
  int count = 0;
  int *folderIds = nullptr, *parents = nullptr;
  char** names = nullptr;
  ASSERT_EQ(HWZI_GetOutlookExpressMailFolder(err, handle_, &count, &folderIds, &parents, &names), 0) << err;
  std::string tree;
  for (int i = 0; i < count; i++) tree += std::string(names[i]) + "<" + std::to_string(parents[i]) + " ";
  EXPECT_EQ(tree, "Pop<0 Offline<0 " + cp949(kSent) + "<0 " + cp949(kInbox) + "<0 Mail<0 Work<1 ");

  // A message and its attachment opened: private files with their bytes.
  ASSERT_EQ(HWZI_OpenItemByKey(err, handle_, HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL, key.c_str()), 0) << err;
  ASSERT_EQ(HWZI_OpenItemByKey(err, handle_, HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL, (key + "\\photo.jpg").c_str()), 0)
      << err;
  std::string message = opened(0), photo = opened(1);
  struct stat st;
  ASSERT_EQ(lstat(message.c_str(), &st), 0) << message;
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(mailhost::readFile(message), inbox[0].text);
  EXPECT_EQ(mailhost::readFile(photo), attached[1].bytes);
  EXPECT_NE(photo.find("/mopen/photo-"), std::string::npos) << photo;
  const std::string saved = root_ + "/report-copy.docx";
  ASSERT_EQ(HWZI_SaveItemAsFileByKey(err, handle_, HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL, (key + "\\report.docx").c_str(),
                                     saved.c_str()),
            0)
      << err;
  EXPECT_EQ(mailhost::readFile(saved), attached[0].bytes);
}

}  // namespace
