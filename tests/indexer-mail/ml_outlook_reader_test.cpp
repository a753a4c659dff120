// The Outlook reader through the real pstread on writer-made PSTs: the
// stores of the setting and their names, the folders by their kinds, the
// texts of a message (subject, sender, the to and cc split, times, body,
// attachments by value within their limits), entry ids and their checks,
// the .eml a saved message becomes (parsed back with GMime), and the
// writers by store name.
#include <ctype.h>
#include <sched.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/mail/ml-mime.h"
#include "indexer/mail/ml-oo-eml.h"
#include "indexer/mail/ml-oo-index.h"
#include "tests/indexer-mail/pst-fixture.h"

namespace {

const int64_t kJan2004 = 1073901600;

class OutlookReaderTest : public PstFiles {};

TEST_F(OutlookReaderTest, StoresFoldersAndTheirIds) {
  PstStore s = referencePst();
  s.recordKey = std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF\x10\x32\x54\x76\x98\xBA\xDC\xFE", 16);
  PstWritten w;
  setPstFiles(pst("ref.pst", s, &w));
  OutlookReader r;
  r.BeginStores();
  std::string store, storeId;
  ASSERT_EQ(r.NextStore(&store, &storeId), 0);
  EXPECT_EQ(store, "Reference");
  EXPECT_EQ(storeId, "0123456789ABCDEF1032547698BADCFE");
  ASSERT_EQ(r.BeginFolders(), 0);
  std::map<std::string, std::pair<std::string, std::string>> ids;
  std::vector<std::string> order;
  std::string name, path, id, parent;
  while (r.NextFolder(&name, &path, &id, &parent) == 0) {
    ids[path] = {id, parent};
    order.push_back(path);
  }
  // Depth first, in the store's order; the calendar and what is below it,
  // IPF.Configuration and IPF.ImapX are not listed.
  EXPECT_EQ(order, (std::vector<std::string>{"Inbox", "Inbox\\Work", "Sent Items", "Outbox", "Deleted Items", "Imap",
                                             "Plain"}));
  EXPECT_EQ(ids["Inbox"].first, pstEntryIdHex(s, w.folderNids["Inbox"]));
  EXPECT_EQ(ids["Inbox"].first.size(), 48u);
  EXPECT_EQ(ids["Inbox"].second, pstEntryIdHex(s, w.folderNids[""]));
  EXPECT_EQ(ids["Inbox\\Work"].second, ids["Inbox"].first);
  r.EndFolders();
  EXPECT_EQ(r.NextStore(&store, &storeId), 1);
  r.EndStores();
}

TEST_F(OutlookReaderTest, TheSettingNamesTheStores) {
  char err[HWZI_ERRBUF_SIZE] = "";
  ProfileStoreMap map;
  // No list, an empty list, files that are not there, files none of which
  // is a PST.
  EXPECT_EQ(getOutlookProfileStores(err, map), 1);
  EXPECT_STREQ(err, "default profile doesnot exist");
  setPstFiles(" ; ");
  EXPECT_EQ(OutlookReader::Initialize(err), 1);
  EXPECT_STREQ(err, "default profile doesnot exist");
  setPstFiles(dir_ + "/missing.pst;" + dir_ + "/gone.pst");
  EXPECT_EQ(OutlookReader::Initialize(err), 1);
  EXPECT_STREQ(err, "cannot find outlook mail info (subkeys=0)");
  std::ofstream(dir_ + "/text.pst") << "not a personal folder file";
  setPstFiles(dir_ + "/text.pst");
  EXPECT_EQ(OutlookReader::Initialize(err), 1);
  EXPECT_STREQ(err, "cannot login");
  EXPECT_EQ(OutlookReader::Finalize(err), 0);
  EXPECT_EQ(pstChildCount(), 0);

  // The display name, else the file name without ".pst"; a file named twice
  // (once through a link) is one store; a path that is no file is left out.
  PstStore named = referencePst();
  named.displayName = kKoreanFolder;
  PstStore unnamed = referencePst();
  unnamed.displayName = "";
  std::string a = pst("a.pst", named), b = pst("Archive.PST", unnamed);
  ASSERT_EQ(symlink(a.c_str(), (dir_ + "/link.pst").c_str()), 0);
  mkdir((dir_ + "/folder.pst").c_str(), 0700);
  setPstFiles(dir_ + "/link.pst;" + dir_ + "/folder.pst;" + b + ";" + a + ";" + dir_ + "/text.pst");
  ASSERT_EQ(OutlookReader::Initialize(err), 0) << err;
  ASSERT_EQ(getOutlookProfileStores(err, map), 0);
  EXPECT_EQ(map, (ProfileStoreMap{{a, utf8ToCp949(kKoreanFolder)}, {b, "Archive"}, {dir_ + "/text.pst", "text"}}));
  std::vector<OutlookStoreFile> files;
  ASSERT_EQ(listOutlookStoreFiles(err, files), 0);
  ASSERT_EQ(files.size(), 3u);
  // The setting's order: the first file there is the default store.
  EXPECT_EQ(files[0].path, a);
  EXPECT_TRUE(files[0].isPst);
  EXPECT_FALSE(files[2].isPst);

  // A file rewritten with another name is read again.
  named.displayName = "Renamed";
  named.folders.pop_back();
  pst("a.pst", named);
  ASSERT_EQ(getOutlookProfileStores(err, map), 0);
  EXPECT_EQ(map[a], "Renamed");
}

TEST_F(OutlookReaderTest, MessagesComeOutAsTheIndexerWritesThem) {
  const uint64_t k30828 = 0x7FFFFFFFFFFFFFFFull;  // the last FILETIME
  struct Case {
    const char* what;
    PstMessage m;
    int32_t size;
    int64_t time;
    std::string subject, sender, to, cc;
  };
  auto mail = [](const std::string& subject) {
    PstMessage m;
    m.subject = subject;
    m.delivered = kJan2004;
    m.size = 777;
    return m;
  };
  std::vector<Case> cases;
  {
    PstMessage m = mail(kKoreanSubject);
    m.senderName = "Ann";
    m.senderAddress = "ann@example.com";
    m.displayCc = "'Ann'; Bob";
    m.recipients = {{"'Ann'", "a1", 1}, {"Bob", "b1", 2}, {"Carl", "c1", 1}, {"Dan", "", 3, true, false}};
    cases.push_back({"cc by display names", m, 777, kJan2004, utf8ToCp949(kKoreanSubject), "Ann###ann@example.com",
                     "Carl###c1#@#Dan", "Ann###a1#@#Bob###b1"});
  }
  {
    PstMessage m = mail("\x01\x05RE: hello");
    m.messageClass = std::string("IPM.Note.SMIME");
    m.senderAddress = "a1";
    cases.push_back({"prefix mark, SMIME, address alone", m, 777, kJan2004, "RE: hello", "a1###a1", "", ""});
  }
  {
    PstMessage m = mail("meeting");
    m.messageClass = std::string("IPM.Schedule.Meeting.Request");
    cases.push_back({"not mail", m, 0, 0, "", "", "", ""});
  }
  {
    PstMessage m = mail("report");
    m.messageClass = std::string("REPORT.IPM.Note.NDR");
    m.delivered.reset();
    m.deliveredFiletime = k30828;
    m.senderName = "Postmaster";
    cases.push_back({"last filetime", m, 777, 910692730085LL, "report", "Postmaster", "", ""});
  }
  {
    PstMessage m = mail("draft");
    m.delivered.reset();
    m.submitted = kJan2004 + 1;
    m.created = kJan2004 + 2;
    cases.push_back({"draft: submit time", m, 777, kJan2004 + 1, "draft", "", "", ""});
  }
  {
    PstMessage m = mail("new draft");
    m.delivered.reset();
    m.created = 4102444800;  // 2100
    cases.push_back({"draft: creation time", m, 777, 4102444800, "new draft", "", "", ""});
  }
  {
    PstMessage m = mail("no time");
    m.delivered.reset();
    m.size.reset();
    cases.push_back({"no time", m, 512 + 4, 0, "no time", "", "", ""});
  }
  PstStore s;
  PstFolder f;
  f.name = "Inbox";
  for (Case& c : cases) {
    if (!c.m.body) c.m.body = "body";
    f.messages.push_back(c.m);
  }
  s.folders = {f};
  PstWritten w;
  setPstFiles(pst("m.pst", s, &w));
  OutlookReader r;
  ASSERT_TRUE(openFolder(r, "Inbox"));
  for (size_t i = 0; i < cases.size(); i++) {
    const Case& c = cases[i];
    OutlookMail out;
    ASSERT_EQ(r.ReadMailById(pstEntryIdHex(s, w.messageNids["Inbox"][i]), &out, 10), 0) << c.what;
    EXPECT_EQ(out.time, c.time) << c.what;
    EXPECT_EQ(out.subject, c.subject) << c.what;
    EXPECT_EQ(out.sender, c.sender) << c.what;
    EXPECT_EQ(out.to, c.to) << c.what;
    EXPECT_EQ(out.cc, c.cc) << c.what;
    EXPECT_EQ(out.body, c.time == 0 && c.subject.empty() ? "" : "body") << c.what;
    EXPECT_EQ(out.size, c.size) << c.what;
  }
}

TEST_F(OutlookReaderTest, BodyAndAttachmentsWithinTheirLimits) {
  PstStore s;
  PstFolder f;
  f.name = "Inbox";
  // A Korean body past 1 MiB of UTF-8: cut there, between two characters.
  PstMessage big = pstMail("big", kJan2004, "x");
  while (big.body->size() < (1u << 20) + 1000) *big.body += kKoreanSubject;
  f.messages.push_back(big);
  // Six by value, one by reference, one without a long name: a limit of five
  // gives the first five by value.
  PstMessage many = pstMail("many", kJan2004);
  for (int i = 0; i < 8; i++) {
    PstAttachment a{"f" + std::to_string(i) + ".bin", std::string(100 + i, static_cast<char>('a' + i)), 1, true, ""};
    if (i == 1) a.method = 2;
    if (i == 2) a.hasLongName = false;
    many.attachments.push_back(a);
  }
  f.messages.push_back(many);
  s.folders = {f};
  PstWritten w;
  setPstFiles(pst("b.pst", s, &w));
  OutlookReader r;
  ASSERT_TRUE(openFolder(r, "Inbox"));
  OutlookMail out;
  ASSERT_EQ(r.ReadMailById(pstEntryIdHex(s, w.messageNids["Inbox"][0]), &out, 256), 0);
  size_t kept = 1u << 20;
  while ((static_cast<unsigned char>((*big.body)[kept]) & 0xC0) == 0x80) kept--;
  ASSERT_LT(kept, 1u << 20);
  EXPECT_EQ(out.body, utf8ToCp949(big.body->substr(0, kept)));
  ASSERT_EQ(r.ReadMailById(pstEntryIdHex(s, w.messageNids["Inbox"][1]), &out, 5), 0);
  EXPECT_EQ(out.names, (std::vector<std::string>{"f0.bin", "f3.bin", "f4.bin", "f5.bin", "f6.bin"}));
  ASSERT_EQ(out.data.size(), 5u);
  EXPECT_EQ(out.data[1], std::string(103, 'd'));
  ASSERT_EQ(r.ReadMailById(pstEntryIdHex(s, w.messageNids["Inbox"][1]), &out, 0), 0);
  EXPECT_TRUE(out.names.empty());
}

TEST_F(OutlookReaderTest, AttachmentsOfEverySizeAroundTheReadWindowsComeBackWhole) {
  // pstread reads the file through windows of 64 KiB: attachments of sizes
  // about one, and blocks that cross a window's edge, in plain and permuted
  // files, come back byte for byte, the last message's at the file's end.
  const size_t kSizes[] = {1, 8175, 8176, 8177, 65535, 65536, 65537, 131072 + 4099, 300001};
  for (bool permute : {false, true}) {
    PstStore s;
    s.permute = permute;
    PstFolder f;
    f.name = "Inbox";
    uint32_t seed = 12345;
    std::vector<std::string> expected;
    for (size_t size : kSizes) {
      std::string data(size, '\0');
      for (char& c : data) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 23);
      }
      PstMessage m = pstMail("size " + std::to_string(size), kJan2004, "body");
      m.attachments = {{"a.bin", data, 1, true, ""}};
      f.messages.push_back(m);
      expected.push_back(data);
    }
    s.folders = {f};
    PstWritten w;
    setPstFiles(pst(permute ? "permuted.pst" : "plain.pst", s, &w));
    OutlookReader r;
    ASSERT_TRUE(openFolder(r, "Inbox"));
    for (size_t i = 0; i < expected.size(); i++) {
      OutlookMail out;
      ASSERT_EQ(r.ReadMailById(pstEntryIdHex(s, w.messageNids["Inbox"][i]), &out, 256), 0) << kSizes[i];
      ASSERT_EQ(out.data.size(), 1u) << kSizes[i];
      EXPECT_TRUE(out.data[0] == expected[i]) << "size " << kSizes[i] << (permute ? " permuted" : " plain");
    }
  }
}

