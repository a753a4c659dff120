// The e-mail file indexer on a real local link: an .eml file with three
// attachments gives four MAIL records with the message's fields, an
// unchanged file is passed, a second bulk pass keeps every attachment (the
// one whose name holds a "\" included, which a sweep by its own KEY took
// for the attachment of a missing message), and the message and its
// attachments go with the file. Attachments are read from memory: a link
// planted in the temporary folder under the attachments' names is never
// followed, and two threads with same-named attachments each store their
// own text.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/ix-eml.h"
#include "indexer/iz-folders.h"
#include "tests/doc-fixtures/doc-fixtures.h"
#include "tests/indexer-tables/ix-tables-fixture.h"
#include "tests/sys/sy-iconv_fixture.h"

namespace {

const int kMailVolume = HWZI_VOLUME_MAIL, kMail = HWZI_TABLE_MAIL;

std::string base64(const std::string& in) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kAlphabet[v & 63] : '=';
    if (out.size() % 77 == 76) out += "\n";
  }
  return out;
}

std::string attachmentPart(const std::string& type, const std::string& name, const std::string& bytes) {
  return "--B\nContent-Type: " + type + "\nContent-Transfer-Encoding: base64\nContent-Disposition: attachment; "
         "filename=" + name + "\n\n" + base64(bytes) + "\n";
}

class EmlRecords : public IndexTables {
 protected:
  void SetUp() override {
    setenv("TZ", "Asia/Seoul", 1);
    tzset();
    IndexTables::SetUp();
    if (HasFatalFailure()) return;
    FileIndexerHooks h = fileIndexerHooks();
    h.fileType = [](const std::string& e) {
      if (e == "DOC" || e == "TXT") return std::string("0");
      if (e == "JPG") return std::string("1");
      return std::string("4");
    };
    h.indexEmlFile = [](TS_TableSet& tables, const std::string& path) { return indexEmlFile(tables, path.c_str()); };
    setFileIndexerHooks(h);
  }
  std::vector<std::map<std::string, std::string>> mail(const std::string& key, const std::vector<std::string>& fields) {
    return recordsIn(kMailVolume, kMail, key, fields);
  }
  void ageMail() { ageRecords(kMailVolume, kMail); }
  std::string message() {
    std::string doc = fixtures::doc("Latin", kKorean + " attachment words", "T", "A");
    return "From: \"Kim\" <kim@example.com>\nTo: lee@example.com\nCc: park@example.com\nSubject: "
           "=?UTF-8?B?" + base64(kKorean) + "?=\nDate: Mon, 12 Jan 2004 10:00:00 +0000\nMIME-Version: 1.0\nContent-Type: "
           "multipart/mixed; boundary=\"B\"\n\n--B\nContent-Type: text/plain; charset=UTF-8\n\n" +
           kKorean + " body\n" + attachmentPart("application/msword", "a.doc", doc) +
           attachmentPart("image/jpeg", "b.jpg", "\xFF\xD8\xFF\xE0jpeg") +
           attachmentPart("application/zip", "dir\\x.zip", fixtures::zip_archive({{"m1", "1"}, {"m2", "2"}})) + "--B--\n";
  }
};

