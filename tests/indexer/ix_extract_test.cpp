// Document kinds and text extraction through the real filter daemon: the
// kind table, the readers of each kind, the caps and size gates, the body
// limit, the periodic restart, and the incomplete mark of a filter failure
// that may pass.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "indexer/ix-extract.h"
#include "indexer/iz-log.h"
#include "tests/doc-fixtures/doc-fixtures.h"
#include "tests/tqv-test-scratch.h"

namespace {

using fixtures::cp949;

const std::string kKorean = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEA\xB2\x80\xEC\x83\x89";  // 한국어 검색
const std::string kTitle = "\xEC\xA0\x9C\xEB\xAA\xA9";                                      // 제목
const std::string kAuthor = "\xED\x99\x8D\xEA\xB8\xB8\xEB\x8F\x99";                          // 홍길동

// The mode is set with chmod because the umask would narrow one given at creation; the TQV-F
// script needs its execute bits.
void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
  f.close();
  chmod(path.c_str(), mode);
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The filter set up on a temporary program folder whose TQV-F runs the
// built daemon at normal priority.
class Extract : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("extract"));
    dir_ = scratch_.path();
    // Runtime files placed by this variable go into the test's own folder, apart from those of the
    // user's session.
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setProgramFolder(dir_);
    useLog = true;
    // The second argument is replaced by 0 and the others pass through. With exec the daemon takes
    // over the shell's process id, so a signal sent to the started process reaches the daemon
    // itself. The single quotes keep a path with spaces whole.
    writeFile(dir_ + "/TQV-F", "#!/bin/sh\nexec '" + std::string(TQVF_PROGRAM) + "' \"$1\" 0 \"$3\" \"$4\"\n", 0755);
    ASSERT_EQ(initTxf(err_), 0) << err_;
    // The limit is shared by the whole process and some tests change it, so each test starts again
    // from the default.
    setBodyLimit(EXTRACT_DEFAULT_BODY_LIMIT);
  }
  void TearDown() override {
    // The filter is shut down while its program folder is still set and present; the folder is
    // removed last.
    finalizeTxf(err_);
    setProgramFolder("");
    unsetenv("XDG_RUNTIME_DIR");
    scratch_.remove();
  }
  std::string file(const std::string& name, const std::string& bytes) {
    std::string p = dir_ + "/" + name;
    writeFile(p, bytes);
    return p;
  }
  // Clears the error text first, so that what a test finds there belongs to this read. The record
  // is the caller's and can be reused, which lets tests see whether old contents are cleared.
  int read(const std::string& path, const char* ext, DocumentText& d) {
    err_[0] = '\0';
    return readDocumentBody(err_, d, path.c_str(), ext, nullptr);
  }
  std::string log() { return readAll(dir_ + "/temp/hwz.log"); }

  TqvScratchDir scratch_;
  std::string dir_;
  char err_[EXTRACT_ERRBUF_SIZE] = "";
};

TEST_F(Extract, KindTable) {
  const struct {
    const char* ext;
    int kind;
  } kCases[] = {{"TXT", KIND_TEXT},    {"SMIL", KIND_HTML},   {"DOCX", KIND_OFFICE}, {"HWPX", KIND_OFFICE},
                {"ODT", KIND_OFFICE},  {"ODS", KIND_OFFICE},  {"ODP", KIND_OFFICE},  {"ZIP", KIND_ARCHIVE},
                {"JPG", KIND_PICTURE}, {"SWF", KIND_FLASH},   {"EML", KIND_EMAIL},   {"XML", KIND_XML},
                {"DXF", KIND_DRAWING}};
  for (const auto& c : kCases) {
    int kind = -1;
    EXPECT_EQ(classifyExtension(err_, c.ext, &kind), 0) << c.ext;
    EXPECT_EQ(kind, c.kind) << c.ext;
  }
  int kind = -1;
  // The table knows upper-case extensions only; the caller has to convert before asking.
  EXPECT_EQ(classifyExtension(err_, "txt", &kind), 1);
  EXPECT_STREQ(err_, "wrong ext");
  EXPECT_EQ(filterModuleName(), dir_ + "/TQV-F");
}

