// The file source end to end: the settings read from a registry (I1 = 1,
// I23 = 1, I5 the folder, I6 an excluded folder below it), the control
// bound into the file indexer's hooks, the indexer bound into the threads'
// record, and the file thread's full scan run by startIndexing and
// resumeFullScan on a real local engine with the client schema. After the
// pass Korean words find the right KEYs, the picture has its MUL record,
// and hidden files, a FIFO, a symbolic-link loop and the excluded folder
// are absent.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "tests/indexer-pipeline/ix-engine-fixture.h"
#include "tests/sys/sy-iconv_fixture.h"

namespace {

class FullScan : public ixtest::EngineTree {};

TEST_F(FullScan, ThePassIndexesTheFolderAndLeavesOutWhatItMust) {
  // 고양이 자전거 / 도서관 기차 / 우체국 병원
  const std::string w[6] = {"\xEA\xB3\xA0\xEC\x96\x91\xEC\x9D\xB4", "\xEC\x9E\x90\xEC\xA0\x84\xEA\xB1\xB0",
                            "\xEB\x8F\x84\xEC\x84\x9C\xEA\xB4\x80", "\xEA\xB8\xB0\xEC\xB0\xA8",
                            "\xEC\x9A\xB0\xEC\xB2\xB4\xEA\xB5\xAD", "\xEB\xB3\x91\xEC\x9B\x90"};
  std::string utf = file("u.txt", w[0] + " " + w[1]);
  std::string euc = file("e.txt", cp949(w[2] + " " + w[3]));
  std::string page = file("p.html", "<html><title>t</title><body><p>" + w[4] + "</p><p>" + w[5] + "</body></html>");
  std::string jpg = file("a.jpg", "\xFF\xD8\xFF\xE0");
  std::vector<std::string> leftOut = makeLeftOut(w[0]);
  setFileSource("TXT;HTML", "JPG");

  runFirstPass();
  if (HasFatalFailure()) return;

  const std::string* owner[6] = {&utf, &utf, &euc, &euc, &page, &page};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(keysOf(HWZI_TABLE_DOC, "BODY = '" + cp949(w[i]) + "'"), std::set<std::string>{*owner[i]}) << i;
  }
  EXPECT_EQ(keysOf(HWZI_TABLE_MUL, keyExpression(jpg.c_str())).size(), 1u);
  std::set<std::string> all = keysOf(HWZI_TABLE_DOC, "");
  for (const std::string& absent : leftOut) EXPECT_EQ(all.count(absent), 0u) << absent;
  EXPECT_EQ(all.size(), 3u);
}

}  // namespace
