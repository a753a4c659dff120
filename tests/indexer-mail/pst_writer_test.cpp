// The test PST writer against Debian's readers of the format: pffinfo
// opens the file with the encryption it was written with, pffexport
// exports every folder's messages with their bodies and attachments, and
// readpst's folders and counts are the folders and counts the Outlook
// reader lists (Inbox, Inbox\Work, Sent Items without a class, the Imap
// class; not the calendar nor the mail folder below it, IPF.Configuration
// or IPF.ImapX). A body and an attachment past one block go through the
// writer's block trees and come back whole.
#include <dirent.h>

#include "tests/indexer-mail/pst-fixture.h"

namespace {

// The "Message00001" folders below a pffexport folder.
size_t exportedMessages(const std::string& folder) {
  size_t n = 0;
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return static_cast<size_t>(-1);
  while (struct dirent* e = readdir(d))
    if (strncmp(e->d_name, "Message", 7) == 0) n++;
  closedir(d);
  return n;
}

// The messages of a readpst mbox ("From " at a line start).
size_t mboxMessages(const std::string& path) {
  std::string text = readFile(path);
  if (text.empty()) return 0;
  size_t n = text.compare(0, 5, "From ") == 0 ? 1 : 0;
  for (size_t at = 0; (at = text.find("\nFrom ", at)) != std::string::npos; at++) n++;
  return n;
}

std::string slashed(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

class PstWriter : public PstFiles, public ::testing::WithParamInterface<bool> {};

TEST_P(PstWriter, DebianReadersReadTheFoldersTheReaderLists) {
  PstStore s = referencePst();
  s.permute = GetParam();
  // A body of three blocks and an attachment of two.
  std::string longBody;
  while (longBody.size() < 20000) longBody += kKoreanSubject + " " + std::to_string(longBody.size()) + "\r\n";
  s.folders[0].messages[1].body = longBody;
  std::string bytes;
  for (int i = 0; i < 12000; i++) bytes.push_back(static_cast<char>(i * 31));
  s.folders[0].messages[1].attachments.push_back({"blob.bin", bytes, 1, true, ""});
  std::string path = pst("reference.pst", s);
  setPstFiles(path);

  std::string out;
  ASSERT_EQ(run({"/usr/bin/pffinfo", path}, &out), 0) << out;
  EXPECT_NE(out.find(s.permute ? "Encryption type:\tcompressible" : "Encryption type:\tnone"), std::string::npos)
      << out;

  std::map<std::string, size_t> listed = readerFolders();
  const std::map<std::string, size_t> expected = {{"Inbox", 3},  {"Inbox\\Work", 2},   {"Sent Items", 2},
                                                  {"Outbox", 1}, {"Deleted Items", 1}, {"Imap", 1},
                                                  {"Plain", 1}};
  EXPECT_EQ(listed, expected);

  std::string exported = dir_ + "/x";
  ASSERT_EQ(run({"/usr/bin/pffexport", "-q", "-m", "items", "-t", exported, path}, &out), 0) << out;
  std::string top = exported + ".export/Top of Personal Folders/";
  for (const auto& f : expected) EXPECT_EQ(exportedMessages(top + slashed(f.first)), f.second) << f.first;
  EXPECT_EQ(readFile(top + "Inbox/Message00002/Message.txt"), longBody);
  EXPECT_EQ(readFile(top + "Inbox/Message00002/Attachments/1_blob.bin"), bytes);
  EXPECT_EQ(readFile(top + "Inbox/Message00001/Attachments/1_a.txt"), "attachment one");
  // pffexport's subject helper takes the first two bytes of a subject that
  // starts with a character past ASCII for a prefix mark; the rest is
  // there.
  std::string headers = readFile(top + "Inbox/Message00001/OutlookHeaders.txt");
  EXPECT_NE(headers.find(kKoreanSubject.substr(3)), std::string::npos) << headers;

  std::string mbox = dir_ + "/m";
  mkdir(mbox.c_str(), 0700);
  ASSERT_EQ(run({"/usr/bin/readpst", "-q", "-D", "-r", "-o", mbox, path}, &out), 0) << out;
  for (const auto& f : expected)
    EXPECT_EQ(mboxMessages(mbox + "/Reference/" + slashed(f.first) + "/mbox"), f.second) << f.first;
  EXPECT_NE(readFile(mbox + "/Reference/Inbox/mbox").find("ann@example.com"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(PlainAndPermuted, PstWriter, ::testing::Bool());

}  // namespace
