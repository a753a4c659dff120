// The shared record sweep over a fake engine: no match, a selection larger
// than the first room, a predicate, a failing delete, errors, and the
// checkpoint of the pass kind.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/ix-control.h"
#include "indexer/ix-sweep.h"
#include "indexer/ts-engine.h"
#include "indexer/ts-manager.h"
#include "tests/indexer-pipeline/ix-fixture.h"

namespace {

// Records with ids 1..matches and keys "k<id>".
struct Engine {
  // Error buffer handed over by the second call in the table. It must be set before fail() can
  // write to it.
  char* message = nullptr;
  int matches = 0;
  int selects = 0;
  std::string bound;
  std::set<int> deleted;
  // Ids start at 1, so -1 matches no record and no delete fails.
  int failDelete = -1;
  bool failSelect = false;
  std::string key;
};
// The table below holds plain function pointers, whose lambdas cannot capture anything, so they
// reach the current test's state through this pointer.
Engine* engine = nullptr;

// Made-up non-null handles. The fakes pass them around but never dereference them.
T_VRXC_SESSION* const kSession = reinterpret_cast<T_VRXC_SESSION*>(0x10);
T_VRXC_VOLUME* const kVolume = reinterpret_cast<T_VRXC_VOLUME*>(0x20);
T_VRXC_TABLE* const kTable = reinterpret_cast<T_VRXC_TABLE*>(0x30);

int fail(const char* text) {
  snprintf(engine->message, VRXC_ERROR_BUFFER_SIZE, "%s", text);
  return -1;
}

// Entries are matched to the members of TsEngineCalls by position, so a fake must keep its place,
// and the unused tail is filled with nullptr.
const TsEngineCalls kEngine = {
    [](char*, T_VRXC_LINK*, T_VRXC_SESSION** s) { *s = kSession; return 0; },
    [](T_VRXC_SESSION*, char* buffer) { engine->message = buffer; return 0; },
    [](T_VRXC_SESSION*) { return 0; },
    [](T_VRXC_SESSION*, const char*, int, T_VRXC_VOLUME** v) { *v = kVolume; return 0; },
    [](T_VRXC_VOLUME*) { return 0; },
    [](T_VRXC_VOLUME*, const char*, T_VRXC_TABLE** t) { *t = kTable; return 0; },
    [](T_VRXC_TABLE*) { return 0; },
    [](T_VRXC_TABLE*, const char* fields) { engine->bound = fields; return 0; },
    [](T_VRXC_TABLE*, int id, char** values, int* lengths) {
      // The text lives in the engine because values[0] points into it after the return. The next
      // fetch overwrites it, so a caller has to use or copy the key before then.
      engine->key = "k" + std::to_string(id);
      values[0] = engine->key.data();
      lengths[0] = static_cast<int>(engine->key.size());
      return 0;
    },
    [](T_VRXC_TABLE*, int* ids, int* filled, int* total, int start, int count, const char*, const char*, int, int) {
      // Counted before the failure check, so refused selects count too. The total reports every
      // match even when fewer ids fit, which is how a caller learns that its room was too small.
      // With 5 matches and start 0, ids 1 to 5 are filled in.
      ++engine->selects;
      if (engine->failSelect) return fail("select refused.");
      *total = engine->matches;
      *filled = std::max(0, std::min(count, engine->matches - start));
      for (int i = 0; i < *filled; ++i) ids[i] = start + i + 1;
      return 0;
    },
    [](T_VRXC_TABLE*, char**, int*, int, int) { return 0; },
    [](T_VRXC_TABLE*, int, char**, int*, int, int) { return 0; },
    [](T_VRXC_TABLE*, const char*, char**, int*, int, int, int*) { return 0; },
    [](T_VRXC_TABLE*, int id, int) {
      // The refusal comes before the insert, so a failed id never shows up in the deleted set.
      if (id == engine->failDelete) return fail("locked record.");
      engine->deleted.insert(id);
      return 0;
    },
    [](T_VRXC_TABLE*, const char*, int, int, int, int*) { return 0; },
    [](T_VRXC_TABLE*, int* count) { *count = 0; return 0; },
    [](T_VRXC_TABLE*, const char*) { return 0; },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

class Sweep : public ixtest::ScratchTree {
 public:
  // The engine pointer is set before the call table is installed, since the fakes follow it
  // without a null check.
  void SetUp() override {
    ixtest::ScratchTree::SetUp();
    engine = &e_;
    tsSetEngineCalls(&kEngine);
    setEngineLinkForTests(reinterpret_cast<T_VRXC_LINK*>(0x1));
    // The checkpoints answer as in a running, resumed full scan.
    char err[2048] = "";
    ASSERT_EQ(initializeIndexing(err), 0);
    resumeFullScan();
  }
  // Tables are closed while the fake calls and the engine pointer are still in place, because
  // closing may go through them. The chat flag is global and one test raises it, so it is lowered
  // here for the next.
  void TearDown() override {
    char err[2048] = "";
    finalizeIndexing(err);
    setStartIndexingChat(false);
    tables_.CloseAll();
    setEngineLinkForTests(nullptr);
    tsSetEngineCalls(nullptr);
    engine = nullptr;
    ixtest::ScratchTree::TearDown();
  }
  Engine e_;
  TS_TableSet tables_;
};

TEST_F(Sweep, DeletesWhatMatchesAndWhatThePredicateAccepts) {
  struct Case {
    int matches;
    std::function<bool(const std::string&)> predicate;
    int failDelete;
    int expectedCount;
    int expectedSelects;
  } cases[] = {
      {0, nullptr, -1, 0, 1},
      {5, nullptr, -1, 5, 1},
      {5, [](const std::string& key) { return key != "k2" && key != "k4"; }, -1, 3, 1},
      // A failing delete is logged and skipped.
      {5, nullptr, 3, 4, 1},
      // More than the first room: a second select with room for all.
      {150000, nullptr, -1, 150000, 2},
  };
  // The predicate row turns down k2 and k4, leaving records 1, 3 and 5. In the failing row id 3 is
  // refused, and the other four are still deleted and counted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.matches);
    // A fresh engine, and fresh tables bound to it.
    tables_.CloseAll();
    // This also resets the message pointer to null, so the tables have to bind again before fail()
    // can report anything.
    e_ = Engine();
    e_.matches = c.matches;
    e_.failDelete = c.failDelete;
    clearLog();
    // Starting from -1 shows that the sweep writes the count itself, even when it is 0.
    int deleted = -1;
    ASSERT_EQ(deleteRecordsByExpr(kPassFile, tables_, HWZI_VOLUME_FILE, HWZI_TABLE_DOC, "PATH = '/x*'", &deleted,
                                  c.predicate),
              0);
    EXPECT_EQ(deleted, c.expectedCount);
    // The engine's own record of deletions is compared with the reported count, so a wrong count
    // cannot pass by itself.
    EXPECT_EQ(static_cast<int>(e_.deleted.size()), c.expectedCount);
    EXPECT_EQ(e_.selects, c.expectedSelects);
    // The key is the one field the sweep binds, and it is what the predicate receives.
    EXPECT_EQ(e_.bound, "KEY");
    EXPECT_NE(log().find("\tDeleted record: count = " + std::to_string(c.expectedCount)), std::string::npos);
    if (c.failDelete > 0) {
      EXPECT_NE(log().find("\tError: TS_Manager DeleteByID failure(3)"), std::string::npos);
    }
  }
}

TEST_F(Sweep, ASelectFailureIsAnError) {
  e_.failSelect = true;
  int deleted = -1;
  // A failed select returns 1, distinct from the 0 of a finished sweep and the -1 of a stopped
  // one.
  EXPECT_EQ(deleteRecordsByExpr(kPassFile, tables_, HWZI_VOLUME_FILE, HWZI_TABLE_DOC, "KEY = 'a'", &deleted), 1);
  EXPECT_NE(log().find("\tError: TS_Manager Select failure\n\t\tselect refused."), std::string::npos);
  EXPECT_TRUE(e_.deleted.empty());
}

TEST_F(Sweep, ASweepStopsAtTheCheckpointOfItsPassKind) {
  e_.matches = 3;
  // Raising the chat start flag makes the checkpoint of a running chat pass tell it to stop.
  setStartIndexingChat(true);
  int deleted = -1;
  EXPECT_EQ(deleteRecordsByExpr(kPassChat, tables_, HWZI_VOLUME_FILE, HWZI_TABLE_CHAT, "KEY = 'a'", &deleted), -1);
  EXPECT_TRUE(e_.deleted.empty());
  // The flag is still up, yet a history pass ignores it and deletes all three records, so the stop
  // depends on the pass kind and not on the flag alone.
  EXPECT_EQ(deleteRecordsByExpr(kPassHistory, tables_, HWZI_VOLUME_HIST, HWZI_TABLE_HIST, "KEY = 'a'", &deleted), 0);
  EXPECT_EQ(deleted, 3);
}

}  // namespace
