// The file indexer on a real local link with the client schema: the bulk
// crawl into DOC, MUL and ETC with the sweep of vanished files, the
// re-index decision, the real-time changes (rename within and across
// tables), and the faults it mends: a busy keyed read that must not make a
// second record, an incomplete text that must be read again, and files that
// must never be read (FIFOs, symbolic links, hidden and excluded ones).
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/ix-extract.h"
#include "indexer/ix-file-indexer.h"
#include "indexer/ix-scan-progress.h"
#include "indexer/ix-sources.h"
#include "indexer/iz-log.h"
#include "indexer/iz-path.h"
#include "indexer/ts-engine.h"
#include "indexer/ts-manager.h"
#include "indexer/ts-schema.h"
#include "sys/sy-clock.h"
#include "tests/doc-fixtures/doc-fixtures.h"
#include "tests/hwzm-api/hwzm_fixture.h"
#include "tests/indexer-pipeline/ix-words.h"
#include "tests/indexer-tables/ix-tables-fixture.h"
#include "tests/sys/sy-iconv_fixture.h"

namespace {

// The engine under the table layer, with busy answers to the selections of
// one key while busyKey is set.
std::string busyKey;
std::map<T_VRXC_SESSION*, char*> messages;
std::map<T_VRXC_VOLUME*, T_VRXC_SESSION*> volumeSession;
std::map<T_VRXC_TABLE*, T_VRXC_VOLUME*> tableVolume;
TsEngineCalls busyCalls;
TsEngineCalls realCalls;

int forwardSelect(T_VRXC_TABLE* table, int* ids, int* filled, int* total, int start, int count, const char* where,
                  const char* order, int language, int charset) {
  if (!busyKey.empty() && strcmp(where, keyExpression(busyKey.c_str()).c_str()) == 0) {
    snprintf(messages[volumeSession[tableVolume[table]]], VRXC_ERROR_BUFFER_SIZE, "engine busy (test)");
    return -1;
  }
  return realCalls.select(table, ids, filled, total, start, count, where, order, language, charset);
}

void installBusyEngine() {
  realCalls = tsEngine();
  busyCalls = realCalls;
  busyCalls.bindMessage = [](T_VRXC_SESSION* s, char* buffer) {
    messages[s] = buffer;
    return realCalls.bindMessage(s, buffer);
  };
  busyCalls.openVolume = [](T_VRXC_SESSION* s, const char* name, int mode, T_VRXC_VOLUME** v) {
    int r = realCalls.openVolume(s, name, mode, v);
    if (r == 0) volumeSession[*v] = s;
    return r;
  };
  busyCalls.openTable = [](T_VRXC_VOLUME* v, const char* name, T_VRXC_TABLE** t) {
    int r = realCalls.openTable(v, name, t);
    if (r == 0) tableVolume[*t] = v;
    return r;
  };
  busyCalls.select = forwardSelect;
  tsSetEngineCalls(&busyCalls);
}

class FileIndexer : public IndexTables {
 protected:
  void TearDown() override {
    busyKey.clear();
    IndexTables::TearDown();
  }
  std::vector<std::map<std::string, std::string>> records(int tableId, const std::string& key,
                                                          const std::vector<std::string>& fields) {
    return recordsIn(HWZI_VOLUME_FILE, tableId, key, fields);
  }
  size_t count(int tableId, const std::string& key) { return records(tableId, key, {"KEY"}).size(); }
  // Every record of the three tables made older than any pass to come.
  void ageRecords() {
    for (int tableId : {HWZI_TABLE_DOC, HWZI_TABLE_ETC, HWZI_TABLE_MUL}) IndexTables::ageRecords(HWZI_VOLUME_FILE, tableId);
  }
  int change(const std::string& path, int action, const std::string& old = "") {
    return indexFileConditional(rt_, path.c_str(), action, old.c_str(), kIndexModeRealTime);
  }
};

enum { kDoc = HWZI_TABLE_DOC, kEtc = HWZI_TABLE_ETC, kMul = HWZI_TABLE_MUL };

TEST_F(FileIndexer, BulkPassFillsTheTablesAndSweepsVanishedFiles) {
  withFilter(true);
  if (HasFatalFailure()) return;
  std::string utf = file("utf8.txt", kKorean + " utf");
  std::string euc = file("cp949.txt", cp949(kKorean) + " euc");
  std::string page = file("page.html", "<title>T</title><p>" + kKorean + "</p>");
  std::string doc = file("word.docx", fixtures::docx(kKorean + " docx", "Title", "Author"));
  std::string jpg = file("photo.jpg", "\xFF\xD8\xFF\xE0");
  std::string zip = file("pack.zip", fixtures::zip_archive({{"a", "1"}, {"b", "2"}}));
  std::string named = file(kKorean + ".txt", "x");
  std::string hidden = file(".hidden.txt", "x");
  std::string excluded = file("excluded/x.txt", "x");
  std::string tmp = file("skip.tmp", "x");
  std::string fifo = root_ + "/pipe.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink(".", (root_ + "/loop").c_str()), 0);
  ASSERT_EQ(symlink(utf.c_str(), (root_ + "/link.txt").c_str()), 0);

  ScanProgress before = scanProgress();
  ASSERT_EQ(indexFileBulk(), 0);
  // The regular files of indexed extensions, neither hidden nor excluded;
  // the picture has no media information here, so it counts as failed.
  ScanProgress after = scanProgress();
  EXPECT_EQ(after.completed, before.completed + 1);
  EXPECT_FALSE(after.running);
  EXPECT_EQ(after.found, 7);
  EXPECT_EQ(after.indexed, 6);
  EXPECT_EQ(after.failed, 1);
  for (const std::string& p : {utf, euc, page, doc}) {
    auto r = records(kDoc, p, {"BODY", "TIME", "DRIVE", "MD5", "EXT_INT", "SUB2"});
    ASSERT_EQ(r.size(), 1u) << p;
    EXPECT_NE(r[0]["BODY"].find(cp949(kKorean)), std::string::npos) << p;
    EXPECT_EQ(r[0]["TIME"], timeText(1700000000));
    EXPECT_EQ(r[0]["DRIVE"], "/");
    EXPECT_EQ(r[0]["MD5"].size(), 32u);
    EXPECT_EQ(r[0]["SUB2"], "");
  }
  auto d = records(kDoc, doc, {"TITLE", "TITLE2", "AUTHOR"});
  EXPECT_EQ(d[0]["TITLE"], "word.docx");
  EXPECT_EQ(d[0]["TITLE2"], "Title");
  EXPECT_EQ(d[0]["AUTHOR"], "Author");
  EXPECT_EQ(records(kDoc, named, {"TITLE"})[0]["TITLE"], cp949(kKorean) + ".txt");
  auto m = records(kMul, jpg, {"FILE_TYPE", "RESOL_WIDTH", "RESOL_HEIGHT", "RESOL_VALUE", "RUNNING_TIME"});
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0]["FILE_TYPE"], "1");
  for (const char* f : {"RESOL_WIDTH", "RESOL_HEIGHT", "RESOL_VALUE", "RUNNING_TIME"}) EXPECT_EQ(m[0][f], "0");
  auto z = records(kEtc, zip, {"ZIP_NAME_LIST", "FILE_TYPE"});
  ASSERT_EQ(z.size(), 1u);
  EXPECT_EQ(z[0]["ZIP_NAME_LIST"], "a|b|");
  EXPECT_EQ(z[0]["FILE_TYPE"], "4");
  for (const std::string& p : {hidden, excluded, tmp, fifo, root_ + "/link.txt", root_ + "/loop/utf8.txt"}) {
    for (int t : {kDoc, kEtc, kMul}) EXPECT_EQ(count(t, p), 0u) << p;
  }

  // The next pass: unchanged files pass, a touched one is rewritten, a
  // vanished one and one whose folder became excluded are swept.
  ageRecords();
  file("utf8.txt", kKorean + " changed", 1700000100);
  unlink(euc.c_str());
  std::string moved = root_ + "/excluded/page.html";
  ASSERT_EQ(rename(page.c_str(), moved.c_str()), 0);
  ASSERT_EQ(indexFileBulk(), 0);
  after = scanProgress();
  EXPECT_EQ(after.completed, before.completed + 2);
  // Counted afresh; a file up to date counts as indexed, the picture too:
  // this pass read nothing of it.
  EXPECT_EQ(after.found, 5);
  EXPECT_EQ(after.indexed, 5);
  EXPECT_EQ(after.failed, 0);
  EXPECT_EQ(count(kDoc, euc), 0u);
  EXPECT_EQ(count(kDoc, page), 0u);
  EXPECT_EQ(count(kDoc, moved), 0u);
  auto u = records(kDoc, utf, {"BODY", "REC_TIME"});
  ASSERT_EQ(u.size(), 1u);
  EXPECT_NE(u[0]["BODY"].find("changed"), std::string::npos);
  EXPECT_NE(u[0]["REC_TIME"], "20000101000000");
  EXPECT_EQ(records(kDoc, doc, {"REC_TIME"})[0]["REC_TIME"], "20000101000000");  // passed, kept
  EXPECT_NE(log().find("\tPass"), std::string::npos);
}

