// The engine table layer over a fake engine: the busy rule, the key
// expression, the bind cache, selections that outgrow their first room,
// duplicate keys, meta fields and the table set's ids.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/iz-log.h"
#include "indexer/ts-engine.h"
#include "indexer/ts-manager.h"
#include "sys/sy-clock.h"
#include "tests/tqv-test-scratch.h"

namespace {

// One fake engine per test: answers are scripted per call kind.
struct Fake {
  // Error buffer the table layer hands over through the second entry of kFake. It stays null until
  // that call, so an entry may use fail() only once the buffer is registered.
  char* message = nullptr;
  int binds = 0, selects = 0, loads = 0, opens = 0;
  int calls = 0;                     // of the retried operation under test (insert or ranked retrieval)
  std::vector<std::string> answers;  // its failure texts in order; "" is success
  int matches = 0;                          // what every select reports as total
  // The record count that the update and delete entries report; 0 plays a key that matches
  // nothing.
  int updated = 1;
  // Where texts of selects, updates and deletes in call order, so back() is the latest one sent.
  std::vector<std::string> wheres;
  bool failBind = false;
};
// The engine table holds plain function pointers, so its lambdas cannot capture the fixture and
// reach the state of the running test through this pointer. SetUp points it at f_, and TearDown
// clears it.
Fake* fake = nullptr;

// These handles are made-up non-null addresses. The fake hands them out and ignores them when they
// come back, so nothing may dereference them.
T_VRXC_SESSION* const kSession = reinterpret_cast<T_VRXC_SESSION*>(0x10);
T_VRXC_VOLUME* const kVolume = reinterpret_cast<T_VRXC_VOLUME*>(0x20);
T_VRXC_TABLE* const kTable = reinterpret_cast<T_VRXC_TABLE*>(0x30);

// Cuts the text to the engine's buffer size and returns the failure code, so that an entry can
// fail in one return statement.
int fail(const char* text) {
  snprintf(fake->message, VRXC_ERROR_BUFFER_SIZE, "%s", text);
  return -1;
}

// The call number picks the scripted text, and running past the end of the list counts as success.
// With {"page 3 busy (C1922).", ""} call 0 fails, and call 1 and later ones succeed.
int answer() {
  size_t i = static_cast<size_t>(fake->calls++);
  if (i < fake->answers.size() && !fake->answers[i].empty()) return fail(fake->answers[i].c_str());
  return 0;
}

// Entries are matched to TsEngineCalls by position, so their order must follow that struct; two
// swapped entries of the same signature would still compile. No test may reach the nullptr slots.
// The ranked retrieval entry follows the script only when language and charset are both 1 and
// otherwise fails with "code", which makes a wrong argument visible.
const TsEngineCalls kFake = {
    [](char*, T_VRXC_LINK*, T_VRXC_SESSION** s) { *s = kSession; return 0; },
    [](T_VRXC_SESSION*, char* buffer) { fake->message = buffer; return 0; },
    [](T_VRXC_SESSION*) { return 0; },
    [](T_VRXC_SESSION*, const char* name, int, T_VRXC_VOLUME** v) {
      // Just the volume named "file" opens, which lets TableSetIds provoke a failed open with the
      // mail volume.
      if (strcmp(name, "file") != 0) return fail("no such volume.");
      *v = kVolume;
      return 0;
    },
    [](T_VRXC_VOLUME*) { return 0; },
    [](T_VRXC_VOLUME*, const char*, T_VRXC_TABLE** t) { ++fake->opens; *t = kTable; return 0; },
    [](T_VRXC_TABLE*) { return 0; },
    [](T_VRXC_TABLE*, const char*) {
      // Counted before the outcome is chosen, so failed binds are included.
      ++fake->binds;
      return fake->failBind ? fail("no such field.") : 0;
    },
    [](T_VRXC_TABLE*, int, char**, int*) { return 0; },
    [](T_VRXC_TABLE*, int* ids, int* filled, int* total, int start, int count, const char* where, const char*, int,
       int) {
      ++fake->selects;
      fake->wheres.push_back(where);
      *total = fake->matches;
      *filled = std::max(0, std::min(count, fake->matches - start));
      // An id tells its position in the full result: with start 0 the third id is 102. The total
      // reports all matches even when count cuts the filled part short, which is how a caller
      // learns that its room was too small.
      for (int i = 0; i < *filled; ++i) ids[i] = 100 + start + i;
      return 0;
    },
    [](T_VRXC_TABLE*, char**, int*, int, int) { return answer(); },
    [](T_VRXC_TABLE*, int, char**, int*, int, int) { return 0; },
    [](T_VRXC_TABLE*, const char* where, char**, int*, int, int, int* count) {
      fake->wheres.push_back(where);
      *count = fake->updated;
      return 0;
    },
    [](T_VRXC_TABLE*, int, int) { return 0; },
    [](T_VRXC_TABLE*, const char* where, int, int, int, int* count) {
      fake->wheres.push_back(where);
      *count = fake->updated;
      return 0;
    },
    [](T_VRXC_TABLE*, int* count) { *count = 0; return 0; },
    [](T_VRXC_TABLE*, const char*) { ++fake->loads; return 0; },
    nullptr,
    [](T_VRXC_TABLE*, int*, unsigned int*, int*, int*, int*, int, int, int, char**, int*, int*, int, const char*,
       const char*, int language, int charset) { return language == 1 && charset == 1 ? answer() : fail("code"); },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

class TableLayer : public ::testing::Test {
 protected:
  // The order matters: the program folder decides where the log is written, and the fake, its call
  // table and the link must be in place before GetTable, which opens DOC through them.
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("ts-manager"));
    root_ = scratch_.path();
    setProgramFolder(root_);
    fake = &f_;
    tsSetEngineCalls(&kFake);
    setEngineLinkForTests(reinterpret_cast<T_VRXC_LINK*>(0x1));
    doc_ = set_.GetTable(HWZI_VOLUME_FILE, HWZI_TABLE_DOC);
    ASSERT_NE(doc_, nullptr) << set_.GetErrorText();
  }
  // The tables are closed first, while the fake can still answer any engine call this makes. The
  // scratch folder goes last because the log lies in it.
  void TearDown() override {
    set_.CloseAll();
    setEngineLinkForTests(nullptr);
    tsSetEngineCalls(nullptr);
    fake = nullptr;
    setProgramFolder("");
    scratch_.remove();
  }
  // A log that cannot be opened reads as empty and gives 0. The log grows during a test, so a
  // caller interested in one step compares the counts before and after it.
  int logCount(const std::string& needle) {
    std::ifstream in(root_ + "/temp/hwz.log");
    std::stringstream s;
    s << in.rdbuf();
    std::string all = s.str();
    int n = 0;
    for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
    return n;
  }
  Fake f_;
  TS_TableSet set_;
  TS_Manager* doc_ = nullptr;
  TqvScratchDir scratch_;
  std::string root_;
};