TEST_F(Extract, KindsWithoutAReader) {
  DocumentText d;
  std::string txt = file("a.txt", "words");
  // The extension passed in decides, not the file's name: the same a.txt is refused as "txt" and
  // read as "TXT".
  EXPECT_EQ(read(txt, "txt", d), 1);
  EXPECT_STREQ(err_, "wrong ext");
  EXPECT_EQ(read(txt, "TXT", d), 0);
  EXPECT_STREQ(d.body, "words");
  // An EML: success and an empty record, also after a read that filled it.
  EXPECT_EQ(read(file("a.eml", "From: x\r\n\r\nbody"), "EML", d), 0);
  EXPECT_STREQ(d.body, "");
  EXPECT_EQ(d.bodyLength, 0u);
  // A picture fails without giving a reason. The reader is called directly here because the read
  // helper would wipe the marker text first.
  strcpy(err_, "unchanged");
  EXPECT_EQ(readDocumentBody(err_, d, file("a.jpg", "\xFF\xD8\xFF").c_str(), "JPG", nullptr), 1);
  EXPECT_STREQ(err_, "unchanged");
}

TEST_F(Extract, PlainTextEncodingsAndCap) {
  const std::string bom8 = "\xEF\xBB\xBF";
  // A byte-order mark, then each character with its low byte first: 'a' is 61 00, and U+D55C below
  // is 5C D5.
  std::string utf16le = "\xFF\xFE";
  for (unsigned char c : std::string("ab")) {
    utf16le.push_back(static_cast<char>(c));
    utf16le.push_back('\0');
  }
  utf16le += std::string("\x5C\xD5", 2);  // 한 U+D55C
  const struct {
    std::string bytes;
    std::string body;
  } kCases[] = {
      {kKorean, cp949(kKorean)},
      {cp949(kKorean), cp949(kKorean)},
      {bom8 + kKorean, cp949(kKorean)},
      {utf16le, "ab" + cp949("\xED\x95\x9C")},
  };
  DocumentText d;
  for (const auto& c : kCases) {
    ASSERT_EQ(read(file("t.txt", c.bytes), "TXT", d), 0) << err_;
    EXPECT_EQ(std::string(d.body, d.bodyLength), c.body);
  }
  // Only the first 2 MiB of a 3 MB file are read.
  setBodyLimit(4 * 1024 * 1024);
  std::string big(3000000, 'a');
  // The marker stands at byte 2,500,000, beyond the 2,097,152 that are read. The body limit was
  // raised to 4 MiB so that the reader's own cap is what cuts here.
  big.replace(2500000, 4, "tail");
  ASSERT_EQ(read(file("big.txt", big), "TXT", d), 0) << err_;
  EXPECT_LE(d.bodyLength, static_cast<uint32_t>(EXTRACT_TEXT_MAX));
  // One byte less than the cap is accepted too.
  EXPECT_GE(d.bodyLength, static_cast<uint32_t>(EXTRACT_TEXT_MAX - 1));
  EXPECT_EQ(std::string(d.body).find("tail"), std::string::npos);
  EXPECT_EQ(read(dir_ + "/missing.txt", "TXT", d), 1);
  EXPECT_STREQ(err_, "can't read file");
}