TEST_F(FileIndexer, RealTimeChanges) {
  withFilter(false);
  if (HasFatalFailure()) return;
  std::string a = file("a.txt", "alpha");
  ASSERT_EQ(change(a, kChangeAdded), 0);
  ASSERT_EQ(count(kDoc, a), 1u);
  // A removal notice for a file that is there again indexes it.
  ASSERT_EQ(change(a, kChangeRemoved), 0);
  EXPECT_EQ(count(kDoc, a), 1u);

  // Same extension: the record is kept with a new KEY and TITLE.
  std::string b = root_ + "/b.txt";
  ASSERT_EQ(rename(a.c_str(), b.c_str()), 0);
  ASSERT_EQ(change(b, kChangeRenamedNew, a), 0);
  EXPECT_EQ(count(kDoc, a), 0u);
  auto r = records(kDoc, b, {"TITLE", "BODY"});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["TITLE"], "b.txt");
  EXPECT_EQ(r[0]["BODY"], "alpha");

  // Across tables: the old record goes from its own table.
  std::string c = root_ + "/b.jpg";
  ASSERT_EQ(rename(b.c_str(), c.c_str()), 0);
  ASSERT_EQ(change(c, kChangeRenamedNew, b), 0);
  EXPECT_EQ(count(kDoc, b), 0u);
  EXPECT_EQ(count(kMul, c), 1u);

  // A rename whose old path has no record indexes the new path.
  std::string d = file("it's.txt", "quoted");
  ASSERT_EQ(change(d, kChangeRenamedNew, root_ + "/never.txt"), 0);
  EXPECT_EQ(count(kDoc, d), 1u);
  // Removal; the key with an apostrophe is quoted.
  unlink(d.c_str());
  ASSERT_EQ(change(d, kChangeRemoved), 0);
  EXPECT_EQ(count(kDoc, d), 0u);
  EXPECT_NE(log().find("\tDelete record"), std::string::npos);

  // Not for this indexer: a folder, paths outside or excluded, hidden files.
  EXPECT_EQ(change(root_ + "/excluded", kChangeAdded), 0);  // excluded before the folder test
  mkdir((root_ + "/sub").c_str(), 0700);
  EXPECT_EQ(change(root_ + "/sub", kChangeAdded), 1);
  std::string outside = dir_ + "/outside.txt";
  write(outside, "x");
  EXPECT_EQ(change(outside, kChangeAdded), 0);
  EXPECT_EQ(count(kDoc, outside), 0u);
  std::string hidden = file(".h.txt", "x");
  EXPECT_EQ(change(hidden, kChangeAdded), 0);
  EXPECT_EQ(count(kDoc, hidden), 0u);
  EXPECT_NE(log().find(">>>>33\t\t" + hidden + " : hidden\n"), std::string::npos);
}

