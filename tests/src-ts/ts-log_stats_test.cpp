/*
 * Checks the text of the update statistics and of the progress lines by sending each to a file in
 * a temporary folder and reading it back. The first test fills the shared counters by hand and
 * borrows the global log settings; the second works between starting and ending a trace.
 */
#include "src-ts/ts-log-stats.h"

#include <gtest/gtest.h>

#include <string>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-log.h"
#include "tests/src-ts/ts-conf_test-dir.h"

namespace {

TEST(LogStatsTest, UpdateStatisticsShowCountsAndShares) {
  TestDir dir;
  std::string log = dir.file("stats.log");
  C_CONF* c = ts_conf();
  const char* saved = c->sys_log;
  uint8_t saved_mask = c->sys_log_message;
  c->sys_log = log.c_str();
  c->sys_log_message = 255;
  // Counts left by earlier updates in this process would change the exact text compared below.
  reset_update_statistics();
  T_UPDATE_STATS* s = update_stats();
  // Shares are taken within each group: 3 of 3 + 1 gives 75.0, and 8 pages over 4 updates give a
  // mean of 2.00.
  s->inserted = 3;
  s->updated = 1;
  s->pages_changed = 8;
  s->p3_delete_marked = 1;
  s->p3_delete_rebuilt = 3;
  s->p2_insert_created = 2;
  print_update_statistics();
  // The setting points into the local string's buffer, so it must be put back before that string
  // is destroyed.
  c->sys_log = saved;
  c->sys_log_message = saved_mask;
  EXPECT_EQ(TestDir::read(log),
            "Total 4: I=3(75.0) U=1(25.0) D=0(0.0).\n"
            "mean page change = 2.00 pages (0.03 MB).\n"
            "P2 D(M/R)  : 0(0.0 %) 0(0.0 %).\n"
            "P3 D(M/R)  : 1(25.0 %) 3(75.0 %).\n"
            "P2 I(C/U/R): 2(100.0 %) 0(0.0 %) 0(0.0 %).\n"
            "    (F-L/S): 0(0.0 %) 0(0.0 %) 0(0.0 %).\n"
            "P3 I(C/U/R): 0(0.0 %) 0(0.0 %) 0(0.0 %).\n"
            "    (F-L/S): 0(0.0 %) 0(0.0 %) 0(0.0 %).\n");
  reset_update_statistics();
  EXPECT_EQ(s->inserted.load(), 0);
}

TEST(LogStatsTest, ProgressLinesGoToTheTraceFileOnly) {
  trace_document_progress(1, 2, 1048576.0);  // no trace file: nothing, no crash
  TestDir dir;
  std::string path = dir.file("trace.txt");
  ASSERT_EQ(ts_start_trace(path.c_str(), 0, 0), 0);
  trace_document_progress(10, 2, 3 * 1048576.0);
  // The number printed is one higher than the one passed, 41 giving 42; 1572864 / 1048576 bytes
  // gives 1.50 MB.
  trace_documents_stored(41, 1572864.0);
  ts_end_trace();
  std::string text = TestDir::read(path);
  EXPECT_NE(text.find("Completed 10th document of field 2 (total 3.00 MB processed)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Total 42 documents (1.50 MB) stored.\n"), std::string::npos) << text;
}

}  // namespace