TEST_F(TableLayer, BusyRule) {
  SyClockSpeedScope fast(1000);
  // rc is the expected result, calls the number of engine attempts and busyLines the number of log
  // lines. In the first case the sixth answer would succeed, but the operation gives up after five
  // busy ones and returns 1. In the second, "busy" inside a longer text also leads to a retry. In
  // the third, any other error ends the operation at the first attempt.
  struct Case {
    std::vector<std::string> answers;
    int rc, calls, busyLines;
  } cases[] = {
      {{"index busy.", "index busy.", "index busy.", "index busy.", "index busy.", ""}, 1, 5, 5},
      {{"page 3 busy (C1922).", ""}, 0, 2, 1},
      {{"invalid value at 1th field (0, 5)."}, 1, 1, 0},
  };
  TS_Manager* doc = doc_;
  // Both operations end in answer(), so one set of cases holds for both. The null arguments are
  // harmless here because the fake does not look at them.
  const std::function<int()> operations[] = {
      [doc] { return doc->Insert(nullptr, nullptr); },
      [doc] {
        return doc->QXRetrieve(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 0, "",
                               "");
      },
  };
  for (const auto& operation : operations) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.answers[0]);
      // answer() uses this counter as its index; without the reset the next case would begin in
      // the middle of its list.
      f_.calls = 0;
      f_.answers = c.answers;
      int before = logCount("\t\tbusy: ");
      int64_t start = sy_clock_ms();
      EXPECT_EQ(operation(), c.rc);
      EXPECT_EQ(f_.calls, c.calls);
      EXPECT_EQ(logCount("\t\tbusy: ") - before, c.busyLines);
      // Each busy answer must cost at least 1000 ms on this clock, the last one before giving up
      // included: five of them make 5000.
      EXPECT_GE(sy_clock_ms() - start, 1000 * c.busyLines);
    }
    EXPECT_STREQ(doc_->GetErrorText(), "invalid value at 1th field (0, 5).");
  }
}