// A file just made comes as two changes, its creation and the close of its
// write, both taken after it was written, mostly within the second of that
// write: its record is written once, not once more with the same text. A
// write after the read, in the same second and of the same size, is still
// read again.
TEST_F(FileIndexer, ANewFileIsWrittenOnceForItsCreationAndItsSave) {
  withFilter(false);
  if (HasFatalFailure()) return;
  auto occurrences = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
    return n;
  };
  // Early in a second, so that the file's write, its record and the second
  // change fall in the same second; past a second's turn the record is not
  // read again anyway.
  auto earlyInASecond = [] {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    if (t.tv_nsec > 400 * 1000 * 1000) sy_sleep_ms(static_cast<int>((1000000000 - t.tv_nsec) / 1000000) + 5);
  };
  struct Case {
    const char* name;
    const char* rewrite;  // written between the two changes, or null
    const char* body;     // the record's text at the end
    size_t updates;
  };
  const Case cases[] = {
      {"saved once", nullptr, "first text", 0},
      {"written again", "other text", "other text", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    earlyInASecond();
    std::string p = root_ + "/" + c.name + ".txt";
    write(p, "first text");
    // A clock tick past the write, as a batch's drain comes.
    sy_sleep_ms(30);
    size_t from = log().size();
    ASSERT_EQ(change(p, kChangeAdded), 0);
    if (c.rewrite != nullptr) write(p, c.rewrite);
    ASSERT_EQ(change(p, kChangeModified), 0);
    std::string lines = log().substr(from);
    EXPECT_EQ(occurrences(lines, "\tInsert record"), 1u) << lines;
    EXPECT_EQ(occurrences(lines, "\tUpdate record"), c.updates) << lines;
    auto r = records(kDoc, p, {"BODY"});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["BODY"], c.body);
  }
}

