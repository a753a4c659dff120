// A full scan whose filter daemon is killed in the middle of the pass: the
// documents it could not read are stored marked incomplete (SUB2 "F"), and
// the next pass, with the daemon back, fills their BODY.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "tests/doc-fixtures/doc-fixtures.h"
#include "tests/indexer-pipeline/ix-engine-fixture.h"

namespace {

class EngineFilter : public ixtest::EngineTree {
 public:
  // The fields of a key's DOC record, "" when there is none.
  std::vector<std::string> fields(const std::string& key, const char* names, int n) {
    std::vector<std::string> out(static_cast<size_t>(n));
    TS_Manager* t = set_.GetTable(HWZI_VOLUME_FILE, HWZI_TABLE_DOC);
    std::vector<int> ids;
    int filled = 0, total = 0;
    if (t == nullptr || t->SelectAll(ids, &filled, &total, 0, 0, keyExpression(key.c_str()).c_str(), "") != 0 ||
        ids.size() != 1)
      return out;
    t->BindField(names);
    std::vector<char*> v(static_cast<size_t>(n), nullptr);
    std::vector<int> len(static_cast<size_t>(n), 0);
    if (t->GetByID(ids[0], v.data(), len.data()) != 0) return out;
    for (int i = 0; i < n; i++)
      if (v[i] != nullptr) out[i].assign(v[i], static_cast<size_t>(len[i]));
    return out;
  }
};

TEST_F(EngineFilter, ADaemonKilledInAPassLeavesIncompleteTextsTheNextPassFills) {
  // The daemon of the first start dies at once, as one killed while it
  // worked; later starts run the real one.
  std::string marker = root_ + "/killed";
  std::string program = root_ + "/prog/bin/TQV-F";
  ixtest::writeWhole(program, "#!/bin/sh\nif [ ! -e '" + marker + "' ]; then touch '" + marker +
                                  "'; kill -9 $$; fi\nexec '" + std::string(TQVF_PROGRAM) +
                                  "' \"$1\" 0 \"$3\" \"$4\"\n");
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  // The daemon's start window is on the test clock: real time, so the
  // real daemon can come up within it.
  sy_clock_set_speed(1);
  char err[2048] = "";
  finalizeTxf(err);
  ASSERT_EQ(initTxf(err), 0) << err;
  const char* words[] = {"apple", "banana", "cherry"};
  std::vector<std::string> docs;
  for (const char* w : words) docs.push_back(file(std::string(w) + ".docx", fixtures::docx(w, "T", "A")));
  setNumber("I1", 1);
  setNumber("I23", 1);
  setText("I5", data());
  setText("I9", "DOCX");
  runFirstPass();
  if (HasFatalFailure()) return;
  int incomplete = 0;
  for (const std::string& d : docs) {
    incomplete += fields(d, "SUB2", 1)[0] == "F";
  }
  EXPECT_GE(incomplete, 1) << log();

  int before = walkedPasses();
  startIndexing();
  ASSERT_TRUE(ixtest::eventually([&] { return walkedPasses() > before; })) << log();
  ASSERT_TRUE(ixtest::eventually([] { return !isBulkIndexingActive(); }));
  for (size_t i = 0; i < docs.size(); i++) {
    std::vector<std::string> f = fields(docs[i], "BODY SUB2", 2);
    EXPECT_NE(f[0].find(words[i]), std::string::npos) << docs[i] << log();
    EXPECT_EQ(f[1], "") << docs[i];
  }
}

}  // namespace
