// The indexing engine run as its host runs it, end to end: an installation
// (engine configuration, filter program) whose registry holds the indexing
// settings (I1 = 1, I23 = 1, I5 the folder, I6 a folder below it); then
// HWZI_CreateVolume, HWZI_Initialize (which reads the settings and starts
// the indexing threads, the detector and the socket server), and the
// host's start and resume of the full scan. The folder holds pages of the
// Korean GIMP manual, generated DOCX, HWP 5 and PDF files, texts in UTF-8
// and code page 949 and a JPEG. After the pass, twenty Korean words each
// find exactly the files whose text shows them, the JPEG has its MUL
// record, and hidden files, a FIFO, a symbolic-link loop and the excluded
// folder are absent.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/ts-manager.h"
#include "src-ts/hwzl.h"
#include "sys/sy-clock.h"
#include "tests/doc-fixtures/doc-fixtures.h"
#include "tests/indexer-pipeline/ix-engine-fixture.h"
#include "tests/indexer-pipeline/ix-host-fixture.h"
#include "tests/indexer-pipeline/ix-words.h"
#include "tests/indexer/engine-install.h"

namespace {

using fixtures::cp949;

class Host : public ixtest::HostTree {
 public:
  void SetUp() override {
    ixtest::HostTree::SetUp();
    if (HasFatalFailure()) return;
    std::string filter = root_ + "/prog/bin/TQV-F";
    ixtest::writeWhole(filter, "#!/bin/sh\nexec '" + std::string(TQVF_PROGRAM) + "' \"$1\" 0 \"$3\" \"$4\"\n");
    ASSERT_EQ(chmod(filter.c_str(), 0755), 0);
  }
  void TearDown() override {
    set_.CloseAll();
    ixtest::HostTree::TearDown();
  }

  TS_TableSet set_;
};

TEST_F(Host, AFullScanStartedByTheHostFindsTheFolderByItsKoreanWords) {
  // What each file shows a reader, in UTF-8: the words looked for are
  // expected in exactly the files whose text holds them.
  std::map<std::string, std::string> shown;
  auto add = [&](const std::string& name, const std::string& bytes, const std::string& text) {
    shown[file(name, bytes)] = text;
  };
  // 고양이 자전거 / 도서관 기차 / 우체국 병원 / 학교 시장 / 공원 경찰 / 바다 하늘
  const std::vector<std::string> words = {
      "\xEA\xB3\xA0\xEC\x96\x91\xEC\x9D\xB4", "\xEC\x9E\x90\xEC\xA0\x84\xEA\xB1\xB0",
      "\xEB\x8F\x84\xEC\x84\x9C\xEA\xB4\x80", "\xEA\xB8\xB0\xEC\xB0\xA8",
      "\xEC\x9A\xB0\xEC\xB2\xB4\xEA\xB5\xAD", "\xEB\xB3\x91\xEC\x9B\x90",
      "\xED\x95\x99\xEA\xB5\x90",             "\xEC\x8B\x9C\xEC\x9E\xA5",
      "\xEA\xB3\xB5\xEC\x9B\x90",             "\xEA\xB2\xBD\xEC\xB0\xB0",
      "\xEB\xB0\x94\xEB\x8B\xA4",             "\xED\x95\x98\xEB\x8A\x98",
  };
  auto pair = [&](size_t i) { return words[2 * i] + " " + words[2 * i + 1]; };
  // Inflected forms, as text has them: the particles must not keep a
  // file from being found.
  add("u.txt", words[0] + "\xEC\x99\x80 " + words[1], pair(0));  // 고양이와
  add("e.txt", cp949(pair(1)), pair(1));
  add("p.html", "<html><title>t</title><body><p>" + words[4] + "</p><p>" + words[5] + "</body></html>", pair(2));
  add("docs/d.docx", fixtures::docx(pair(3), "T", "A"), pair(3));
  add("docs/h.hwp", fixtures::hwp5(pair(4), "T", "A", true), pair(4));
  add("docs/k.pdf", fixtures::pdf(pair(5)), pair(5));
  // Pages of the manual, copied with its folder name; a dozen keep the
  // pass cheap.
  const std::string manual = "/usr/share/gimp/2.0/help/ko";
  for (const char* name :
       {"gimp-using-setup-tile-cache.html", "gimp-concepts-undo.html", "gimp-introduction-history-2-2.html",
        "gimp-concepts-patterns.html", "gimp-using-brushes.html", "gimp-using-fonts.html",
        "gimp-tutorial-quickie-change-mode.html", "gimp-tutorial-quickie-scale.html",
        "gimp-tutorial-quickie-crop.html", "gimp-tutorial-quickie-jpeg.html", "plug-in-plug-in-details.html",
        "plug-in-dbbrowser.html"}) {
    std::string bytes = fixtures::read_file(manual + "/" + name);
    ASSERT_FALSE(bytes.empty()) << "gimp-help-ko is not installed: " << name;
    add(std::string("ko/") + name, bytes, ixtest::visibleText(bytes));
  }
  std::string jpg = file("a.jpg", "\xFF\xD8\xFF\xE0");
  std::vector<std::string> leftOut = makeLeftOut(words[0]);
  setFileSource("TXT;HTML;DOCX;HWP;PDF", "JPG");

  startAndScan();
  if (HasFatalFailure()) return;

  // 레이어 채널 필터 색상 메모리 플러그인 픽셀 경로
  std::vector<std::string> all = words;
  for (const char* w : {"\xEB\xA0\x88\xEC\x9D\xB4\xEC\x96\xB4", "\xEC\xB1\x84\xEB\x84\x90",
                        "\xED\x95\x84\xED\x84\xB0", "\xEC\x83\x89\xEC\x83\x81",
                        "\xEB\xA9\x94\xEB\xAA\xA8\xEB\xA6\xAC", "\xED\x94\x8C\xEB\x9F\xAC\xEA\xB7\xB8\xEC\x9D\xB8",
                        "\xED\x94\xBD\xEC\x85\x80", "\xEA\xB2\xBD\xEB\xA1\x9C"})
    all.push_back(w);
  ASSERT_EQ(all.size(), 20u);
  TS_Manager* doc = set_.GetTable(HWZI_VOLUME_FILE, HWZI_TABLE_DOC);
  ASSERT_NE(doc, nullptr);
  for (const std::string& w : all) {
    std::set<std::string> expected;
    for (const auto& [path, text] : shown)
      if (text.find(w) != std::string::npos) expected.insert(path);
    EXPECT_FALSE(expected.empty()) << w;
    EXPECT_EQ(ixtest::keysFinding(doc, cp949(w)), expected) << w;
  }

  EXPECT_EQ(ixtest::keysWhere(set_, HWZI_TABLE_MUL, keyExpression(jpg.c_str())).size(), 1u);
  std::set<std::string> indexed;
  for (const auto& entry : shown) indexed.insert(entry.first);
  EXPECT_EQ(ixtest::keysWhere(set_, HWZI_TABLE_DOC, ""), indexed);
  for (int table : {HWZI_TABLE_DOC, HWZI_TABLE_ETC, HWZI_TABLE_MUL})
    for (const std::string& absent : leftOut)
      EXPECT_TRUE(ixtest::keysWhere(set_, table, keyExpression(absent.c_str())).empty()) << absent;
  EXPECT_EQ(status("IS_FULL_SCAN_STATE"), "NO");
}

}  // namespace