// A file renamed while its text is being read (a second change notice of
// it still queued behind the rename) fails that read: its record keeps the
// text it had, and the rename's own change then moves it whole.
TEST_F(FileIndexer, AFileGoneWhileItIsReadKeepsItsRecord) {
  withFilter(false);
  if (HasFatalFailure()) return;
  std::string a = file("p.jpg", "image");
  std::string b = root_ + "/q.jpg";
  bool moveAway = false;
  FileIndexerHooks h = fileIndexerHooks();
  h.mediaInfo = [&](const std::string& path, const std::string&, std::string& text, int* width, int* height,
                    int* runningTime, std::string&) {
    if (moveAway) {
      EXPECT_EQ(rename(path.c_str(), b.c_str()), 0);
      return -1;
    }
    text = "sunrise";
    *width = *height = 10;
    *runningTime = 0;
    return 0;
  };
  setFileIndexerHooks(h);
  ASSERT_EQ(change(a, kChangeAdded), 0);
  ASSERT_EQ(records(kMul, a, {"BODY"}).size(), 1u);
  const std::string body = records(kMul, a, {"BODY"})[0]["BODY"];
  ASSERT_NE(body.find("sunrise"), std::string::npos) << body;

  // Saved again (a later time), then moved while the save is read.
  struct utimbuf later = {time(nullptr) + 10, time(nullptr) + 10};
  ASSERT_EQ(utime(a.c_str(), &later), 0);
  moveAway = true;
  EXPECT_EQ(change(a, kChangeModified), 0);
  auto r = records(kMul, a, {"BODY"});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["BODY"], body);
  EXPECT_NE(log().find("Gone while read"), std::string::npos);

  ASSERT_EQ(change(b, kChangeRenamedNew, a), 0);
  EXPECT_EQ(count(kMul, a), 0u);
  r = records(kMul, b, {"BODY"});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["BODY"], body);
}