TEST_F(OutlookReaderTest, AMessageHoldsAtMost64MiBOfAttachments) {
  // Five of 17 MiB: each cut at 16 MiB, the fifth past 64 MiB keeps its
  // name with no bytes.
  PstStore s;
  PstFolder f;
  f.name = "Inbox";
  PstMessage m = pstMail("large", kJan2004);
  for (int i = 0; i < 5; i++)
    m.attachments.push_back(
        {"part" + std::to_string(i), std::string(17u << 20, static_cast<char>('0' + i)), 1, true, ""});
  f.messages.push_back(m);
  s.folders = {f};
  PstWritten w;
  setPstFiles(pst("l.pst", s, &w));
  s.folders.clear();
  OutlookReader r;
  ASSERT_TRUE(openFolder(r, "Inbox"));
  OutlookMail out;
  ASSERT_EQ(r.ReadMailById(pstEntryIdHex(s, w.messageNids["Inbox"][0]), &out, kOutlookAttachmentsPerMessage), 0);
  ASSERT_EQ(out.names.size(), 5u);
  for (int i = 0; i < 4; i++) EXPECT_EQ(out.data[i], std::string(16u << 20, static_cast<char>('0' + i))) << i;
  EXPECT_EQ(out.names[4], "part4");
  EXPECT_TRUE(out.data[4].empty());
}