TEST_F(Extract, BodyLimitHoldsForEveryReader) {
  setBodyLimit(1024);
  setBodyLimit(0);  // no setting: the limit stays
  EXPECT_EQ(getBodyLimit(), 1024);
  std::string words;
  // Each round adds 12 bytes in CP949, five syllables of two bytes and two spaces, so the 400
  // rounds make 4800 bytes, well over the limit of 1024.
  for (int i = 0; i < 400; i++) words += kKorean + " ";
  const struct {
    std::string name, bytes;
    const char* ext;
  } kCases[] = {
      {"l.txt", words, "TXT"},
      {"l.html", "<html><body><p>" + words + "</p></body></html>", "HTML"},
      {"l.xml", "<?xml version=\"1.0\"?><r><a1>" + words + "</a1></r>", "XML"},
      {"l.docx", fixtures::docx(words, kTitle, kAuthor), "DOCX"},
  };
  DocumentText d;
  for (const auto& c : kCases) {
    ASSERT_EQ(read(file(c.name, c.bytes), c.ext, d), 0) << c.name << ": " << err_;
    EXPECT_LE(d.bodyLength, 1024u) << c.name;
    // The lower bound shows that the text was cut near the limit and not dropped; the slack leaves
    // room for a cut that stops short of it.
    EXPECT_GT(d.bodyLength, 900u) << c.name;
    // The length must match the terminated string, so a cut text still has its NUL in the right
    // place and none inside.
    EXPECT_EQ(strlen(d.body), d.bodyLength) << c.name;
  }
}

TEST_F(Extract, OfficeDocumentsGiveTextAndSummary) {
  const struct {
    std::string name, bytes;
    const char* ext;
  } kCases[] = {
      {"a.docx", fixtures::docx(kKorean, kTitle, kAuthor), "DOCX"},
      {"a.hwp", fixtures::hwp5(kKorean, kTitle, kAuthor, true), "HWP"},
      {"a.hwpx", fixtures::hwpx(kKorean, kTitle, kAuthor), "HWPX"},
      {"a.odt", fixtures::odt(kKorean, kTitle, kAuthor), "ODT"},
  };
  DocumentText d;
  for (const auto& c : kCases) {
    ASSERT_EQ(read(file(c.name, c.bytes), c.ext, d), 0) << c.name << ": " << err_;
    // The text is searched for, not compared, so whatever else a reader puts around it does not
    // matter.
    EXPECT_NE(std::string(d.body, d.bodyLength).find(cp949(kKorean)), std::string::npos) << c.name;
    EXPECT_FALSE(d.incomplete) << c.name;
  }
  ASSERT_EQ(read(file("b.docx", fixtures::docx(kKorean, kTitle, kAuthor)), "DOCX", d), 0) << err_;
  // The summary fields are converted to CP949 like the body.
  EXPECT_EQ(std::string(d.title), cp949(kTitle));
  EXPECT_EQ(std::string(d.author), cp949(kAuthor));
  // Whatever the daemon answers for a broken document is final.
  read(file("bad.docx", std::string("PK\x03\x04", 4) + std::string(64, '\x7F')), "DOCX", d);
  // The mark is kept for failures that may pass; a document that is itself broken would fail the
  // same way again.
  EXPECT_FALSE(d.incomplete);
  // Its summary (the format line) was read, its text refused: that status
  // is the document's, in the log.
  EXPECT_NE(log().find("\tError: Bad File Format"), std::string::npos) << log();
  // A missing file is worded differently here than for plain text, which answers "can't read
  // file".
  EXPECT_EQ(read(dir_ + "/missing.doc", "DOC", d), 1);
  EXPECT_STREQ(err_, "doesnot exist");
}

// A file of exactly the limit passes the gate and one byte more is refused, for office documents
// and archives alike.
TEST_F(Extract, SizeGatesAtTheirLimits) {
  const struct {
    const char* name;
    const char* ext;
    long long size;
    bool gated;
  } kCases[] = {
      {"office.doc", "DOC", EXTRACT_OFFICE_MAX, false},
      {"office2.doc", "DOC", EXTRACT_OFFICE_MAX + 1LL, true},
      {"arch.zip", "ZIP", EXTRACT_ARCHIVE_MAX, false},
      {"arch2.zip", "ZIP", EXTRACT_ARCHIVE_MAX + 1LL, true},
  };
  DocumentText d;
  for (const auto& c : kCases) {
    std::string p = dir_ + "/" + c.name;
    writeFile(p, "");
    // Extending an empty file leaves a hole instead of data, so even the largest size takes hardly
    // any disk space or time.
    ASSERT_EQ(truncate(p.c_str(), c.size), 0);
    // The result is not checked: a file of zeros is no real document and may fail for other
    // reasons. Only the presence of the gate's message counts.
    read(p, c.ext, d);
    std::string gate = "too much size(" + std::to_string(c.size) + " bytes)";
    if (c.gated) {
      EXPECT_EQ(std::string(err_), gate) << c.name;
    } else {
      EXPECT_EQ(std::string(err_).find("too much size"), std::string::npos) << c.name << ": " << err_;
    }
  }
}