// A FIFO or a symbolic link reported by the detector is never opened for
// reading: the call returns at once and writes nothing.
TEST_F(FileIndexer, FifosAndLinksAreNeverRead) {
  withFilter(false);
  if (HasFatalFailure()) return;
  std::string fifo = root_ + "/pipe.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(change(fifo, kChangeAdded), 0);
  EXPECT_EQ(count(kDoc, fifo), 0u);
  std::string target = file("target.txt", "t");
  std::string link = root_ + "/link.txt";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(change(link, kChangeAdded), 0);
  EXPECT_EQ(count(kDoc, link), 0u);
}

// While the keyed read of the stored TIME is busy past its retries, the item
// is skipped: taking the failure as "no record" would insert a second one.
TEST_F(FileIndexer, ABusyKeyedReadSkipsTheItem) {
  withFilter(false);
  if (HasFatalFailure()) return;
  installBusyEngine();
  sy_clock_set_speed(1000);  // the table layer's retries, one second apart
  std::string a = file("a.txt", "one");
  ASSERT_EQ(change(a, kChangeAdded), 0);
  file("a.txt", "two", 1700000100);
  busyKey = a;
  EXPECT_EQ(change(a, kChangeModified), 0);
  busyKey.clear();
  EXPECT_EQ(count(kDoc, a), 1u);
  EXPECT_NE(log().find("\tError: TS_Manager GetByKey failure\n\t\tengine busy"), std::string::npos);
  // Once the engine answers, the change is taken.
  ASSERT_EQ(change(a, kChangeModified), 0);
  auto r = records(kDoc, a, {"BODY"});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["BODY"], "two");
}

// A document whose text the filter could not give this time (the daemon
// gone) is stored marked incomplete, and the next pass reads it again
// although its time has not changed.
TEST_F(FileIndexer, AnIncompleteTextIsReadAgain) {
  withFilter(false);
  if (HasFatalFailure()) return;
  std::string doc = file("w.docx", fixtures::docx(kKorean, "T", "A"));
  ASSERT_EQ(indexFileBulk(), 0);
  auto r = records(kDoc, doc, {"BODY", "SUB2"});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["BODY"], "");
  EXPECT_EQ(r[0]["SUB2"], "F");
  withFilter(true);
  if (HasFatalFailure()) return;
  ASSERT_EQ(indexFileBulk(), 0);
  r = records(kDoc, doc, {"BODY", "SUB2"});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NE(r[0]["BODY"].find(cp949(kKorean)), std::string::npos);
  EXPECT_EQ(r[0]["SUB2"], "");
}

TEST_F(FileIndexer, CheckpointEndsThePass) {
  withFilter(false);
  if (HasFatalFailure()) return;
  file("a.txt", "a");
  FileIndexerHooks h = fileIndexerHooks();
  h.checkpoint = [] { return 1; };
  setFileIndexerHooks(h);
  int64_t completed = scanProgress().completed;
  EXPECT_EQ(indexFileBulk(), -1);
  EXPECT_EQ(count(kDoc, root_ + "/a.txt"), 0u);
  // A pass ended at a checkpoint is not a pass done.
  EXPECT_EQ(scanProgress().completed, completed);
  EXPECT_FALSE(scanProgress().running);
}