TEST_F(OutlookReaderTest, WhatCannotBeWrittenWholeIsRefused) {
  // One byte past the largest named attachment: neither it nor its message
  // (past the largest read) is written in part.
  PstStore s;
  s.displayName = "Big";
  PstFolder f;
  f.name = "Inbox";
  PstMessage m = pstMail("big", kJan2004);
  m.attachments.push_back({"huge.bin", std::string(kPstAttachmentMax + 1, 'h'), 1, true, ""});
  f.messages.push_back(std::move(m));
  s.folders.push_back(std::move(f));
  PstWritten w;
  setPstFiles(pst("h.pst", s, &w));
  s.folders.clear();
  std::string id = pstEntryIdHex(s, w.messageNids["Inbox"][0]);
  char err[HWZI_ERRBUF_SIZE] = "";
  int fd = open("/dev/null", O_WRONLY);
  EXPECT_EQ(writeOutlookAttachmentToFile(err, "Big", id, "huge.bin", fd), 1);
  EXPECT_STREQ(err, "attachment too large");
  EXPECT_EQ(saveOutlookMessageAsEml(err, "Big", id, fd), 1);
  EXPECT_STREQ(err, "message too large to save");
  close(fd);
}

// The processors the test may run on.
int usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

TEST_F(OutlookReaderTest, PlannedReadsGiveWhatSingleReadsGive) {
  // The whole walk, planned folder by folder, against the same walk read
  // one message at a time (the reference store's kinds of folders and
  // messages, and two folders long enough for several children).
  setPstFiles(pst("ref.pst", referencePst()) + ";" + pst("sized.pst", pstOfSize(2, 80)));
  std::string single = walkText(false);
  ASSERT_NE(single.find("Folder 1 79 "), std::string::npos) << single;
  EXPECT_EQ(walkText(true), single);

  // Callers that leave the plan: reads passed over, a read out of its
  // order, another request in between, another attachment limit. Every
  // read gives what it gives alone.
  PstStore s = pstOfSize(1, 80);
  PstWritten w;
  setPstFiles(pst("one.pst", s, &w));
  std::vector<std::string> ids;
  for (uint32_t nid : w.messageNids["Folder 0"]) ids.push_back(pstEntryIdHex(s, nid));
  std::map<std::string, std::string> alone;
  {
    OutlookReader r;
    ASSERT_TRUE(openFolder(r, "Folder 0"));
    for (const std::string& id : ids) {
      OutlookMail m;
      alone[id] = mailText(r.ReadMailById(id, &m, 5), m, r.GetErrorText());
    }
  }
  OutlookReader r;
  ASSERT_TRUE(openFolder(r, "Folder 0"));
  r.PrefetchMails(ids, 5);
  // The children a plan of this length reads with.
  EXPECT_EQ(pstChildCount(), std::min(usableProcessors(), kPstReadChildren));
  auto read = [&](size_t i, int limit = 5) {
    OutlookMail m;
    std::string got = mailText(r.ReadMailById(ids[i], &m, limit), m, r.GetErrorText());
    if (limit == 5) {
      EXPECT_EQ(got, alone[ids[i]]) << i;
    }
    return got;
  };
  for (size_t i = 0; i < 10; i++) read(i);
  for (size_t i = 15; i < 30; i++) read(i);  // 10-14 passed over
  read(70);                                  // out of order: read alone
  for (size_t i = 30; i < 40; i++) read(i);
  r.PrefetchMails(ids, 5);
  for (size_t i = 0; i < 20; i++) read(i);
  std::string data;
  ASSERT_EQ(r.ReadAttachmentByName(ids[21], "a21.txt", &data), 0);
  EXPECT_EQ(data, "data 21");
  for (size_t i = 20; i < 40; i++) read(i);
  r.PrefetchMails(ids, 5);
  // Another limit than the plan's: no attachment, as when read alone.
  EXPECT_EQ(read(0, 0).find("[a0.txt"), std::string::npos);
  for (size_t i = 1; i < 80; i++) read(i);
  EXPECT_LE(pstChildCount(), kPstStartsPerReader);
}