// Apostrophe, backslash, question mark and asterisk each get a backslash in front, so a key is
// matched literally and cannot end the quoted text early. An empty key still gives a complete
// expression.
TEST(KeyExpression, EscapesEveryQueryMetaCharacter) {
  struct Case {
    const char* key;
    const char* expr;
  } cases[] = {
      {"O'Neil", "KEY = 'O\\'Neil'"},
      {"\\", "KEY = '\\\\'"},
      {"a?b*c", "KEY = 'a\\?b\\*c'"},
      {"", "KEY = ''"},
  };
  for (const Case& c : cases) EXPECT_EQ(keyExpression(c.key), c.expr) << c.key;
}

TEST_F(TableLayer, BindFieldSkipsOnlyARepeatOfASuccessfulBind) {
  EXPECT_EQ(doc_->BindField("KEY TITLE"), 0);
  EXPECT_EQ(doc_->BindField("KEY TITLE"), 0);
  EXPECT_EQ(f_.binds, 1);
  f_.failBind = true;
  // A failed bind must not be remembered. The same fields are therefore sent again below, which
  // makes three engine binds: "KEY TITLE" once and "KEY" twice.
  EXPECT_EQ(doc_->BindField("KEY"), 1);
  f_.failBind = false;
  EXPECT_EQ(doc_->BindField("KEY"), 0);
  EXPECT_EQ(f_.binds, 3);
}

TEST_F(TableLayer, SelectAllGrowsToTheTotalOnlyWhenNeeded) {
  // A count of 0 asks for all matches. 20000 ids fit the first room, so one select is enough;
  // 25000 do not, so a second select follows once the total is known. With a count of 10 the
  // larger total causes no second select.
  struct Case {
    int matches, count, selects;
    size_t ids;
  } cases[] = {{25000, 0, 2, 25000}, {20000, 0, 1, 20000}, {25000, 10, 1, 10}, {0, 0, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.matches);
    f_.matches = c.matches;
    f_.selects = 0;
    std::vector<int> ids;
    int filled = -1, total = -1;
    EXPECT_EQ(doc_->SelectAll(ids, &filled, &total, 0, c.count, "", ""), 0);
    EXPECT_EQ(f_.selects, c.selects);
    EXPECT_EQ(ids.size(), c.ids);
    if (!ids.empty()) {
      // The fake numbers ids from 100, so 25000 of them must end at 25099; leftovers of the
      // smaller first room would show here.
      EXPECT_EQ(ids.back(), 100 + static_cast<int>(c.ids) - 1);
    }
  }
}

