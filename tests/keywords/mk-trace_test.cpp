// The lattice dump and the statistics line.
#include <stdio.h>

#include "mk_lattice.h"

namespace {

// The stream sets buf and size for good only when it is closed, so the string is made after
// fclose; the buffer then belongs to the caller and has to be freed.
std::string dump(void (*f)(FILE*, const void*), const void* what) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buf, &size);
  f(out, what);
  fclose(out);
  std::string s(buf, size);
  free(buf);
  return s;
}

std::string candidate_text(const mardok_candidate* c) {
  return dump([](FILE* o, const void* p) { mardok_trace_candidate((const mardok_candidate*)p, o); }, c);
}

// Runs first in its own process (each test of the suite is run alone), so
// no analysis has been counted yet.
TEST(Trace, StatisticsBeforeAnyAnalysis) {
  // The counters belong to the process, so an earlier test would make them non-zero. With both at
  // zero the two ratios have no divisor, and the line must show 0.00 for each.
  if (mardok_read_stats().analyses != 0) GTEST_SKIP() << "run after other tests in one process";
  testing::internal::CaptureStdout();
  mardok_trace_stats();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "0/0 = 0.00 % (0.00)\n");
}

// Differences are taken because other tests may have counted before: two words are analysed, and
// exactly one of them is a whole hit. The printed line is made from the running totals, so it is
// compared with s1 and not with the differences.
TEST(Trace, StatisticsAfterAnalyses) {
  mkt::Lattice L(mkt::fixture_dir("small"));
  mardok_analysis_stats s0 = mardok_read_stats();
  L.analyze("사과");
  L.analyze("학교에서");
  mardok_analysis_stats s1 = mardok_read_stats();
  EXPECT_EQ(s1.analyses - s0.analyses, 2);
  EXPECT_EQ(s1.whole_hits - s0.whole_hits, 1);
  testing::internal::CaptureStdout();
  mardok_trace_stats();
  std::string line = testing::internal::GetCapturedStdout();
  char expect[128];
  snprintf(expect, sizeof expect, "%d/%d = %.2f %% (%.2f)\n", s1.whole_hits, s1.analyses,
           s1.whole_hits * 100.0 / s1.analyses, (double)s1.hit_characters / s1.whole_hits);
  EXPECT_EQ(line, expect);
}

// The last two arguments print in reverse: 1, 2 gives (2,1). The connection numbers 7 and 18 print
// as the L: and R: parts, and a zero prints no such part.
TEST(Trace, Candidates) {
  mkt::Pieces P;
  EXPECT_EQ(mkt::utf8(candidate_text(P.make("학교/NN+를/PP", -3, 0, 0, 1, 2))), "\t-3(2,1) [학교(2)/NN 를(1)/PP]\n");
  EXPECT_EQ(mkt::utf8(candidate_text(P.make("하/SV", 4, 7, 18))), "\t4(1,0) [L:(N)=7 하(1)/SV R:(V<아/EC>)=18]\n");
}

TEST(Trace, CellTable) {
  mkt::Lattice L(mkt::fixture_dir("small"));
  L.analyze("학교에서");
  std::string s = mkt::utf8(dump([](FILE* o, const void* p) { mardok_trace_lattice((const mardok_lattice*)p, o); },
                                 &L.lat));
  // A cell is headed [length, start], so [2, 2] is the two characters after 학교. Finding the text
  // at 0 with rfind checks that the dump begins with it.
  EXPECT_EQ(s.rfind("################### 리스트 생성 중간결과 #############################\nm_dim=4 \n", 0), 0u) << s;
  EXPECT_NE(s.find("######## cell [2, 0] (max_score=-100) #################\n\t 0 : "), std::string::npos) << s;
  EXPECT_NE(s.find("######## cell [4, 0] (max_score="), std::string::npos) << s;
  EXPECT_NE(s.find(" [학교(2)/NN 에서(2)/PP]\n"), std::string::npos) << s;
  // The closing line is 28 characters with its newline, so nothing may follow it.
  EXPECT_EQ(s.substr(s.size() - 28), "end of printing cell table.\n");
  // Cells are listed by start, then by length.
  EXPECT_LT(s.find("cell [2, 0]"), s.find("cell [4, 0]"));
  EXPECT_LT(s.find("cell [4, 0]"), s.find("cell [2, 2]"));
}

TEST(Trace, ACellOfEmptyCandidatesPrintsItsHeadingOnly) {
  mkt::Lattice L(mkt::fixture_dir("small"));
  L.lay_out("학교");
  // Reserving and committing without filling in leaves a candidate that has no morphemes. The
  // table still prints the heading of its cell, while tracing the cell by itself prints nothing.
  mardok_cell* c = L.cell(2, 0);
  mardok_cell_reserve(&L.lat, c);
  mardok_cell_commit(c);
  std::string s = dump([](FILE* o, const void* p) { mardok_trace_lattice((const mardok_lattice*)p, o); }, &L.lat);
  EXPECT_NE(s.find("######## cell [2, 0] (max_score=-100) #################\nend of printing"), std::string::npos)
      << s;
  EXPECT_EQ(dump([](FILE* o, const void* p) { mardok_trace_cell((const mardok_cell*)p, o); }, c), "");
}

}  // namespace