TEST_F(OutlookReaderTest, EntryIdsOfAnotherFormOrStoreOpenNothing) {
  std::string bytes;
  EXPECT_EQ(hexDecode("00AB", &bytes), 0);
  EXPECT_EQ(bytes, std::string("\x00\xAB", 2));
  EXPECT_EQ(hexEncode(bytes), "00AB");
  for (const char* bad : {"00ab", "0", "0G", "00:B"}) EXPECT_EQ(hexDecode(bad, &bytes), 1) << bad;

  PstStore s = referencePst();
  s.recordKey = std::string(16, '\xAB');
  PstWritten w;
  setPstFiles(pst("e.pst", s, &w));
  OutlookReader r;
  ASSERT_TRUE(openFolder(r, "Inbox"));
  std::string good = pstEntryIdHex(s, w.messageNids["Inbox"][0]);
  PstStore other = s;
  other.recordKey = std::string(16, '\x22');
  std::string lower = good;
  lower[8] = static_cast<char>(tolower(lower[8]));
  OutlookMail out;
  ASSERT_EQ(r.ReadMailById(good, &out, 5), 0);
  EXPECT_EQ(out.time, 1700000000);
  for (const std::string& bad : {good.substr(1), good.substr(0, 46), lower, good + "00",
                                 pstEntryIdHex(other, w.messageNids["Inbox"][0]), std::string(48, 'G')}) {
    EXPECT_EQ(r.ReadMailById(bad, &out, 5), 1) << bad;
    EXPECT_EQ(r.GetErrorText(), "doesn't exist") << bad;
  }
  std::string data;
  EXPECT_EQ(r.ReadAttachmentByName(pstEntryIdHex(other, w.messageNids["Inbox"][0]), "a.txt", &data), 1);
  EXPECT_EQ(r.GetErrorText(), "doesn't exist");
}