// E-mail files and chat logs go to their own indexers before any action
// is handled; other XML is a document.
TEST_F(FileIndexer, EmlAndXmlRouting) {
  withFilter(false);
  if (HasFatalFailure()) return;
  std::vector<std::string> eml, chat;
  FileIndexerHooks h = fileIndexerHooks();
  bool fileIndex = true, chatIndex = false;
  h.useFileIndex = [&] { return fileIndex; };
  h.useChatIndex = [&] { return chatIndex; };
  h.indexEmlFile = [&](TS_TableSet&, const std::string& p) {
    eml.push_back(p);
    return 0;
  };
  h.indexChatLog = [&](TS_TableSet&, const std::string& p, int, int) {
    chat.push_back(p);
    return 0;
  };
  setFileIndexerHooks(h);
  std::string m = file("m.eml", "From: a\r\n\r\nbody");
  EXPECT_EQ(change(m, kChangeAdded), 0);
  EXPECT_EQ(eml.size(), 1u);
  EXPECT_EQ(count(kDoc, m) + count(kEtc, m), 0u);
  std::string log = file("log.xml", "<Log FirstSessionID=\"1\"><Message SessionID=\"1\"/></Log>");
  EXPECT_EQ(indexFileItem(rt_, log.c_str(), kChangeAdded, "", kIndexModeRealTime), 1);  // chats off
  chatIndex = true;
  EXPECT_EQ(indexFileItem(rt_, log.c_str(), kChangeAdded, "", kIndexModeRealTime), 0);
  EXPECT_EQ(chat.size(), 1u);
  EXPECT_EQ(count(kDoc, log), 0u);
  std::string note = file("note.xml", "<?xml version=\"1.0\"?><note>memo</note>");
  EXPECT_EQ(change(note, kChangeAdded), 0);
  auto r = records(kDoc, note, {"BODY"});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["BODY"], "memo");
  // A removed XML file cannot be read for the test.
  unlink(note.c_str());
  EXPECT_EQ(indexFileItem(rt_, note.c_str(), kChangeRemoved, "", kIndexModeRealTime), 1);
  EXPECT_NE(this->log().find("\tError: No such file or directory"), std::string::npos);
  // A type-4 file of another extension is stored in ETC without a body.
  std::string other = file("data.bin", "payload");
  EXPECT_EQ(change(other, kChangeAdded), 0);
  auto e = records(kEtc, other, {"BODY", "EXT", "EXT_INT"});
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["BODY"], "");
  EXPECT_EQ(e[0]["EXT"], "BIN");
  fileIndex = false;
  EXPECT_EQ(indexFileItem(rt_, m.c_str(), kChangeAdded, "", kIndexModeRealTime), 1);
  EXPECT_EQ(eml.size(), 1u);
  EXPECT_EQ(indexFileItem(rt_, other.c_str(), kChangeModified, "", kIndexModeRealTime), 1);
}

TEST_F(FileIndexer, TraceLines) {
  logFileChange("/a", kChangeAdded, "", kIndexModeRealTime);
  logFileChange("/b", kChangeRemoved, "", kIndexModeBulk);
  logFileChange("/c", kChangeRenamedNew, "/old", kIndexModeRealTime);
  logFileChange("/d", kChangeRenamedOld, "", kIndexModeRealTime);
  logFileChange("/e", kChangeAdded, "", 7);
  std::string l = log();
  EXPECT_NE(l.find("T add: /a"), std::string::npos);
  EXPECT_NE(l.find("B rem: /b"), std::string::npos);
  EXPECT_NE(l.find("T ren: /old -> /c"), std::string::npos);
  EXPECT_EQ(l.find("/d"), std::string::npos);
  EXPECT_EQ(l.find("/e"), std::string::npos);
}

// The predicates of the sweep.
TEST_F(FileIndexer, StaleRecords) {
  std::string kept = file("kept.txt", "x");
  std::string tmp = file("kept.tmp", "x");
  const struct {
    std::string key;
    bool file, eml;
  } kCases[] = {
      {kept, false, false},
      {root_ + "/gone.txt", true, true},
      {tmp, true, false},  // its extension left the list
      {dir_ + "/outside.txt", true, true},
      {root_ + "/excluded/x.txt", true, true},
  };
  write(dir_ + "/outside.txt", "x");
  write(root_ + "/excluded/x.txt", "x");
  for (const auto& c : kCases) {
    EXPECT_EQ(isFileRecordStale(c.key), c.file) << c.key;
    EXPECT_EQ(isEmlRecordStale(c.key), c.eml) << c.key;
  }
}

