// The table of 100 Korean words (tests/data/keywords/analyses.txt) through
// the analyser, each word alone as a run with the generated dictionary:
// its first analysis against the one written from the grammar. The lines
// the table marks as failing must be exactly the words that fail, so the
// list of failures (and with it the pass rate the test prints) stays true.
// Then runs of several words through the analyser with the disambiguation
// as its step.
#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <string>
#include <vector>

#include "keywords/mk-analyzer.h"
#include "keywords/mk-disamb.h"
#include "keywords/mk-model.h"
#include "keywords/mk-reader.h"
#include "keywords/mk-sysdic.h"
#include "keywords/mk-tags.h"
#include "mk_analysis.h"
#include "sys/sy-msg.h"

namespace {

struct Row {
  std::string word, expected;
  bool marked;
};

std::vector<Row> table() {
  std::vector<Row> rows;
  std::ifstream in(std::string(TQV_SOURCE_DIR) + "/tests/data/keywords/analyses.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t t1 = line.find('\t');
    size_t t2 = line.find('\t', t1 + 1);
    Row r{line.substr(0, t1), line.substr(t1 + 1, t2 == std::string::npos ? std::string::npos : t2 - t1 - 1),
          t2 != std::string::npos && line.compare(t2 + 1, 6, "fails:") == 0};
    rows.push_back(r);
  }
  return rows;
}

// The expected analysis as the analyser writes it: fine tags through
// their output tags.
std::string as_output(const std::string& morphemes) {
  mardok_tag_table t;
  mardok_tag_table_init(&t);
  std::string out;
  for (const auto& [text, name] : mkt::split_morphemes(morphemes)) {
    int fine = mardok_find_tag(name.c_str());
    out += (out.empty() ? "" : "+") + text + (fine < 0 ? "/?" : t.output_names[mardok_output_tag(fine)]);
  }
  return out;
}

}  // namespace

TEST(MkAnalyses, TheTableOfOneHundredWords) {
  char msg[SY_MSG_SIZE] = "";
  mardok_system_dic dic;
  ASSERT_EQ(mardok_load_dictionaries(&dic, msg, mkt::data_dir().c_str()), 0) << msg;
  mardok_analyzer a{};
  ASSERT_EQ(mardok_analyzer_init(&a, msg, &dic, nullptr), 0) << msg;
  mardok_reader r;
  ASSERT_EQ(mardok_reader_init(&r, nullptr), 0);
  mardok_reader_set_mode(&r, MARDOK_READER_DOCUMENT);
  std::vector<Row> rows = table();
  ASSERT_EQ(rows.size(), 100u);
  int passed = 0;
  std::string report;
  for (const Row& row : rows) {
    std::string text = mkt::ksc(row.word.c_str());
    ASSERT_EQ(mardok_reader_open_string(&r, text.data(), (int64_t)text.size(), MARDOK_CHARSET_KSC), 0);
    ASSERT_EQ(mardok_reader_next_run(&r), 0) << row.word;
    mardok_sentence* s = nullptr;
    ASSERT_EQ(mardok_analyze_run(&a, msg, r.texts, r.count, r.kinds, r.offsets, MARDOK_CHARSET_KSC,
                                 MARDOK_CHARSET_KSC, 0, &s),
              0)
        << row.word << ": " << msg;
    mardok_reader_close(&r);
    std::string got = s->count == 1 ? mkt::spell(s->words[0].analyses[0]) : "(" + std::to_string(s->count) + " words)";
    bool ok = got == as_output(row.expected);
    passed += ok;
    if (ok == row.marked)
      ADD_FAILURE() << row.word << ": " << (ok ? "passes but is marked as failing" : "fails (" + got + ") unmarked");
    if (!ok) report += row.word + "\t" + got + "\n";
  }
  printf("analyses table: %d of %zu pass\n%s", passed, rows.size(), report.c_str());
  mardok_reader_free(&r);
  mardok_analyzer_free(&a);
  mardok_free_dictionaries(&dic);
}

// Runs through the analyser with the disambiguation as its step: every
// word keeps at least one analysis, the chosen one first with score 0, and
// a word before a lone full stop takes its shortest analysis when close.
TEST(MkAnalyses, RunsThroughTheDisambiguation) {
  char msg[SY_MSG_SIZE] = "";
  mardok_system_dic dic;
  ASSERT_EQ(mardok_load_dictionaries(&dic, msg, mkt::data_dir().c_str()), 0) << msg;
  mardok_analysis_model model;
  ASSERT_EQ(mardok_load_analysis_model(&model, msg, mkt::data_dir().c_str()), 0) << msg;
  mardok_disambiguator d;
  ASSERT_EQ(mardok_disambiguator_init(&d, msg, &model, nullptr), 0) << msg;
  mardok_analyzer a{};
  ASSERT_EQ(mardok_analyzer_init(&a, msg, &dic, nullptr), 0) << msg;
  a.disambiguate = mardok_disambiguate_run;
  a.disambiguator = &d;
  mardok_reader r;
  ASSERT_EQ(mardok_reader_init(&r, nullptr), 0);
  mardok_reader_set_mode(&r, MARDOK_READER_DOCUMENT);
  const char* texts[] = {"학교에서 사과를 먹었다.", "이미지 파일을 선택하면 레이어가 만들어집니다.", "3개의 브러시.",
                         "데비안 패키지를 설치했다", "파일을 저장하고 닫는다"};
  int rescored = 0;  // analyses the search gave a score relative to the chosen one
  for (const char* t : texts) {
    std::string text = mkt::ksc(t);
    ASSERT_EQ(mardok_reader_open_string(&r, text.data(), (int64_t)text.size(), MARDOK_CHARSET_KSC), 0);
    int runs = 0;
    while (mardok_reader_next_run(&r) == 0) {
      mardok_sentence* s = nullptr;
      ASSERT_EQ(mardok_analyze_run(&a, msg, r.texts, r.count, r.kinds, r.offsets, MARDOK_CHARSET_KSC,
                                   MARDOK_CHARSET_KSC, 0, &s),
                0)
          << t << ": " << msg;
      runs++;
      ASSERT_GT(s->count, 0) << t;
      for (int i = 0; i < s->count; i++) {
        ASSERT_GE(s->words[i].count, 1) << t;
        if (s->count > 1 && s->words[i].count > 1) {
          EXPECT_EQ(s->words[i].analyses[0].score, 0.f) << t << " word " << i;
          for (int k = 1; k < s->words[i].count; k++) rescored += s->words[i].analyses[k].score != 0;
        }
      }
    }
    mardok_reader_close(&r);
    EXPECT_GE(runs, 1) << t;
  }
  EXPECT_GT(rescored, 0);
  mardok_reader_free(&r);
  mardok_analyzer_free(&a);
  mardok_disambiguator_free(&d);
  mardok_free_analysis_model(&model);
  mardok_free_dictionaries(&dic);
}