TEST_F(OutlookReaderTest, SavedMessagesParseBackAndStoresOfOneNameAreTriedInTurn) {
  // Two stores of one name; the message and its attachments are in the
  // second.
  PstStore first = referencePst();
  first.displayName = "Mail";
  PstStore second = first;
  second.recordKey = std::string(16, '\x33');
  PstMessage& m = second.folders[0].messages[1];
  m.subject = kKoreanSubject;
  m.senderName = "\xEA\xB9\x80";  // 김
  m.senderAddress = "kim@example.com";
  m.displayCc = "Lee";
  m.recipients = {{"Park", "park@example.com", 1}, {"Lee", "lee@example.com", 2}};
  m.body = "\xEB\xB3\xB8\xEB\xAC\xB8 body";  // 본문
  m.html = std::string("<p>html</p>");
  std::string docx(5000, '\0');
  for (size_t i = 0; i < docx.size(); i++) docx[i] = static_cast<char>(i * 7);
  m.attachments = {{"report.docx", docx, 1, true, ""}, {kKoreanFolder + ".jpg", "\xFF\xD8\xFF jpeg", 1, true, ""}};
  PstWritten w1, w2;
  std::string a = pst("first.pst", first, &w1), b = pst("second.pst", second, &w2);
  setPstFiles(a + ";" + b);
  std::string id = pstEntryIdHex(second, w2.messageNids["Inbox"][1]);

  OutlookReader r;
  r.BeginStores();
  std::string hex;
  ASSERT_EQ(r.NextStoreNamed("Mail", &hex), 0);
  EXPECT_EQ(hex, hexEncode(first.recordKey));
  ASSERT_EQ(r.NextStoreNamed("Mail", &hex), 0);
  EXPECT_EQ(hex, hexEncode(second.recordKey));
  EXPECT_EQ(r.NextStoreNamed("Mail", &hex), 1);
  r.EndStores();

  char err[HWZI_ERRBUF_SIZE] = "";
  std::string path = dir_ + "/saved.eml";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_EQ(saveOutlookMessageAsEml(err, "Mail", id, fd), 0) << err;
  close(fd);
  std::string eml = readFile(path);
  MimeMessage parsed;
  std::string perr;
  ASSERT_EQ(parseMimeMessage(eml.data(), eml.size(), parsed, perr), 0) << perr;
  auto header = [&](const char* name) {
    const std::string* v = mimeHeader(parsed, name);
    return v != nullptr ? *v : std::string();
  };
  EXPECT_EQ(decodeHeaderWords(header("Subject")), utf8ToCp949(kKoreanSubject));
  auto from = parseAddressList(header("From"));
  ASSERT_EQ(from.size(), 1u);
  EXPECT_EQ(from[0], (std::pair<std::string, std::string>{utf8ToCp949("\xEA\xB9\x80"), "kim@example.com"}));
  EXPECT_EQ(parseAddressList(header("To")),
            (std::vector<std::pair<std::string, std::string>>{{"Park", "park@example.com"}}));
  EXPECT_EQ(parseAddressList(header("Cc")),
            (std::vector<std::pair<std::string, std::string>>{{"Lee", "lee@example.com"}}));
  EXPECT_EQ(header("MIME-Version"), "1.0");
  EXPECT_NE(header("Date").find("2023"), std::string::npos) << header("Date");
  // mixed: alternative (plain, html), then the two attachments.
  ASSERT_EQ(parsed.root.children.size(), 3u) << eml.substr(0, 2000);
  const MimeNode& alternative = parsed.root.children[0];
  ASSERT_EQ(alternative.children.size(), 2u);
  EXPECT_EQ(alternative.children[0].decoded, *m.body);
  EXPECT_EQ(alternative.children[1].decoded, *m.html);
  EXPECT_EQ(parsed.root.children[1].filename, "report.docx");
  EXPECT_EQ(parsed.root.children[1].decoded, docx);
  EXPECT_EQ(parsed.root.children[2].filename, utf8ToCp949(kKoreanFolder + ".jpg"));
  EXPECT_EQ(parsed.root.children[2].decoded, "\xFF\xD8\xFF jpeg");

  // An attachment by its name in any letter case, from the store that has
  // it; none of that name, or none such message, "doesn't exist".
  path = dir_ + "/a.docx";
  fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_EQ(writeOutlookAttachmentToFile(err, "Mail", id, "REPORT.DOCX", fd), 0) << err;
  close(fd);
  EXPECT_EQ(readFile(path), docx);
  fd = open((dir_ + "/k.jpg").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_EQ(writeOutlookAttachmentToFile(err, "Mail", id, utf8ToCp949(kKoreanFolder + ".jpg"), fd), 0) << err;
  close(fd);
  EXPECT_EQ(readFile(dir_ + "/k.jpg"), "\xFF\xD8\xFF jpeg");
  for (const auto& c :
       std::vector<std::pair<std::string, std::string>>{{"Mail", "none.bin"}, {"Other", "report.docx"}}) {
    fd = open("/dev/null", O_WRONLY);
    EXPECT_EQ(writeOutlookAttachmentToFile(err, c.first, id, c.second, fd), 1);
    EXPECT_STREQ(err, "doesn't exist");
    close(fd);
  }
  // A file that cannot take the bytes fails with the C library's text.
  fd = open("/dev/full", O_WRONLY);
  EXPECT_EQ(saveOutlookMessageAsEml(err, "Mail", id, fd), 1);
  EXPECT_STREQ(err, "cannot write file\n\tNo space left on device");
  EXPECT_EQ(writeOutlookAttachmentToFile(err, "Mail", id, "report.docx", fd), 1);
  EXPECT_STREQ(err, "cannot write file\n\tNo space left on device");
  close(fd);
}

TEST_F(OutlookReaderTest, UnicodeTextsComeOutAsTheirCharacters) {
  // The writer stores what it is given as UTF-16, surrogates too, so that
  // the file holds pairs, lone halves and a NUL as Outlook may. A pair is
  // one character, a lone half is dropped, the text ends at a NUL; the
  // saved .eml carries the body as UTF-8, as it was read.
  const std::string kHigh = "\xED\xA0\x80", kLow = "\xED\xB0\x80";  // D800, DC00
  const std::string kGrin = "\xF0\x9F\x98\x80", kFirstPast = "\xF0\x90\x80\x80";  // U+1F600, U+10000
  struct Case {
    const char* what;
    std::string body, expected;
  } cases[] = {
      {"pairs and lone halves", "a" + kGrin + "\xED\x95\x9C" + kHigh + "b" + kLow + "c" + kHigh + kHigh + kLow,
       "a" + kGrin + "\xED\x95\x9C" + "bc" + kFirstPast},
      {"a lone half at the end", "end" + kHigh, "end"},
      {"a NUL ends the text", std::string("before\0after", 12), "before"},
      {"long Korean and ASCII runs", std::string(3000, 'x') + "\xEB\xB3\xB8\xEB\xAC\xB8" + std::string(5, 'y'),
       std::string(3000, 'x') + "\xEB\xB3\xB8\xEB\xAC\xB8" + std::string(5, 'y')},
  };
  PstStore s = referencePst();
  s.displayName = "Mail";
  std::vector<PstMessage>& inbox = s.folders[0].messages;
  ASSERT_GE(inbox.size(), 1u);
  inbox.resize(std::size(cases), inbox[0]);
  for (size_t i = 0; i < std::size(cases); i++) {
    inbox[i].body = cases[i].body;
    inbox[i].html.reset();
    inbox[i].attachments.clear();
  }
  PstWritten w;
  setPstFiles(pst("texts.pst", s, &w));
  for (size_t i = 0; i < std::size(cases); i++) {
    char err[HWZI_ERRBUF_SIZE] = "";
    std::string path = dir_ + "/text" + std::to_string(i) + ".eml";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_EQ(saveOutlookMessageAsEml(err, "Mail", pstEntryIdHex(s, w.messageNids["Inbox"][i]), fd), 0) << err;
    close(fd);
    std::string eml = readFile(path);
    MimeMessage parsed;
    std::string perr;
    ASSERT_EQ(parseMimeMessage(eml.data(), eml.size(), parsed, perr), 0) << perr;
    const MimeNode& plain = parsed.root.children.empty() ? parsed.root : parsed.root.children[0];
    // A lone text part ends with the line end its encoding adds.
    std::string body = plain.decoded;
    if (!body.empty() && body.back() == '\n') body.pop_back();
    EXPECT_EQ(body, cases[i].expected) << cases[i].what << "\n" << eml.substr(0, 1000);
  }
}

}  // namespace