TEST_F(Extract, ArchivesListTheirMembers) {
  DocumentText d;
  ASSERT_EQ(read(file("a.zip", fixtures::zip_archive({{"a", "one"}, {"b", "two"}})), "ZIP", d), 0) << err_;
  // Every name is followed by a bar, the last one too, so two members give "a|b|".
  EXPECT_STREQ(d.archiveList, "a|b|");
  // A list whose members give no text is still a result.
  EXPECT_EQ(read(file("bin.zip", fixtures::zip_archive({{"a.bin", std::string("\x00\x01\x02\xFF", 4)}})), "ZIP", d), 0)
      << err_;
  EXPECT_STREQ(d.archiveList, "a.bin|");
  EXPECT_EQ(d.bodyLength, 0u);
  // A gzip file has no member list to give, but its text.
  ASSERT_EQ(read(file("a.gz", fixtures::gzip(kKorean, "in.txt")), "GZ", d), 0) << err_;
  EXPECT_NE(std::string(d.body, d.bodyLength).find(cp949(kKorean)), std::string::npos);
}

TEST_F(Extract, EveryHundredthReadRestartsTheDaemon) {
  std::string doc = file("r.docx", fixtures::docx(kKorean, kTitle, kAuthor));
  DocumentText d;
  // Two reads away from the restart, so the test need not make a hundred. The first must leave the
  // daemon running, the second must replace it and still return its text.
  setFilterReadCount(98);
  ASSERT_EQ(read(doc, "DOCX", d), 0) << err_;  // the 99th
  EXPECT_EQ(log().find("TXF killed"), std::string::npos);
  ASSERT_EQ(read(doc, "DOCX", d), 0) << err_;  // the 100th: stopped before its body, started again
  EXPECT_NE(std::string(d.body, d.bodyLength).find(cp949(kKorean)), std::string::npos);
  EXPECT_FALSE(d.incomplete);
  EXPECT_NE(log().find("\tTXF killed (restart "), std::string::npos);
  // The restart does not set the count back: 98 and two reads make 100.
  EXPECT_EQ(filterReadCount(), 100);
}

// Two threads reading at once: the restart between them never cuts the
// other's request, and each thread's texts are its own.
TEST_F(Extract, ThreadsKeepTheirOwnTexts) {
  std::string a = file("a.docx", fixtures::docx("alpha", kTitle, kAuthor)),
              b = file("b.docx", fixtures::docx("beta", kTitle, kAuthor));
  // The two threads make 20 reads in all, taking the count from 95 to 115, so the restart at 100
  // falls early among them, while both are likely to be reading.
  setFilterReadCount(95);
  // Each thread writes only its own element, so the flags need no lock; they are read after both
  // joins.
  bool ok[2] = {true, true};
  auto run = [&](int k) {
    for (int i = 0; i < 10; i++) {
      // The error buffer and the record are local to the thread, so a mixed-up text can only come
      // from the reader.
      char e[EXTRACT_ERRBUF_SIZE];
      DocumentText d;
      int r = readDocumentBody(e, d, (k == 0 ? a : b).c_str(), "DOCX", nullptr);
      std::string body(d.body, d.bodyLength);
      // The incomplete mark counts as a failure as well, since a request cut by the restart could
      // otherwise go unnoticed.
      if (r != 0 || d.incomplete || body.find(k == 0 ? "alpha" : "beta") == std::string::npos) ok[k] = false;
    }
  };
  std::thread t0(run, 0), t1(run, 1);
  t0.join();
  t1.join();
  EXPECT_TRUE(ok[0]);
  EXPECT_TRUE(ok[1]);
}