TEST_F(EmlRecords, MessageAndAttachmentsAcrossPasses) {
  withFilter(true);
  if (HasFatalFailure()) return;
  // A Korean file name: the title shows it in the code page as the subject
  // is, not its UTF-8 bytes.
  std::string m = file(kKorean + " m.eml", message());
  std::string keys[] = {m, m + "\\a.doc", m + "\\b.jpg", m + "\\dir\\x.zip"};
  const std::string title = cp949(kKorean) + " (" + cp949(kKorean) + " m.eml)";

  ASSERT_EQ(indexFileBulk(), 0);
  auto r = mail(m, {"TITLE", "BODY", "TIME", "TYPE", "SENDER", "RECEIVER", "M_CC", "M_ATTACH_NAME_LIST", "M_TYPE",
                    "M_MOD_TIME", "DRIVE", "MD5", "SIZE"});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["TITLE"], title);
  EXPECT_EQ(r[0]["BODY"], cp949(kKorean) + " body");
  EXPECT_EQ(r[0]["TIME"], "20040112190000");  // 10:00 UTC in Seoul
  EXPECT_EQ(r[0]["TYPE"], "0");
  EXPECT_EQ(r[0]["SENDER"], "Kim###kim@example.com");
  EXPECT_EQ(r[0]["RECEIVER"], "###lee@example.com");
  EXPECT_EQ(r[0]["M_CC"], "###park@example.com");
  EXPECT_EQ(r[0]["M_ATTACH_NAME_LIST"], "a.doc|b.jpg|dir\\x.zip|");
  EXPECT_EQ(r[0]["M_TYPE"], "L");
  EXPECT_EQ(r[0]["M_MOD_TIME"], timeText(1700000000));
  EXPECT_EQ(r[0]["MD5"].size(), 32u);
  EXPECT_EQ(r[0]["SIZE"], std::to_string(message().size()));

  std::vector<std::string> fields = {"TITLE", "BODY", "TYPE", "A_FILE_TYPE", "A_EXT", "A_MAIL_KEY", "A_MAIL_TITLE",
                                     "TIME", "A_ZIP_NAME_LIST", "A_TITLE", "M_TYPE", "SIZE"};
  auto a = mail(keys[1], fields);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_NE(a[0]["BODY"].find(cp949(kKorean) + " attachment words"), std::string::npos);
  EXPECT_EQ(a[0]["TYPE"], "1");
  EXPECT_EQ(a[0]["A_FILE_TYPE"], "0");
  EXPECT_EQ(a[0]["A_TITLE"], "T");
  EXPECT_EQ(a[0]["A_MAIL_KEY"], m);
  EXPECT_EQ(a[0]["A_MAIL_TITLE"], title);
  EXPECT_EQ(a[0]["TIME"], "20040112190000");
  EXPECT_EQ(a[0]["M_TYPE"], "L");
  auto b = mail(keys[2], fields);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0]["A_FILE_TYPE"], "1");
  EXPECT_EQ(b[0]["BODY"], "");  // a picture is not read
  EXPECT_EQ(b[0]["SIZE"], "8");
  auto z = mail(keys[3], fields);
  ASSERT_EQ(z.size(), 1u);
  EXPECT_EQ(z[0]["TITLE"], "x.zip");
  EXPECT_EQ(z[0]["A_EXT"], "ZIP");
  EXPECT_EQ(z[0]["A_ZIP_NAME_LIST"], "m1|m2|");

  // Unchanged: passed. A second bulk pass keeps all four records.
  EXPECT_EQ(indexEmlFile(rt_, m.c_str()), 0);
  EXPECT_NE(log().find("\tPass"), std::string::npos);
  ageMail();
  ASSERT_EQ(indexFileBulk(), 0);
  for (const std::string& k : keys) EXPECT_EQ(mail(k, {"KEY"}).size(), 1u) << k;
  // The file gone: the message and its attachments go.
  ageMail();
  unlink(m.c_str());
  ASSERT_EQ(indexFileBulk(), 0);
  for (const std::string& k : keys) EXPECT_EQ(mail(k, {"KEY"}).size(), 0u) << k;
}