TEST_F(TableLayer, KeyOperationsOnMissingAndDuplicateKeys) {
  int id = -7;
  f_.matches = 0;
  EXPECT_EQ(doc_->GetIDByKey("/a", &id), 1);
  EXPECT_STREQ(doc_->GetErrorText(), "doesnot exist");
  // Update and delete learn that the key is missing from the engine's count of 0, although the
  // engine call itself succeeds.
  f_.updated = 0;
  EXPECT_EQ(doc_->UpdateByKey("/a", nullptr, nullptr), 1);
  EXPECT_STREQ(doc_->GetErrorText(), "doesnot exist");
  EXPECT_EQ(doc_->DeleteByKey("/a"), 1);
  EXPECT_EQ(f_.wheres.back(), "KEY = '/a'");
  // Two records with one key: the first id, and the duplicate logged.
  f_.matches = 2;
  ASSERT_EQ(doc_->GetIDByKey("/dup", &id), 0);
  EXPECT_EQ(id, 100);
  EXPECT_EQ(logCount("/dup"), 1);
  bool exists = false;
  EXPECT_EQ(doc_->ExistsByKey("/dup", &exists), 0);
  EXPECT_TRUE(exists);
}

TEST_F(TableLayer, MetaFieldsLoadOnce) {
  EXPECT_EQ(doc_->LoadMetaField("TITLE"), 0);
  EXPECT_EQ(f_.loads, 0);
  EXPECT_EQ(doc_->LoadMetaField("TIME"), 0);
  EXPECT_EQ(doc_->LoadMetaField("TIME"), 0);
  EXPECT_EQ(f_.loads, 1);
  // Starts as true so that a call which leaves it untouched fails the check.
  bool meta = true;
  doc_->IsMetaField("TYPE", &meta);
  EXPECT_FALSE(meta);  // TYPE is a meta field of MAIL only
}

TEST_F(TableLayer, TableSetIds) {
  EXPECT_EQ(set_.GetTable(5, 0), doc_);  // an open slot ignores the volume id
  EXPECT_EQ(set_.GetTable(0, 64), nullptr);
  EXPECT_STREQ(set_.GetErrorText(), "no such table ID");
  // Volume 3 is refused here, while volume 5 passed above because the DOC slot was already open.
  EXPECT_EQ(set_.GetTable(3, 1), nullptr);
  EXPECT_STREQ(set_.GetErrorText(), "no such volume ID");
  EXPECT_EQ(set_.GetTable(0, 9), nullptr);
  EXPECT_STREQ(set_.GetErrorText(), "no such table ID");
  // A failed open leaves the slot empty and keeps the engine's text.
  EXPECT_EQ(set_.GetTable(HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL), nullptr);
  EXPECT_STREQ(set_.GetErrorText(), "no such volume.");
  EXPECT_EQ(logCount("table DOC opened"), 1);
}

TEST_F(TableLayer, VolumePathsComeFromTheFirstQuotedTextBesideTheProgram) {
  // The program folder is <root>/bin, so "../bin" is that same folder.
  std::string prog = root_ + "/bin";
  ASSERT_EQ(mkdir(prog.c_str(), 0700), 0);
  setProgramFolder(prog);
  struct Case {
    const char* file;
    const char* mail;
    const char* err;
  } cases[] = {
      {"x \"only", "\"/v/mail\"", "cannot read volume file path\n\tcannot find second '\"'"},
      {"\"/v/fi le/\" \"other\"", "none", "cannot read volume mail path\n\tcannot find '\"'"},
  };
  for (const Case& c : cases) {
    std::ofstream(prog + "/file.rc") << c.file;
    std::ofstream(prog + "/mail.rc") << c.mail;
    char err[VRXC_ERROR_BUFFER_SIZE] = "";
    EXPECT_EQ(TS_Initialize(err, "/nonexistent.rc"), 1);
    EXPECT_STREQ(err, c.err);
  }
  // The path read before the mail error is kept, with its space and trailing slash, and the second
  // quoted text is ignored.
  EXPECT_EQ(volumePath(HWZI_VOLUME_FILE), "/v/fi le/");
}

}  // namespace