TEST_F(Extract, ADaemonThatCannotRunLeavesTheTextIncomplete) {
  // Stops the filter that SetUp started before its program is taken away. Setting it up again
  // still succeeds without the program; the lack shows only when a document is read.
  finalizeTxf(err_);
  unlink((dir_ + "/TQV-F").c_str());  // fltd.bin does not exist either
  ASSERT_EQ(initTxf(err_), 0) << err_;
  DocumentText d;
  EXPECT_EQ(read(file("c.docx", fixtures::docx(kKorean, kTitle, kAuthor)), "DOCX", d), 1);
  EXPECT_TRUE(d.incomplete);
  // Text read without the daemon is complete.
  EXPECT_EQ(read(file("c.txt", "x"), "TXT", d), 0);
  // The same record was marked incomplete just above, so this also shows that a new read resets
  // the mark.
  EXPECT_FALSE(d.incomplete);
}

TEST_F(Extract, ChatLogsGiveSessionsAndOtherXmlABody) {
  std::string log =
      "<Log FirstSessionID=\"1\">"
      "<Message Date=\"2007-12-31\" Time=\"3:04:05\" SessionID=\"1\"><From><User FriendlyName=\"Kim\"/></From>"
      "<Text>one</Text></Message>"
      "<Message Date=\"2007-12-31\" Time=\"3:04:06\" SessionID=\"2\"><From><User FriendlyName=\"Lee\"/></From>"
      "<Text>two</Text></Message>"
      "<Message Date=\"2007-12-31\" Time=\"3:04:07\" SessionID=\"3\"><From><User FriendlyName=\"Park\"/></From>"
      "<Text>three</Text></Message></Log>";
  DocumentText d;
  ASSERT_EQ(read(file("c.xml", log), "XML", d), 0) << err_;
  EXPECT_EQ(d.chatKind, 3);
  // The lists run in parallel, one entry for each session, so the same index has to mean the same
  // session in all of them.
  for (const auto* list : {&d.sessionTexts, &d.sessionParticipants, &d.sessionStartTimes, &d.sessionEndTimes}) {
    EXPECT_EQ(list->size(), 3u);
  }
  EXPECT_EQ(d.sessionIds.size(), 3u);
  EXPECT_EQ(d.sessionTextLengths.size(), 3u);
  EXPECT_STREQ(d.sessionTexts[1], "Lee : two\n");
  // Passing a first session leaves out those before it: of sessions 1 to 3 only the last remains.
  // A null pointer, as in the read helper, gives them all.
  int first = 3;
  ASSERT_EQ(readDocumentBody(err_, d, (dir_ + "/c.xml").c_str(), "XML", &first), 0) << err_;
  ASSERT_EQ(d.sessionIds.size(), 1u);
  EXPECT_EQ(d.sessionIds[0], 3);

  ASSERT_EQ(read(file("n.xml", "<?xml version=\"1.0\"?><note><to>Tove</to></note>"), "XML", d), 0) << err_;
  EXPECT_EQ(d.chatKind, 1);
  EXPECT_STREQ(d.body, "Tove");
  // The record still held a chat session from the read before, so an empty list here means it was
  // cleared.
  EXPECT_TRUE(d.sessionIds.empty());
  // From memory, as the web history reader gives a page.
  std::string page = "<title>T</title><p>" + kKorean;
  ASSERT_EQ(readMemoryDocumentBody(err_, d, page.data(), static_cast<int>(page.size()), "HTM", nullptr), 0) << err_;
  // The title goes into its own field and does not appear in the body, although the page has no
  // html or body tags and its paragraph is never closed.
  EXPECT_STREQ(d.title, "T");
  EXPECT_EQ(std::string(d.body), cp949(kKorean));
}

}  // namespace