TEST_F(EmlRecords, ChangedFileIsWrittenAgainByKey) {
  withFilter(false);
  if (HasFatalFailure()) return;
  std::string m = file("c.eml", "From: a@b.c\nTo: d@e.f\nSubject: one\n\nfirst\n");
  ASSERT_EQ(indexEmlFile(rt_, m.c_str()), 0);
  file("c.eml", "From: a@b.c\nTo: d@e.f\nSubject: two\n\nsecond\n", 1700000100);
  ASSERT_EQ(indexEmlFile(rt_, m.c_str()), 0);
  auto r = mail(m, {"TITLE", "BODY", "TIME"});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["TITLE"], "two (c.eml)");
  EXPECT_EQ(r[0]["BODY"], "second");
  EXPECT_EQ(r[0]["TIME"].size(), 14u);  // no date: the time of the write
  // A body above the text limit is cut; a file the parser refuses writes
  // nothing.
  FileIndexerHooks h = fileIndexerHooks();
  h.textSizeLimitKb = [] { return 1; };
  setFileIndexerHooks(h);
  std::string big = file("big.eml", "From: a@b.c\nTo: d@e.f\n\n" + std::string(3000, 'w') + "\n");
  ASSERT_EQ(indexEmlFile(rt_, big.c_str()), 0);
  EXPECT_EQ(mail(big, {"BODY"})[0]["BODY"].size(), 1024u);
  std::string empty = file("empty.eml", "\n\n\n");
  EXPECT_EQ(indexEmlFile(rt_, empty.c_str()), 1);
  EXPECT_EQ(mail(empty, {"KEY"}).size(), 0u);
  EXPECT_NE(log().find("\tError: eDbxReader ReadEmail() Error\n\tParsing Error"), std::string::npos);
}

TEST_F(EmlRecords, AttachmentsAreReadFromMemory) {
  withFilter(false);
  if (HasFatalFailure()) return;
  char err[HWZI_ERRBUF_SIZE] = "";
  std::string temp;
  ASSERT_EQ(getTempDir(err, temp), 0) << err;
  std::string victim = dir_ + "/victim";
  write(victim, "keep");
  std::string m = file("t.eml", "From: a@b.c\nTo: d@e.f\nContent-Type: multipart/mixed; boundary=B\n\n--B\n"
                                "Content-Type: text/plain\n\nbody\n" +
                                    attachmentPart("text/plain", "note.txt", "note words") +
                                    attachmentPart("text/plain", "../note.txt", "other words") + "--B--\n");
  for (const std::string& folder : {temp, std::string(getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "/tmp")}) {
    for (const char* name : {"note.txt", "../note.txt"}) {
      std::string link = folder + "/" + name;
      unlink(link.c_str());
      symlink(victim.c_str(), link.c_str());
    }
  }
  ASSERT_EQ(indexEmlFile(rt_, m.c_str()), 0);
  EXPECT_EQ(readAll(victim), "keep");
  EXPECT_EQ(mail(m + "\\note.txt", {"BODY"})[0]["BODY"], "note words");
  EXPECT_EQ(mail(m + "\\../note.txt", {"BODY"})[0]["BODY"], "other words");
  for (const char* name : {"note.txt", "../note.txt"}) unlink((temp + "/" + name).c_str());

  // Two threads with same-named attachments each store their own text.
  std::vector<std::thread> threads;
  std::vector<int> results(2, -2);
  for (int t = 0; t < 2; t++) {
    threads.emplace_back([&, t] {
      TS_TableSet tables;
      std::string key = root_ + "/m" + std::to_string(t) + ".eml";
      std::string text = "text of thread " + std::to_string(t);
      for (int i = 0; i < 20 && results[t] != 1; i++)
        results[t] = indexMailAttachment(tables, nullptr, key.c_str(), "same.txt", text.data(),
                                         static_cast<int>(text.size()), "20040101000000", "20040101000000", "s", "r",
                                         "title", 0, "L");
      tables.CloseAll();
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 2; t++) {
    EXPECT_EQ(results[t], 0);
    auto r = mail(root_ + "/m" + std::to_string(t) + ".eml\\same.txt", {"BODY", "TITLE"});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["BODY"], "text of thread " + std::to_string(t));
    EXPECT_EQ(r[0]["TITLE"], "same.txt");
  }
}

TEST(EmlRecordParts, AttachmentExtensionInt) {
  EXPECT_EQ(attachmentExtensionInt(""), 0);
  EXPECT_EQ(attachmentExtensionInt("ZIP"), 0x50495A);
  EXPECT_LT(attachmentExtensionInt(std::string("ABC\x80", 4)), 0);  // kept negative
}

}  // namespace