// The road of a document end to end: a folder with part of the Korean GIMP
// manual, generated office documents, a PDF, texts in both encodings and a
// picture is crawled, and ranked retrieval of Korean words finds exactly
// the files that hold them; what must not be indexed is absent.
TEST_F(FileIndexer, KoreanWordsFindTheirFiles) {
  withFilter(true);
  if (HasFatalFailure()) return;
  struct Doc {
    std::string name, bytes, words;
  };
  auto u = [](const char* s) { return std::string(s); };
  const std::vector<Doc> docs = {
      {"u.txt", u("\xEA\xB3\xA0\xEC\x96\x91\xEC\x9D\xB4\xEC\x99\x80 \xEC\x9E\x90\xEC\xA0\x84\xEA\xB1\xB0"), ""},
      {"e.txt", "", u("\xEB\x8F\x84\xEC\x84\x9C\xEA\xB4\x80 \xEA\xB8\xB0\xEC\xB0\xA8")},
      {"p.html", "", u("\xEC\x9A\xB0\xEC\xB2\xB4\xEA\xB5\xAD \xEB\xB3\x91\xEC\x9B\x90")},
      {"d.docx", "", u("\xED\x95\x99\xEA\xB5\x90 \xEC\x8B\x9C\xEC\x9E\xA5")},
      {"h.hwp", "", u("\xEA\xB3\xB5\xEC\x9B\x90 \xEA\xB2\xBD\xEC\xB0\xB0")},
      {"t.html", "", u("\xEB\x93\xB1\xEB\x8C\x80 \xEA\xB0\x88\xEB\xA7\xA4\xEA\xB8\xB0")},
  };
  // 고양이 자전거 / 도서관 기차 / 우체국 병원 / 학교 시장 / 공원 경찰 / 등대 갈매기,
  // the last only in the page's <title>: the document's own title is kept
  // (TITLE2) but the search's text field does not take it; a title search
  // reads TITLE, the file name.
  std::map<std::string, std::string> keyOfWord;
  for (const Doc& d : docs) {
    std::string words = d.words.empty() ? d.bytes : d.words;
    std::string bytes = d.name == "u.txt"   ? words
                        : d.name == "e.txt" ? cp949(words)
                        : d.name == "p.html" ? "<html><body><p>" + words + "</p></body></html>"
                        : d.name == "t.html" ? "<html><head><title>" + words + "</title></head><body><p>x</p></body></html>"
                        : d.name == "d.docx" ? fixtures::docx(words, "T", "A")
                                             : fixtures::hwp5(words, "T", "A", true);
    std::string p = file(d.name, bytes);
    size_t blank = words.find(' ');
    keyOfWord[words.substr(0, blank)] = p;
    keyOfWord[words.substr(blank + 1)] = p;
  }
  std::string pdf = file("faq.pdf", fixtures::gunzip(fixtures::read_file("/usr/share/doc/debian/FAQ/debian-faq.ko.pdf.gz")));
  std::string jpg = file("a.jpg", "\xFF\xD8\xFF\xE0");
  // The manual's pages, copied (a few dozen keep the pass cheap).
  const std::string manual = "/usr/share/gimp/2.0/help/ko";
  mkdir((root_ + "/gimp").c_str(), 0700);
  std::vector<std::string> pages;
  for (const char* name : {"gimp-layer-new.html", "gimp-layer-dialog.html", "gimp-channel-dialog.html",
                           "gimp-tool-brush.html", "gimp-tools-paint.html", "gimp-concepts-layers.html",
                           "gimp-filters-intro.html", "gimp-tool-paintbrush.html", "gimp-image-flatten.html",
                           "gimp-layer-merge-down.html", "gimp-tool-eraser.html", "gimp-brush-dialog.html"}) {
    std::string bytes = fixtures::read_file(manual + "/" + name);
    if (bytes.empty()) continue;
    pages.push_back(file(std::string("gimp/") + name, bytes));
  }
  ASSERT_GE(pages.size(), 6u) << "gimp-help-ko is not installed";
  file(".hidden.txt", u("\xEA\xB3\xA0\xEC\x96\x91\xEC\x9D\xB4"));
  file("excluded/x.txt", u("\xEA\xB3\xA0\xEC\x96\x91\xEC\x9D\xB4"));
  ASSERT_EQ(mkfifo((root_ + "/pipe.txt").c_str(), 0600), 0);
  ASSERT_EQ(symlink(".", (root_ + "/loop").c_str()), 0);

  ASSERT_EQ(indexFileBulk(), 0);
  TS_TableSet search;
  TS_Manager* doc = search.GetTable(HWZI_VOLUME_FILE, kDoc);
  ASSERT_NE(doc, nullptr);
  // The field the search pages query for documents.
  auto find = [&](const std::string& utf8Word) {
    return ixtest::keysFinding(doc, cp949(utf8Word), "DOC_TEXT_INDEX");
  };
  const std::string titled = root_ + "/t.html";
  for (const auto& [word, key] : keyOfWord) {
    EXPECT_EQ(find(word), key == titled ? std::set<std::string>{} : std::set<std::string>{key})
        << utf8(cp949(word));
  }
  auto titledRecord = records(kDoc, titled, {"TITLE2"});
  ASSERT_EQ(titledRecord.size(), 1u);
  EXPECT_FALSE(titledRecord[0]["TITLE2"].empty());
  // Words of the manual: exactly the pages whose text shows the word are
  // found (a word in a link's title attribute is not the page's text).
  // The PDF's glyphs carry no Korean text to extract; its record holds
  // what the filter gives.
  auto pdfRecord = records(kDoc, pdf, {"BODY"});
  ASSERT_EQ(pdfRecord.size(), 1u);
  EXPECT_NE(pdfRecord[0]["BODY"].find("debian-faq"), std::string::npos);
  int manualWords = 0;
  for (const char* w : {"\xEB\xA0\x88\xEC\x9D\xB4\xEC\x96\xB4", "\xEC\xB1\x84\xEB\x84\x90",
                        "\xEB\xB8\x8C\xEB\x9F\xAC\xEC\x8B\x9C", "\xEC\x9D\xB4\xEB\xAF\xB8\xEC\xA7\x80",
                        "\xEB\x8F\x84\xEA\xB5\xAC", "\xED\x95\x84\xED\x84\xB0", "\xEC\x83\x89\xEC\x83\x81",
                        "\xEB\xA9\x94\xEB\x89\xB4"}) {  // 레이어 채널 브러시 이미지 도구 필터 색상 메뉴
    std::set<std::string> holding;
    for (const std::string& p : pages) {
      if (ixtest::visibleText(readAll(p)).find(w) != std::string::npos) holding.insert(p);
    }
    if (holding.empty()) continue;
    manualWords++;
    EXPECT_EQ(find(w), holding) << w;
  }
  EXPECT_GE(manualWords, 6);
  EXPECT_EQ(count(kMul, jpg), 1u);
  for (const std::string& p : {root_ + "/.hidden.txt", root_ + "/excluded/x.txt", root_ + "/pipe.txt",
                               root_ + "/loop/u.txt"}) {
    for (int t : {kDoc, kEtc, kMul}) EXPECT_EQ(count(t, p), 0u) << p;
  }
}

TEST(FileRecordParts, ExtensionIntTimeTextAndTraceLines) {
  EXPECT_EQ(extensionInt("DOC"), 4411204);
  EXPECT_EQ(extensionInt(""), 0);
  EXPECT_EQ(extensionInt("ABCDE"), 0x44434241);
  EXPECT_EQ(extensionInt(std::string("AB\x01\x90", 4)), 0x00014241);
  setenv("TZ", "Asia/Seoul", 1);
  tzset();
  EXPECT_EQ(timeText(0), "19700101090000");
  EXPECT_EQ(nameToCp949(kKorean + ".txt"), cp949(kKorean) + ".txt");
  EXPECT_EQ(nameToCp949("a\xFF" "b"), "a\xFF" "b");
  EXPECT_EQ(nameToCp949("\xF0\x9F\x98\x80x"), "x");  // no code-page form
}

}  // namespace
