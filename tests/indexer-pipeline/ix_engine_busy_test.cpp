// A full scan whose engine answers "busy" to every other write and read
// (the table layer's engine call table wrapped around the real engine):
// the retries leave one record per file, each with its text.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "indexer/hwzi.h"
#include "indexer/ts-engine.h"
#include "tests/indexer-pipeline/ix-engine-fixture.h"

namespace {

// Message buffers by session, sessions by volume and table, so a busy
// answer can leave its text where the table layer reads it.
std::mutex fakeLock;
// One map holds both links: a table's key leads to its volume, and a volume's key leads to its
// session.
std::map<const void*, const void*> ownerOf;
std::map<const void*, char*> messageOf;
std::atomic<int> callCount{0};
std::atomic<int> busyCount{0};

// Walks table to volume to session to buffer. A handle that was never recorded yields null at its
// step, and the null carries through to the result.
char* bufferOf(const void* table) {
  std::lock_guard<std::mutex> guard(fakeLock);
  const void* volume = ownerOf[table];
  return messageOf[ownerOf[volume]];
}
bool answerBusy(const void* table) {
  // The count is shared by select, insert and updateByID on whatever thread calls them: calls 0,
  // 2, 4 are candidates for busy, and 1, 3, 5 go through. A lone caller that retries at once
  // therefore succeeds on its second try.
  if (callCount.fetch_add(1) % 2 != 0) return false;
  char* buf = bufferOf(table);
  // Without a buffer there is nowhere to put the text, so the call goes to the real engine and
  // busyCount stays as it was.
  if (buf == nullptr) return false;
  strcpy(buf, "server busy");
  busyCount++;
  return true;
}

// Starts from the real engine's table and replaces six entries; the rest stay real. The lambdas
// capture nothing, so their state has to live at namespace scope.
TsEngineCalls busyCalls() {
  TsEngineCalls c = tsEngine();
  c.bindMessage = [](T_VRXC_SESSION* s, char* b) {
    {
      std::lock_guard<std::mutex> guard(fakeLock);
      messageOf[s] = b;
    }
    return VRXC_BindMessage(s, b);
  };
  c.openVolume = [](T_VRXC_SESSION* s, const char* n, int m, T_VRXC_VOLUME** v) {
    int r = VRXC_OpenVolume(s, n, m, v);
    std::lock_guard<std::mutex> guard(fakeLock);
    // The handle is recorded only after a successful open, when the engine has filled it in.
    if (r >= 0) ownerOf[*v] = s;
    return r;
  };
  c.openTable = [](T_VRXC_VOLUME* v, const char* n, T_VRXC_TABLE** t) {
    int r = VRXC_OpenTable(v, n, t);
    std::lock_guard<std::mutex> guard(fakeLock);
    if (r >= 0) ownerOf[*t] = v;
    return r;
  };
  c.select = [](T_VRXC_TABLE* t, int* ids, int* filled, int* total, int start, int count, const char* where,
                const char* order, int language, int charset) {
    if (answerBusy(t)) return -1;
    return VRXC_Select(t, ids, filled, total, start, count, where, order, language, charset);
  };
  c.insert = [](T_VRXC_TABLE* t, char** v, int* n, int language, int charset) {
    if (answerBusy(t)) return -1;
    return VRXC_Insert(t, v, n, language, charset);
  };
  c.updateByID = [](T_VRXC_TABLE* t, int id, char** v, int* n, int language, int charset) {
    if (answerBusy(t)) return -1;
    return VRXC_UpdateByID(t, id, v, n, language, charset);
  };
  return c;
}

class EngineBusy : public ixtest::EngineTree {
 public:
  // Also covers a test that returned early with the wrapped calls still installed: indexing is
  // finished and the tables are closed before the real calls come back.
  void TearDown() override {
    char err[2048] = "";
    finalizeIndexing(err);
    set_.CloseAll();
    tsSetEngineCalls(nullptr);
    ixtest::EngineTree::TearDown();
  }
};

TEST_F(EngineBusy, BusyAnswersDuringAPassLeaveOneRecordPerFile) {
  const char* words[] = {"apple", "banana", "cherry", "damson", "elder", "fig"};
  std::set<std::string> paths;
  for (const char* w : words) paths.insert(file(std::string(w) + ".txt", w));
  setNumber("I1", 1);
  setNumber("I23", 1);
  setText("I5", data());
  setText("I9", "TXT");
  // Static, because the table layer is given a pointer that stays installed until TearDown if the
  // test returns early.
  static const TsEngineCalls calls = busyCalls();
  tsSetEngineCalls(&calls);
  runFirstPass();
  if (HasFatalFailure()) return;
  char err[2048] = "";
  finalizeIndexing(err);
  // Without at least one busy answer the checks below would prove nothing about retries.
  EXPECT_GT(busyCount.load(), 0);
  tsSetEngineCalls(nullptr);
  for (const std::string& p : paths) {
    TS_Manager* t = set_.GetTable(HWZI_VOLUME_FILE, HWZI_TABLE_DOC);
    ASSERT_NE(t, nullptr);
    std::vector<int> ids;
    int filled = 0, total = 0;
    // A lost insert would give 0 ids here, and one stored twice would give 2.
    ASSERT_EQ(t->SelectAll(ids, &filled, &total, 0, 0, keyExpression(p.c_str()).c_str(), ""), 0);
    EXPECT_EQ(ids.size(), 1u) << p;
  }
  // The set of keys would hide a duplicate, which the count above catches; this shows that each
  // word leads to its own file alone.
  for (const char* w : words)
    EXPECT_EQ(keysOf(HWZI_TABLE_DOC, std::string("BODY = '") + w + "'"), std::set<std::string>{data() + "/" + w + ".txt"}) << w;
}

}  // namespace
